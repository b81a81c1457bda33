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
    Component {
        id: faded
        Item {
            property real w
            property real h
            width: w
            height: h
            Item {
                anchors.fill: parent
                opacity: 0.5
                BubbleShape { anchors.fill: parent; mine: true; fill: "blue" }
            }
        }
    }
    Component { id: column; BubbleColumn { width: 300; spacing: 4; delegate: Component { Bubble { mine: true } } } }
    Component { id: bubble; Bubble { width: 300 } }
    Component { id: toggle; ZibToggle { label: "Open at login" } }
    Component { id: problem; Problem {} }
    Component { id: outsideText; ZibText { width: 300; outside: true } }
    Component { id: progress; SetupProgress { width: 400 } }
    Component { id: field; ZibField { width: 300; label: "Email" } }
    Component {
        id: glow
        Item {
            property alias glowRadius: light.glowRadius
            property alias cornerRadius: light.cornerRadius
            width: 200
            height: 120
            SoftGlow { id: light; anchors.fill: parent; anchors.margins: glowRadius + cornerRadius; color: Qt.rgba(0, 0, 0, 0.5) }
        }
    }
    Component {
        id: placed
        Rectangle {
            property alias glow: light
            x: 150
            y: 40
            width: 400
            height: 300
            color: "white"
            SoftGlow { id: light; x: 80; y: 80; width: 200; height: 120; glowRadius: 10; cornerRadius: 20; color: Qt.rgba(0, 0, 0, 0.5) }
        }
    }
    Component { id: disc; SoftDisc { width: 200; height: 200; blur: 40; tint: Qt.rgba(0, 0, 1, 0.5) } }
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

        // 2 pt in from each corner: outside an 18 pt corner (the white window
        // shows), inside the 5 pt one.
        function test_bubbleCorners_data() {
            return [
                { tag: "mine", mine: true, tight: "bottom right" },
                { tag: "not mine", mine: false, tight: "bottom left" }
            ]
        }
        function test_bubbleCorners(data) {
            const s = createTemporaryObject(shape, root, { mine: data.mine, width: 200, height: 80, fill: "blue" })
            const image = grabImage(s)
            const corners = { "top left": [2, 2], "top right": [197, 2], "bottom right": [197, 77], "bottom left": [2, 77] }
            for (const name in corners)
                compare(Qt.colorEqual(image.pixel(corners[name][0], corners[name][1]), "blue"), name === data.tight, name)
            verify(Qt.colorEqual(image.pixel(100, 40), "blue"))
        }

        // A glow reaches its radius plus its corner radius beyond the rectangle,
        // and fades there as the square of a smoothstep over the glow radius
        // plus twice the corner, along each axis: the classic rectangular glow.
        function test_glowProfile_data() {
            return [
                { tag: "small corner", glowRadius: 10, cornerRadius: 4 },
                { tag: "round", glowRadius: 6, cornerRadius: 20 }
            ]
        }
        function test_glowProfile(data) {
            const g = createTemporaryObject(glow, root, { glowRadius: data.glowRadius, cornerRadius: data.cornerRadius })
            const image = grabImage(g)
            const reach = data.glowRadius + 2 * data.cornerRadius
            const smooth = t => { t = Math.min(1, Math.max(0, t)); return t * t * (3 - 2 * t) }
            // Black at half over white: the red channel is one less the glow's opacity.
            for (const d of [0, 5, 12, 20, 40]) {
                const along = smooth((d + 0.5) / reach)
                fuzzyCompare(image.pixel(d, 60).r, 1 - 0.5 * along * along * smooth(60.5 / reach) ** 2, 0.02, "from the left " + d)
                fuzzyCompare(image.pixel(100, d).r, 1 - 0.5 * along * along * smooth(100.5 / reach) ** 2, 0.02, "from the top " + d)
            }
        }

        // A glow that changes after it was drawn stays where its item is: the
        // window's corner is left as it was.
        function test_glowRedrawnInPlace() {
            const place = createTemporaryObject(placed, root)
            waitForRendering(place)
            const corner = () => grabImage(root).pixel(2, 2)
            const before = corner()
            place.glow.width = 260
            place.glow.height = 160
            waitForRendering(place)
            compare(corner(), before, "drawn over the window's corner with the api " + GraphicsInfo.api)
            verify(grabImage(place).pixel(place.glow.x + 130, place.glow.y - 10).r < 0.99, "no glow around the item")
        }

        // A blurred disc: full tint up to the blur inside its edge, half at
        // the edge, clear at the item's edge.
        function test_discProfile() {
            const image = grabImage(createTemporaryObject(disc, root))
            // Half blue over white: the red channel is one less the tint's share of half.
            const at = (r, share) => fuzzyCompare(image.pixel(100 + r, 100).r, 1 - 0.5 * share, 0.02, "at " + r)
            at(0, 1)
            at(20, 1)
            at(40, 0.75)
            at(60, 0.5)
            at(80, 0.25)
            at(99, 0)
        }

        // A faded bubble is one even tint: no part of it is drawn twice, also
        // when its corners overlap (smaller than two radii).
        function test_fadedBubbleIsEven_data() {
            return [
                { tag: "one line", w: 120, h: 35 },
                { tag: "one letter", w: 30, h: 28 }
            ]
        }
        function test_fadedBubbleIsEven(data) {
            const f = createTemporaryObject(faded, root, { w: data.w, h: data.h })
            const image = grabImage(f)
            // Half blue over the white window.
            const tint = image.pixel(data.w / 2, data.h / 2)
            fuzzyCompare(tint.r, 0.5, 0.01)
            compare(tint.b, 1)
            // The inside: more than a pixel from the edge, off the corners.
            for (let y = 2; y < data.h - 2; y += 2) {
                for (let x = 2; x < data.w - 2; x += 2) {
                    const dx = Math.max(0, 18 - x, x - (data.w - 18)), dy = Math.max(0, 18 - y, y - (data.h - 18))
                    if (Math.hypot(dx, dy) < 16)
                        compare(image.pixel(x, y), tint, x + "," + y)
                }
            }
        }

        // Measured as made: the column's height for the lines it has not
        // made is the height their bubbles take once made.
        function test_bubbleMeasure_data() {
            return [
                { tag: "short", line: "Hi" },
                { tag: "wraps", line: "Hey Teodor! I dropped the ball on this one. Still looking near Elm? I can show you Saturday morning." },
                { tag: "one long word", line: "x".repeat(200) },
                { tag: "long word among words", line: "see " + "y".repeat(120) + " and then some" },
                { tag: "carriage return and line feed", line: "one\r\ntwo" },
                { tag: "emoji", line: "Sounds good \u{1F44D}\u{1F3FD} see you then" },
                { tag: "a blank", line: " " }
            ]
        }
        function test_bubbleMeasure(data) {
            const c = createTemporaryObject(column, root, { lines: [data.line] })
            tryVerify(() => c.bubbleAt(0) !== null)
            compare(c.bubbleAt(0).text, data.line)
            compare(c.measure(0), c.bubbleAt(0).height)
            compare(c.implicitHeight, c.bubbleAt(0).height)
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

        // A sentence from outside wraps inside the line, one long word
        // anywhere, and marks stacked on a letter stay inside its box.
        function test_problemHoldsOutsideSentences_data() {
            return [
                { tag: "one long word", text: "w".repeat(400) },
                { tag: "a sentence and a long word", text: "No seat: " + "w".repeat(300) },
                { tag: "a letter under 399 marks", text: "e" + "\u0301".repeat(399) }
            ]
        }
        function test_problemHoldsOutsideSentences(data) {
            const m = createTemporaryObject(holder, root, { error: data.text, notice: data.text })
            const p = createTemporaryObject(problem, root, { model: m, width: 300 })
            for (const name of ["errorText", "noticeText"]) {
                const t = findChild(p, name)
                verify(t.contentWidth <= t.width, name + " wider than its line")
                verify(t.clip, name + " draws outside its box")
            }
        }

        // Outside text given as one long word (the longest a field takes)
        // wraps anywhere inside its width, and draws nothing past its box.
        function test_outsideTextOfOneLongWord_data() {
            return [
                { tag: "letters", text: "w".repeat(2000) },
                { tag: "an address", text: "a".repeat(300) + "@oakmere.test" }
            ]
        }
        function test_outsideTextOfOneLongWord(data) {
            const t = createTemporaryObject(outsideText, root, { text: data.text })
            verify(t.contentWidth <= t.width, "wider than its line: " + t.contentWidth)
            verify(t.lineCount > 1 || t.implicitWidth <= t.width, "one line past its width")
            verify(t.clip)
            compare(t.wrapMode, Text.WrapAnywhere)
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
