import QtQuick
import QtTest
import Zib
import Zib.Model

Item {
    id: root
    width: 1180
    height: 900

    Component { id: rootView; RootView { anchors.fill: parent } }
    Component { id: sendingCard; SendingCard { width: 220 } }

    TestCase {
        name: "NewUser"
        when: windowShown

        function init() { Motion.still = true }

        function type(item, text) {
            item.forceActiveFocus()
            for (const ch of text)
                keyClick(ch)
        }
        function kind() { return fixture.model.screen.kind }

        function test_signInToSending() {
            fixture.reset(true, false)
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            tryVerify(() => kind() === ScreenKind.Kind.signIn)

            // Sign in with an e-mailed code.
            const signIn = findChild(view, "signInView")
            mouseClick(findChild(signIn, "toggle"))
            type(findChild(signIn, "email").input, "ana@zib.test")
            keyClick(Qt.Key_Return)
            tryCompare(signIn, "codeSent", true)
            type(findChild(signIn, "code").input, "204816")
            keyClick(Qt.Key_Return)

            // Full Disk Access until the database opens; the page notices by itself.
            tryVerify(() => kind() === ScreenKind.Kind.fullDiskAccess)
            const access = findChild(view, "accessView")
            verify(access !== null)
            fixture.setReadable(true)
            fixture.advance(2000)
            tryVerify(() => kind() === ScreenKind.Kind.ready)

            // Settings: turn on sending through the connect sheet.
            tryVerify(() => findChild(view, "settingsView") !== null)
            const settings = findChild(view, "settingsView")
            compare(fixture.model.tab, TabKind.Tab.mac)
            // The switch waits while the sign-in's account check finishes.
            tryCompare(settings.sendToggle, "enabled", true)
            mouseClick(settings.sendToggle)
            compare(fixture.model.connecting, true)
            tryVerify(() => findChild(view, "connectForm") !== null)
            const sheet = findChild(view, "connectForm")
            const field = findChild(sheet, "handle").input
            field.selectAll()
            field.remove(0, field.length)
            type(field, "+1 555 201 0009")
            mouseClick(findChild(sheet, "consent"))
            const card = createTemporaryObject(sendingCard, root, { model: fixture.model })
            compare(card.title, "Sending is off")
            const shown = []
            card.detailChanged.connect(() => shown.push(card.title + "|" + card.detail))
            mouseClick(findChild(sheet, "turnOn"))
            tryCompare(fixture.model, "hasLine", true)
            tryCompare(fixture.model, "connecting", false)
            compare(fixture.lastBody("POST", "/api/mac/line").handle, "+1 555 201 0009")
            tryVerify(() => settings.sendToggle.isOn)

            // What the card said once the line was stored, before any relay report.
            compare(shown[0], "Sending from this Mac|From +15552010009")
        }
    }
}
