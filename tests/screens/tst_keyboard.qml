import QtQuick
import QtTest
import Zib
import Zib.Model

// The screens by keyboard alone: where the focus starts, what Return and Tab
// do, that focus shows, and that a sheet keeps the keyboard to itself.
Item {
    id: root
    width: 1180
    height: 900

    Component { id: signInView; SignInView { width: 420 } }
    Component { id: shell; AppShell { width: 1180; height: 780 } }
    Component { id: sheet; ConnectSheet {} }
    Component { id: agentView; ScreenAgentView { width: 900; height: 900 } }
    Component { id: sendBar; SendBar { width: 900 } }
    // What the send bar reads of Bring back, with the send offered.
    Component {
        id: revealStub
        QtObject {
            property var countdown: null
            property bool sendPending: false
            property bool busy: false
            property bool writerOff: false
            property int pickedCount: 2
            property var all: []
            property int unansweredCount: 0
            property var cards: ({ includedNewCount: 0, sentCount: 0, wroteBackCount: 0 })
            property var calls: []
            function undo() { calls.push("undo") }
            function send() { calls.push("send") }
            function nextFive() { calls.push("nextFive") }
            function writeDrafts() { calls.push("write") }
        }
    }
    // Each control with room around it for its ring.
    Component {
        id: controls
        Column {
            padding: 12
            spacing: 16
            property alias primary: primary
            property alias secondary: secondary
            property alias link: link
            property alias toggle: toggle
            property alias icon: icon
            property alias nav: nav
            property alias card: card
            ZibPrimary { id: primary; text: "Do it" }
            ZibSecondary { id: secondary; text: "Combos"; compact: true }
            ZibLink { id: link; text: "Setup guide" }
            ZibToggle { id: toggle; label: "Open at login" }
            IconButton { id: icon; symbol: "arrow.clockwise"; help: "Reload" }
            NavItem { id: nav; width: 212; model: fixture.model; tab: TabKind.Tab.agent; title: "Zib Agent"; symbol: "cursorarrow.click.2" }
            SendingCard { id: card; width: 212; model: fixture.model }
        }
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.setSnapshots(true) // the pages keep what the test set
        }
        function cleanup() { fixture.setSnapshots(false) }

        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }
        // Each case with Return and Enter under every modifier: a modifier
        // never turns a press of the focused control into the default action.
        function withEveryModifier(cases) {
            const keys = [
                { name: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier },
                { name: "Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier },
                { name: "Shift+Return", key: Qt.Key_Return, modifiers: Qt.ShiftModifier },
                { name: "Ctrl+Return", key: Qt.Key_Return, modifiers: Qt.ControlModifier },
                { name: "Alt+Return", key: Qt.Key_Return, modifiers: Qt.AltModifier },
                { name: "Meta+Return", key: Qt.Key_Return, modifiers: Qt.MetaModifier },
                { name: "Ctrl+Shift+Enter", key: Qt.Key_Enter, modifiers: Qt.ControlModifier | Qt.ShiftModifier | Qt.KeypadModifier }
            ]
            const rows = []
            for (const c of cases)
                for (const k of keys)
                    rows.push(Object.assign({}, c, k, { tag: k.name + " on " + c.tag }))
            return rows
        }
        function within(item, ancestor) {
            for (let i = item; i; i = i.parent)
                if (i === ancestor)
                    return true
            return false
        }

        // Sign-in: typing goes to the e-mail field before any click, and
        // Return presses the visible primary button, once, from anywhere on the form.
        function test_signInByKeyboard() {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            typeText("ana@zib.test")
            compare(view.email, "ana@zib.test")
            findChild(view, "password").focusInput()
            typeText("pw")
            compare(view.password, "pw")
            keyClick(Qt.Key_Return)
            tryVerify(() => fixture.requests("POST", "/auth/v1/token") > 0)
            wait(20)
            compare(fixture.requests("POST", "/auth/v1/token"), 1)
        }

        // Return and Enter on a focused link press that link, never the
        // form's primary button.
        function test_returnOnASignInLink_data() {
            return withEveryModifier([
                { tag: "the mode link", link: "toggle" },
                { tag: "New to Zib?", link: "New to Zib?" }
            ])
        }
        function test_returnOnASignInLink(data) {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            view.email = "ana@zib.test"
            view.password = "pw"
            const link = findChild(view, data.link) || linkTitled(view, data.link)
            link.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            wait(20)
            compare(fixture.requests("POST", "/auth/v1/token"), 0)
            if (data.link === "toggle")
                verify(view.useCode)
            else
                compare(fixture.opened(), [fixture.site() + "/login"])
        }
        function linkTitled(item, text) {
            if (item.text === text && item.clicked !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = linkTitled(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        // Return on a sheet's or dialog's button presses that button: Cancel
        // closes the connect sheet and links nothing, even with everything
        // filled in; Keep sending closes the dialog and keeps the line.
        function test_returnPressesTheFocusedButton_data() {
            return withEveryModifier([
                { tag: "Cancel on the connect sheet", button: "cancel" },
                { tag: "Keep sending", button: "keepSending" }
            ])
        }
        function test_returnPressesTheFocusedButton(data) {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            if (data.button === "keepSending")
                fixture.setLine("+15552010009")
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            const settings = findChild(view, "settingsView")
            let popup
            if (data.button === "cancel") {
                fixture.model.connecting = true
                popup = findChild(view, "connectSheet")
                tryCompare(popup, "opened", true)
                const form = popup.contentItem.item
                form.handle = "+15552010009"
                form.agreed = true
                verify(form.canConnect)
            } else {
                mouseClick(settings.sendToggle)
                popup = settings.confirmation
                tryCompare(popup, "opened", true)
            }
            const button = findChild(popup.contentItem, data.button)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            tryCompare(popup, "visible", false)
            wait(20)
            compare(fixture.requests("POST", "/api/mac/line"), 0)
            compare(fixture.model.connecting, false)
            compare(settings.confirmOff, false)
            compare(fixture.model.hasLine, data.button === "keepSending")
        }

        // On Bring back a focused button answers Return itself, with the send
        // keys too: it is pressed, and nothing is sent.
        function test_returnOnBringBackPressesTheFocusedButton_data() {
            return withEveryModifier([{ tag: "Show 5 more", button: "showMore", calls: ["nextFive"] }])
        }
        function test_returnOnBringBackPressesTheFocusedButton(data) {
            const reveal = createTemporaryObject(revealStub, root)
            const bar = createTemporaryObject(sendBar, root, { reveal: reveal })
            const button = findChild(bar, data.button)
            verify(button.visible)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            compare(reveal.calls, data.calls)
        }

        // A Return held down presses once: the keyboard's repeats press nothing.
        function test_heldReturnPressesOnce() {
            const reveal = createTemporaryObject(revealStub, root)
            const bar = createTemporaryObject(sendBar, root, { reveal: reveal })
            const button = findChild(bar, "showMore")
            button.forceActiveFocus(Qt.TabFocusReason)
            keyPress(Qt.Key_Return)
            for (let i = 0; i < 3; ++i)
                fixture.repeatKey(button, Qt.Key_Return)
            keyRelease(Qt.Key_Return)
            compare(reveal.calls, ["nextFive"])
        }

        // The main window starts with the focus on the page's entry, and a
        // dialog gives the focus back to the switch that opened it.
        function test_focusStartsInTheShellAndComesBack() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            fixture.setLine("+15552010009")
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            compare(view.Window.activeFocusItem, findChild(view, "navSettings"))
            verify(findChild(view, "navSettings").visualFocus)
            const settings = findChild(view, "settingsView")
            settings.sendToggle.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(settings.confirmation, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(settings.confirmation, "visible", false)
            compare(view.Window.activeFocusItem, settings.sendToggle)
            verify(settings.sendToggle.visualFocus)
        }

        // Tab through Settings in the smallest window: each control it
        // reaches is in sight, down to Sign out below the fold.
        function test_tabScrollsTheFocusIntoSight() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model, width: 1040, height: 640 })
            const settings = findChild(view, "settingsView")
            const signOut = findChild(settings, "signOut")
            findChild(view, "navSettings").forceActiveFocus(Qt.TabFocusReason)
            let reached = []
            for (let i = 0; i < 40 && view.Window.activeFocusItem !== signOut; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = view.Window.activeFocusItem
                if (!within(focused, settings))
                    continue
                wait(0)
                const place = focused.mapToItem(settings, 0, 0)
                reached.push(focused.objectName || focused.text || focused.label)
                verify(place.y >= 0 && place.y + focused.height <= settings.height,
                       (focused.objectName || focused.text || focused.label) + " at " + place.y + " outside 0.." + settings.height)
            }
            compare(view.Window.activeFocusItem, signOut, "reached " + reached.join(", "))
        }

        // "Turn on sending" answers Return with the focus on the consent box too.
        function test_connectByReturn() {
            fixture.signIn()
            fixture.setScreen("ready")
            const form = createTemporaryObject(sheet, root, { model: fixture.model })
            form.prefill()
            form.handle = "+15552010009"
            const consent = findChild(form, "consent")
            consent.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(form.agreed)
            keyClick(Qt.Key_Return)
            tryVerify(() => fixture.requests("POST", "/api/mac/line") === 1)
        }

        function test_returnDoesNothingWhileDisabled() {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            typeText("ana") // no @: "Sign in" stays disabled
            keyClick(Qt.Key_Return)
            wait(20)
            compare(fixture.requests("POST", "/auth/v1/token"), 0)
        }

        // Tab in the task box moves on to "Do it" and types nothing.
        function test_tabLeavesTheTaskBox() {
            const view = createTemporaryObject(agentView, root, { agent: fixture.model.agent })
            fixture.model.agent.trusted = true
            const goal = findChild(view, "goal")
            goal.forceActiveFocus()
            typeText("Open Notes")
            keyClick(Qt.Key_Tab)
            compare(fixture.model.agent.goal, "Open Notes")
            compare(view.Window.activeFocusItem, findChild(view, "doIt"))
        }

        // Focus from the keyboard shows on every kind of control; a click shows no ring.
        function test_focusShows_data() {
            return ["primary", "secondary", "link", "toggle", "icon", "nav", "card"].map(name => ({ tag: name, control: name }))
        }
        function test_focusShows(data) {
            const column = createTemporaryObject(controls, root)
            const control = column[data.control]
            const before = grabImage(column)
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(control.activeFocus)
            verify(!grabImage(column).equals(before), "focus from the keyboard changes nothing on screen")
            control.focus = false
            mousePress(control, 2, 2)
            verify(control.activeFocus)
            verify(!findChild(control, "focusRing").visible)
            mouseRelease(control, 2, 2)
        }

        // The connect sheet: focus in the field at once, Tab kept inside, a
        // click outside loses nothing, Escape closes it.
        function test_connectSheetHoldsTheKeyboard() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            fixture.model.connecting = true
            const sheet = findChild(view, "connectSheet")
            tryCompare(sheet, "opened", true)
            const form = sheet.contentItem.item
            const field = findChild(form, "handle")
            tryVerify(() => field.focused)
            typeText("+15552010009")
            compare(form.handle, "+15552010009")
            for (let i = 0; i < 8; ++i) {
                keyClick(Qt.Key_Tab)
                verify(within(view.Window.activeFocusItem, form), "Tab left the sheet after " + (i + 1) + " presses")
                keyClick(Qt.Key_Space) // presses what has focus: never a page behind
                compare(fixture.model.tab, TabKind.Tab.mac)
                if (!fixture.model.connecting)
                    break // Space on Cancel closes it: a choice made inside the sheet
            }
            fixture.model.connecting = false
            fixture.model.connecting = true
            tryCompare(sheet, "opened", true)
            const again = sheet.contentItem.item
            findChild(again, "handle").focusInput()
            typeText("9")
            mouseClick(view, 100, 300) // the sidebar, behind the sheet
            compare(sheet.opened, true)
            verify(again.handle.endsWith("9"))
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(fixture.model.connecting, false)
        }

        // The account menu by keyboard: its first item is current as it
        // opens, so Down and Return work at once; Escape gives the keyboard
        // back to its button.
        function test_accountMenuByKeyboard_data() {
            return [
                { tag: "Return on the first item", keys: [Qt.Key_Return], opened: "account" },
                { tag: "Down, Up, Return", keys: [Qt.Key_Down, Qt.Key_Up, Qt.Key_Return], opened: "account" },
                // Round, past the separator, both ways.
                { tag: "Up, Down, Return", keys: [Qt.Key_Up, Qt.Key_Down, Qt.Key_Return], opened: "account" },
                { tag: "Down, Down, Down, Return", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Return], opened: "account" },
                { tag: "Escape", keys: [Qt.Key_Escape], opened: null }
            ]
        }
        function test_accountMenuByKeyboard(data) {
            fixture.signIn()
            fixture.setScreen("ready")
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            const button = findChild(view, "account")
            const menu = findChild(view, "accountMenu")
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(menu, "opened", true)
            tryVerify(() => view.Window.activeFocusItem === menu.itemAt(0))
            verify(menu.itemAt(0).highlighted)
            for (const key of data.keys)
                keyClick(key)
            tryCompare(menu, "visible", false)
            compare(fixture.opened(), data.opened ? [fixture.site() + "/" + data.opened] : [])
            compare(view.Window.activeFocusItem, button)
            verify(button.visualFocus)
        }

        function test_stopSendingHoldsTheKeyboard() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            fixture.setLine("+15552010009")
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            const settings = findChild(view, "settingsView")
            mouseClick(settings.sendToggle)
            const dialog = settings.confirmation
            tryCompare(dialog, "opened", true)
            tryVerify(() => within(view.Window.activeFocusItem, dialog.contentItem))
            compare(view.Window.activeFocusItem.text, "Keep sending")
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                verify(within(view.Window.activeFocusItem, dialog.contentItem), "Tab left the dialog")
            }
            mouseClick(view, 100, 300)
            compare(dialog.opened, true)
            keyClick(Qt.Key_Escape)
            tryCompare(settings, "confirmOff", false)
            verify(fixture.model.hasLine)
        }
    }
}
