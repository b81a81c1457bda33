import QtQuick
import QtTest
import Zib
import Zib.Model

// The screens as a screen reader finds them, and outside text shown as typed.
Item {
    id: root
    width: 1180
    height: 900

    Component { id: rootView; RootView { width: 1180; height: 780 } }
    Component { id: shell; AppShell { width: 1180; height: 780 } }
    Component { id: agentView; ScreenAgentView { width: 900; height: 900 } }

    TestCase {
        name: "Access"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.setSnapshots(true)
        }
        function cleanup() { fixture.setSnapshots(false) }

        function nodes(item, role, name) {
            return fixture.accessibleTree(item).filter(n => n.role === role && (name === undefined || n.name === name))
        }
        function node(item, role, name) {
            const found = nodes(item, role, name)
            compare(found.length, 1, "one " + role + " named \"" + name + "\" in " + JSON.stringify(fixture.accessibleTree(item).map(n => n.role + " " + n.name).slice(-14)))
            return found[0]
        }

        function test_signIn() {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            node(view, "Heading", "Welcome to Zib")
            node(view, "StaticText", "Connect this Mac to your Zib account with the email you use on " + Views.siteHost + ". Your sign in stays in the Mac Keychain.")
            node(view, "EditableText", "Your Zib email")
            verify(node(view, "EditableText", "Password").password)
            // Disabled until both fields are filled in, and said so.
            let button = node(view, "Button", "Sign in")
            verify(button.disabled)
            verify(!button.focusable)
            const signIn = findChild(view, "signInView")
            signIn.email = "ana@zib.test"
            signIn.password = "secret"
            button = node(view, "Button", "Sign in")
            verify(!button.disabled)
            verify(button.focusable)
            // A field disabled through its container says so too.
            verify(!node(view, "EditableText", "Your Zib email").disabled)
            signIn.useCode = true
            signIn.codeSent = true
            const email = node(view, "EditableText", "Your Zib email")
            verify(email.disabled)
            verify(!email.focusable)
            // The brand panel's still dots are decoration, not work under way.
            compare(nodes(view, "Animation").length, 0)
        }

        function test_gatesHaveHeadings_data() {
            return [
                { tag: "paused", kind: "paused", title: "Your Zib seat is paused" },
                { tag: "Full Disk Access", kind: "fullDiskAccess", title: "Let Zib read your texts", busy: true },
                { tag: "loading", kind: "loading", busy: true }
            ]
        }
        function test_gatesHaveHeadings(data) {
            fixture.setScreen(data.kind, "Oakmere Realty")
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            if (data.title)
                node(view, "Heading", data.title)
            compare(nodes(view, "Animation", "Working").length, data.busy ? 1 : 0)
        }

        function test_sheets() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.setLine("+15552010009")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            node(view, "StaticText", "Everything Zib can do on this Mac. Each one is off until you turn it on.")

            const settings = findChild(view, "settingsView")
            mouseClick(settings.sendToggle)
            tryCompare(settings.confirmation, "opened", true)
            node(view, "Dialog", "Stop sending from this Mac?")
            keyClick(Qt.Key_Escape)
            tryCompare(settings.confirmation, "visible", false)

            fixture.model.connecting = true
            const sheet = findChild(view, "connectSheet")
            tryCompare(sheet, "opened", true)
            node(view, "Dialog", "Send from your number")
            const consent = node(view, "CheckBox", "Zib may send texts from my number on this Mac, only to people who texted me first. Zib keeps only texts with people in my Zib contacts. I can turn this off any time.")
            verify(!consent.checked)
            let turnOn = node(view, "Button", "Turn on sending")
            verify(turnOn.disabled)
            verify(!turnOn.focusable)
            mouseClick(findChild(sheet.contentItem, "consent"))
            turnOn = node(view, "Button", "Turn on sending")
            verify(!turnOn.disabled)
            verify(turnOn.focusable)
        }

        // Texts are read, never focused.
        function test_readOnlyNodesTakeNoFocus() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model, width: 1040, height: 640 })
            const texts = nodes(view, "StaticText")
            verify(texts.length > 10)
            compare(texts.filter(n => n.focusable).map(n => n.name), [])
        }

        // The agent's task box and answer field are named by their visible labels.
        function test_agentEditorsAreNamed() {
            const agent = createTemporaryObject(agentView, root, { agent: fixture.model.agent })
            fixture.model.agent.trusted = true
            node(agent, "EditableText", "What should Zib do?")
            fixture.setAgentRun("Which Mira?", true, true)
            node(agent, "EditableText", "Your answer")
        }

        // Outside text (names, server and platform sentences, the agent's
        // words) is never read as markup, on any screen.
        function test_plainText() {
            const markup = "<b>bold</b> <img src=\"http://127.0.0.1:9/pixel.png\"> &amp;"
            fixture.signIn()
            fixture.setAccountName(markup)
            fixture.setError(markup)
            fixture.setLine("+15552010009")
            fixture.setRelay(markup, 0)
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            compare(fixture.markupTexts(findChild(view, "sidebar")), [])
            compare(fixture.markupTexts(findChild(view, "settingsView")), [])
            fixture.model.connecting = true
            const sheet = findChild(view, "connectSheet")
            tryCompare(sheet, "opened", true)
            compare(fixture.markupTexts(sheet.contentItem), [])
            const agent = createTemporaryObject(agentView, root, { agent: fixture.model.agent })
            for (const pending of [true, false]) {
                fixture.setAgentRun(markup, pending)
                compare(fixture.markupTexts(agent), [])
            }
            for (const kind of ["signIn", "paused", "fullDiskAccess", "moveToApplications"]) {
                fixture.setScreen(kind, markup)
                fixture.setError(markup)
                const onboarding = createTemporaryObject(rootView, root, { model: fixture.model })
                compare(fixture.markupTexts(findChild(onboarding, "onboardingScroll")), [], kind)
                compare(fixture.markupTexts(findChild(onboarding, "footer")), [], kind)
            }
        }
    }
}
