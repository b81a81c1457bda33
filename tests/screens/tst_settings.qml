import QtQuick
import QtTest
import Zib
import Zib.Model

Item {
    id: root
    width: 1000
    height: 1400

    Component { id: settings; SettingsView { width: 900; height: 1400 } }
    Component { id: sheet; ConnectSheet {} }

    TestCase {
        name: "Settings"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.signIn()
            fixture.setScreen("ready")
        }
        function cleanup() { fixture.setSnapshots(false) }
        function page() {
            fixture.setSnapshots(true) // the checklist keeps what the test set
            return createTemporaryObject(settings, root, { model: fixture.model })
        }

        function test_automationHint_data() {
            const message = "x".repeat(20) + "é".repeat(20) + "👍🏽".repeat(20) + "y".repeat(140)
            return [
                { tag: "unknown", kind: 0, text: "", hint: "macOS asks once. Click OK when it says Zib wants to control Messages.", button: "Allow" },
                { tag: "allowed", kind: 1, text: "", hint: "Zib can send through Messages when you say so.", button: "" },
                { tag: "denied", kind: 2, text: "", hint: "macOS is blocking it. In Privacy & Security, Automation, turn on Messages under Zib.", button: "Open Settings" },
                { tag: "failed, 200 characters", kind: 3, text: message,
                  hint: "Messages didn't answer (" + "x".repeat(20) + "é".repeat(20) + "👍🏽".repeat(20) + "). Open Messages, then try again.", button: "Allow" }
            ]
        }
        function test_automationHint(data) {
            fixture.setAutomation(data.kind, data.text)
            const view = page()
            compare(view.automationHint, data.hint)
            const button = findChild(view, "automationButton")
            compare(button.visible, data.button !== "")
            if (data.button !== "")
                compare(button.text, data.button)
        }

        function test_voiceHint_data() {
            return [
                { tag: "nothing read", kept: -1, sent: -1, samples: 0, hint: "Reading your texts on this Mac.", control: "teach", enabled: false },
                { tag: "no samples", kept: -1, sent: 1204, samples: 0, hint: "You sent 1,204 texts from this Mac. Zib learns from your newest 0.", control: "teach", enabled: false },
                { tag: "samples", kept: -1, sent: 1204, samples: 300, hint: "You sent 1,204 texts from this Mac. Zib learns from your newest 300.", control: "teach", enabled: true },
                { tag: "busy before teaching", kept: -1, sent: 1204, samples: 300, busy: true, control: "dots" },
                { tag: "taught, busy", kept: 1204, sent: 5000, samples: 300, busy: true, hint: "Learned from 1,204 of your texts. Only texts you sent, numbers and emails hidden.", control: "again", enabled: true }
            ]
        }
        function test_voiceHint(data) {
            fixture.setKept(data.kept)
            fixture.setScan(data.sent, data.samples)
            fixture.setBusy(data.busy === true)
            const view = page()
            if (data.hint)
                compare(view.voiceHint, data.hint)
            compare(view.teachControl, data.control)
            compare(findChild(view, "teachDots").visible, data.control === "dots")
            compare(findChild(view, "teach").visible, data.control === "teach")
            compare(findChild(view, "teachAgain").visible, data.control === "again")
            if (data.control === "teach")
                compare(findChild(view, "teach").enabled, data.enabled)
        }

        function test_sendHint() {
            const view = page()
            compare(view.sendHint, "Zib sends the texts you approve from your own number, blue, through Messages.")
            fixture.setLine("+15552010009")
            fixture.setRelay("", 0)
            compare(view.sendHint, "On for +15552010009. Keep this Mac on and plugged in.")
            fixture.setRelay("Messages is signed out.", 0)
            compare(view.sendHint, "Messages is signed out.")
            verify(Qt.colorEqual(findChild(view, "sendHint").color, Color.zibDanger))
        }

        function test_stopSendingAsksFirst() {
            fixture.setLine("+15552010009")
            const view = page()
            const toggle = view.sendToggle
            verify(toggle.isOn)
            mouseClick(toggle)
            tryCompare(view.confirmation, "opened", true)
            wait(0)
            verify(toggle.isOn)
            verify(fixture.model.hasLine)
            mouseClick(findChild(view.confirmation.contentItem, "keepSending"))
            tryCompare(view, "confirmOff", false)
            verify(fixture.model.hasLine)

            mouseClick(toggle)
            tryCompare(view.confirmation, "opened", true)
            mouseClick(findChild(view.confirmation.contentItem, "confirmStop"))
            tryCompare(fixture.model, "hasLine", false)
            verify(!toggle.isOn)
            compare(fixture.model.connecting, false)
        }

        function test_sendToggleOnRaisesTheSheet() {
            const view = page()
            mouseClick(view.sendToggle)
            compare(fixture.model.connecting, true)
            wait(0)
            verify(!view.sendToggle.isOn)
            verify(!view.confirmOff)
        }

        function test_openAtLogin() {
            const view = page()
            mouseClick(view.loginToggle)
            verify(fixture.loginEnabled())
            tryCompare(view.loginToggle, "isOn", true)
            fixture.setLoginAwaiting(true)
            mouseClick(view.loginToggle)
            mouseClick(view.loginToggle)
            compare(view.loginWaits, true)
        }

        // Sign out sits at the trailing edge of the account row, whatever the name's length.
        function test_signOutAtTheRowsEnd() {
            fixture.setAccountName("Oak")
            const signOut = findChild(page(), "signOut")
            const row = signOut.parent
            verify(row.width > 400)
            compare(signOut.x + signOut.width, row.width)
        }

        function test_accountInitials_data() {
            return [
                { tag: "empty", name: "", initials: "", shown: "Your account" },
                { tag: "one", name: "q", initials: "Q", shown: "q" },
                { tag: "across a space", name: "a bc", initials: "A ", shown: "a bc" }
            ]
        }
        function test_accountInitials(data) {
            fixture.setAccountName(data.name)
            const view = page()
            compare(findChild(view, "avatar").initials, data.initials)
            compare(findChild(view, "accountName").text, data.shown)
        }

        // The connect sheet.
        function test_prefill_data() {
            return [
                { tag: "line first", line: "+15550001111", own: "+15552010001", handle: "+15550001111" },
                { tag: "own handle", line: "", own: "+15552010001", handle: "+15552010001" },
                { tag: "neither", line: "", own: "", handle: "" }
            ]
        }
        function test_prefill(data) {
            fixture.setLine(data.line)
            fixture.setOwnHandle(data.own)
            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            s.prefill()
            compare(s.handle, data.handle)
        }

        // Messages answers after the sheet opened: the field fills in, but
        // never over what the user began typing.
        function test_lateOwnHandle_data() {
            return [
                { tag: "empty field", typed: "", handle: "+15552010001" },
                { tag: "typed first", typed: "+1555", handle: "+1555" }
            ]
        }
        function test_lateOwnHandle(data) {
            fixture.setLine("")
            fixture.setOwnHandle("")
            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            s.prefill()
            s.handle = data.typed
            fixture.setOwnHandle("+15552010001")
            compare(s.handle, data.handle)
        }

        function test_enabling_data() {
            return [
                { tag: "4 digits with spaces", handle: "  5550  ", agreed: true, enabled: false },
                { tag: "5 digits", handle: "55501", agreed: true, enabled: true },
                { tag: "+1 555", handle: "+1 555", agreed: true, enabled: true },
                { tag: "unticked box", handle: "+15552010001", agreed: false, enabled: false }
            ]
        }
        function test_enabling(data) {
            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            s.handle = data.handle
            if (data.agreed)
                mouseClick(findChild(s, "consent"))
            compare(s.agreed, data.agreed)
            compare(findChild(s, "turnOn").enabled, data.enabled)
            findChild(s, "handle").input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            if (data.enabled) {
                tryVerify(() => fixture.requests("POST", "/api/mac/line") === 1)
            } else {
                wait(50)
                compare(fixture.requests("GET", "/rest/v1/account_members") + fixture.requests("POST", "/api/mac/line"), 0)
            }
        }

        function test_failedConnectKeepsTheFields() {
            fixture.script("POST", "/api/mac/line", 500, "{}")
            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            const done = createTemporaryObject(doneSpy, root, { target: s })
            s.handle = " +1 555 201 0009 "
            mouseClick(findChild(s, "consent"))
            mouseClick(findChild(s, "turnOn"))
            tryVerify(() => fixture.model.error !== "" && !fixture.model.busy)
            compare(fixture.lastBody("POST", "/api/mac/line").handle, "+1 555 201 0009")
            compare(s.handle, " +1 555 201 0009 ")
            verify(s.agreed)
            compare(done.count, 0)
            mouseClick(findChild(s, "cancel"))
            compare(fixture.model.error, "")
            compare(done.count, 1)
        }

        function test_busyShowsDots() {
            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            fixture.setBusy(true)
            verify(findChild(s, "busyDots").visible)
            verify(!findChild(s, "turnOn").visible)
        }

        // A settings pane this desktop lacks is a failure and shows as one;
        // the sentence stays with its screen: not on the sheet, not after signing out.
        function test_missingPaneIsAFailure() {
            fixture.refuseNotificationsWithoutPanes()
            const view = page()
            mouseClick(findChild(view, "alertsButton"))
            tryCompare(fixture.model, "error", "This system has no settings pane for notifications.")
            compare(fixture.model.notice, "")
            verify(findChild(view, "errorText").visible)
            verify(!findChild(view, "noticeText").visible)

            const s = createTemporaryObject(sheet, root, { model: fixture.model })
            s.prefill()
            compare(fixture.model.error, "")

            mouseClick(findChild(view, "alertsButton"))
            tryCompare(fixture.model, "error", "This system has no settings pane for notifications.")
            fixture.model.startSignOut()
            tryVerify(() => fixture.model.screen.kind === ScreenKind.Kind.signIn)
            compare(fixture.model.error, "")
        }
    }
    Component { id: doneSpy; SignalSpy { signalName: "done" } }
}
