import QtQuick
import QtTest
import Zib

// Loops run only while what they draw can be seen: not in a hidden or
// minimized window, not on an item that isn't shown, not once motion is off.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: shell
        Window {
            property alias page: page
            property alias slot: slot
            width: 400
            height: 300
            Item {
                id: page
                anchors.fill: parent
                Item { id: slot; anchors.fill: parent }
            }
        }
    }
    Component { id: liveDot; LiveDot { pulsing: true } }
    Component { id: dots; ZibDots { size: 8; animated: true } }
    Component { id: chat; LiveConversation { width: 380 } }

    TestCase {
        name: "Seen"
        when: windowShown

        function init() { Motion.still = false }
        function cleanup() { Motion.still = false }

        // Every loop of the view that runs forever while it is seen.
        function loops(view) {
            const found = []
            const names = ["pulse", "wait"]
            for (const name of names) {
                const own = findChild(view, name)
                if (own)
                    found.push(own)
            }
            // ZibDots: one pulse per dot, made by its repeater.
            for (let i = 0; view.children && i < view.children.length; ++i) {
                const each = findChild(view.children[i], "pulse")
                if (each && found.indexOf(each) < 0)
                    found.push(each)
            }
            return found
        }
        function running(view) {
            const all = loops(view)
            verify(all.length > 0, "the view has loops to watch")
            return all.some(l => l.running)
        }
        function waitRunning(view, expected, why) {
            tryVerify(() => running(view) === expected, 1000, why)
        }

        function test_loopsRunOnlyWhileSeen_data() {
            return [
                { tag: "live dot", component: liveDot },
                { tag: "busy dots", component: dots },
                { tag: "conversation", component: chat },
            ]
        }
        function test_loopsRunOnlyWhileSeen(data) {
            const w = createTemporaryObject(shell, root)
            const view = data.component.createObject(w.slot)
            verify(view)
            verify(!running(view), "nothing runs in a window never shown")
            w.show()
            waitRunning(view, true, "runs once its window is shown")
            w.showMinimized()
            waitRunning(view, false, "stops while the window is minimized")
            w.showNormal()
            waitRunning(view, true, "runs again when the window comes back")
            w.page.visible = false
            waitRunning(view, false, "stops while its page isn't shown")
            w.page.visible = true
            waitRunning(view, true, "runs again when its page is shown")
            Motion.still = true
            waitRunning(view, false, "stops with motion off")
            Motion.still = false
            waitRunning(view, true, "runs again with motion on")
            w.hide()
            waitRunning(view, false, "stops while the window is hidden")
            view.destroy()
        }

        // The dots stop pulsing when they are hidden, not only when their pulse would start.
        function test_hiddenDotsStopPulsing() {
            const w = createTemporaryObject(shell, root)
            const view = dots.createObject(w.slot)
            w.show()
            waitRunning(view, true, "pulses while shown")
            wait(400) // every dot's pulse has started
            view.visible = false
            waitRunning(view, false, "no dot pulses while hidden")
            view.visible = true
            waitRunning(view, true, "pulses again once shown")
            view.animated = false
            waitRunning(view, false, "still dots don't pulse")
            for (let i = 0; i < view.children.length; ++i) {
                if (view.children[i].opacity !== undefined && view.children[i].width === 8)
                    compare(view.children[i].opacity, 1.0, "a still dot is drawn whole")
            }
        }
    }
}
