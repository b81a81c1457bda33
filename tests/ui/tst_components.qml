import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 600
    height: 400

    Component { id: avatar; Avatar {} }
    Component { id: primary; ZibPrimary { text: "Continue" } }
    Component { id: eyebrow; Eyebrow {} }
    Component { id: shape; BubbleShape {} }
    Component { id: bubble; Bubble { width: 300 } }
    Component { id: toggle; ZibToggle { label: "Open at login" } }
    Component { id: problem; Problem {} }
    Component { id: progress; SetupProgress { width: 400 } }
    Component { id: field; ZibField { width: 300; label: "Email" } }
    Component { id: holder; QtObject { property string error; property string notice; property int setupLeft } }

    TestCase {
        name: "Components"
        when: windowShown

        function init() { Motion.still = false }

        function test_avatarFill_data() {
            const fills = [Color.zibYellowSoft, Color.zibSky, Color.zibBlush]
            return [0, 1, 2, 3, 4, 5].map(i => ({ tag: "index " + i, index: i, fill: fills[i % 3] }))
        }
        function test_avatarFill(data) {
            const a = createTemporaryObject(avatar, root, { initials: "OR", index: data.index })
            compare(a.fillColor, data.fill)
        }

        function test_avatarGlyph_data() {
            return [
                { tag: "empty", initials: "", glyph: true },
                { tag: "hash", initials: "#", glyph: true },
                { tag: "one letter", initials: "S", glyph: false },
                { tag: "two letters", initials: "OR", glyph: false }
            ]
        }
        function test_avatarGlyph(data) {
            const a = createTemporaryObject(avatar, root, { initials: data.initials })
            compare(a.showsGlyph, data.glyph)
        }

        function test_primaryLook_data() {
            const rows = []
            for (const pressed of [false, true])
                for (const hover of [false, true])
                    for (const enabled of [false, true]) {
                        const scale = pressed ? 0.97 : (hover && enabled ? 1.02 : 1.0)
                        rows.push({ tag: (pressed ? "pressed" : "up") + (hover ? " hover" : "") + (enabled ? "" : " disabled"),
                                    pressed: pressed, hover: hover, enabled: enabled, scale: scale,
                                    opacity: enabled ? 1 : 0.45, shadow: hover && enabled ? 0.55 : 0.25,
                                    radius: hover ? 14 : 6, y: hover ? 6 : 3 })
                    }
            return rows
        }
        function test_primaryLook(data) {
            const b = createTemporaryObject(primary, root, { enabled: data.enabled, hover: data.hover, down: data.pressed })
            compare(b.lookScale, data.scale)
            compare(b.lookOpacity, data.opacity)
            compare(b.shadowOpacity, data.shadow)
            compare(b.shadowRadius, data.radius)
            compare(b.shadowY, data.y)
        }

        function test_primaryNeverWraps() {
            const b = createTemporaryObject(primary, root, { text: "A rather long label that keeps going and going" })
            verify(b.width >= b.contentItem.implicitWidth + 44)
            compare(b.height, 44)
            b.large = true
            compare(b.height, 52)
        }

        function test_eyebrowUpperCases() {
            const e = createTemporaryObject(eyebrow, root, { text: "Mac settings" })
            compare(e.shown, "MAC SETTINGS")
        }

        function test_bubbleShape_data() {
            return [
                { tag: "mine", mine: true, h: 80, path: "M 18 0 L 182 0 A 18 18 0 0 1 200 18 L 200 75 A 5 5 0 0 1 195 80 L 18 80 A 18 18 0 0 1 0 62 L 0 18 A 18 18 0 0 1 18 0 Z" },
                { tag: "not mine", mine: false, h: 80, path: "M 18 0 L 182 0 A 18 18 0 0 1 200 18 L 200 62 A 18 18 0 0 1 182 80 L 5 80 A 5 5 0 0 1 0 75 L 0 18 A 18 18 0 0 1 18 0 Z" },
                // One line is shorter than two corners: they overlap, radii stay.
                { tag: "one line", mine: true, h: 35, path: "M 18 0 L 182 0 A 18 18 0 0 1 200 18 L 200 30 A 5 5 0 0 1 195 35 L 18 35 A 18 18 0 0 1 0 17 L 0 18 A 18 18 0 0 1 18 0 Z" }
            ]
        }
        function test_bubbleShape(data) {
            const s = createTemporaryObject(shape, root, { mine: data.mine, width: 200, height: data.h })
            compare(s.svgPath, data.path)
        }

        function test_bubbleSides() {
            const mine = createTemporaryObject(bubble, root, { text: "Hi", mine: true })
            const theirs = createTemporaryObject(bubble, root, { text: "Hi", mine: false })
            compare(mine.bubbleItem.x + mine.bubbleItem.width, 300)
            compare(theirs.bubbleItem.x, 0)
            verify(mine.height < 36)
            const wrapped = createTemporaryObject(bubble, root, { text: "A long message that has to wrap over several lines in a narrow row", mine: true })
            verify(wrapped.bubbleItem.width <= 260)
            verify(wrapped.height > 40)
        }

        function test_toggle() {
            const t = createTemporaryObject(toggle, root, { isOn: false })
            compare(t.Accessible.name, "Open at login")
            compare(t.accessibleValue, "Off")
            mouseClick(t)
            compare(t.isOn, true)
            compare(t.accessibleValue, "On")
            compare(t.Accessible.checked, true)
            t.isOn = false // the owner changes it
            compare(t.accessibleValue, "Off")
            t.enabled = false
            mouseClick(t)
            compare(t.isOn, false)
        }

        function test_problem_data() {
            return [
                { tag: "none", error: "", notice: "", shown: false, lines: [false, false] },
                { tag: "error", error: "Wrong password.", notice: "", shown: true, lines: [true, false] },
                { tag: "notice", error: "", notice: "Check your email for a 6 digit code.", shown: true, lines: [false, true] },
                { tag: "both", error: "Wrong password.", notice: "Sent.", shown: true, lines: [true, true] }
            ]
        }
        function test_problem(data) {
            const m = createTemporaryObject(holder, root, { error: data.error, notice: data.notice })
            const p = createTemporaryObject(problem, root, { model: m, width: 300 })
            compare(p.visible, data.shown)
            compare(p.showsError, data.lines[0])
            compare(p.showsNotice, data.lines[1])
            if (data.lines[0] && data.lines[1])
                verify(p.children[0].y < p.children[1].y) // the error first
        }

        function test_setupProgress_data() {
            return [0, 1, 2, 3, 4, 5].map(left => ({
                tag: "left " + left, left: left,
                count: left === 0 ? "All set. Zib is working for you." : (5 - left) + " of 5 set up",
                remainder: left === 0 ? "" : left + " to go"
            }))
        }
        function test_setupProgress(data) {
            const m = createTemporaryObject(holder, root, { setupLeft: data.left })
            Motion.still = true
            const p = createTemporaryObject(progress, root, { model: m })
            compare(p.countText, data.count)
            compare(p.remainderText, data.remainder)
            compare(p.fill, data.left === 0 ? Color.zibYellowSoft : Qt.color("white"))
            const track = p.width - 40
            compare(p.fillWidth, Math.max(12, track * (5 - data.left) / 5))
        }

        function test_fieldFocusAndSecureSwap() {
            const f = createTemporaryObject(field, root, { text: "me@example.com" })
            compare(f.focused, false)
            const plain = f.input
            compare(plain.echoMode, TextInput.Normal)
            f.focusInput()
            compare(f.focused, true)
            f.secure = true
            verify(f.input !== plain) // a different input, not the same one masked
            compare(f.input.echoMode, TextInput.Password)
            compare(f.input.text, "me@example.com")
            f.input.forceActiveFocus()
            keyClick("x")
            compare(f.text, "me@example.comx")
        }
    }
}
