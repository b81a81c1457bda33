import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 900
    height: 900

    Component { id: signInView; SignInView { width: 420; clock: () => fixture.now() } }

    TestCase {
        name: "SignIn"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.setScreen("signIn")
        }

        function field(view, name) { return findChild(view, name).input }
        function type(view, name, text) {
            const input = field(view, name)
            input.forceActiveFocus()
            input.selectAll()
            keySequence(StandardKey.Delete)
            for (const ch of text)
                keyClick(ch)
        }
        function press(view, name) { mouseClick(findChild(view, name)) }

        function test_codeReady_data() {
            return [
                { tag: "six digits with blanks around", code: "  123456\n", ready: true },
                { tag: "five digits", code: "12345", ready: false },
                { tag: "seven digits", code: "1234567", ready: false },
                { tag: "a letter", code: "12a456", ready: false },
                { tag: "an inner space", code: "123 456", ready: false },
                { tag: "full-width digits", code: "１２３４５６", ready: false }
            ]
        }
        function test_codeReady(data) {
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            view.code = data.code
            compare(view.codeReady, data.ready)
        }

        // Asks for a code for a padded address; answers once the back end has.
        function codeSent(view) {
            findChild(view, "toggle").clicked()
            view.email = "  ana@zib.test \n"
            compare(view.primaryText, "Email me a code")
            press(view, "signIn")
            tryCompare(view, "codeSent", true)
            return view
        }

        function test_codeSignIn() {
            const view = codeSent(createTemporaryObject(signInView, root, { model: fixture.model }))
            compare(fixture.lastBody("POST", "/auth/v1/otp").email, "ana@zib.test")
            compare(view.sentTo, "ana@zib.test")
            compare(fixture.model.notice, "Check your email for a 6 digit code.")
            verify(!findChild(view, "email").enabled)
            compare(findChild(view, "code").label, "6 digit code sent to ana@zib.test")
            verify(!findChild(view, "signIn").enabled)
            type(view, "code", " 123456 ")
            verify(findChild(view, "signIn").enabled)
            keyClick(Qt.Key_Return)
            tryCompare(fixture.model, "signedIn", true)
            const body = fixture.lastBody("POST", "/auth/v1/verify")
            compare(body.email, "ana@zib.test")
            compare(body.token, "123456")
        }

        function test_resendCountdown() {
            const view = codeSent(createTemporaryObject(signInView, root, { model: fixture.model }))
            const resend = findChild(view, "resend")
            compare(resend.text, "New code in 30s")
            verify(!resend.enabled)
            fixture.advance(1000)
            view.now = fixture.now()
            compare(resend.text, "New code in 29s")
            fixture.advance(28500)
            view.now = fixture.now()
            compare(resend.text, "New code in 1s")
            fixture.advance(500)
            view.now = fixture.now()
            compare(resend.text, "Send a new code")
            verify(resend.enabled)

            // A failed resend keeps the time as it was.
            fixture.script("POST", "/auth/v1/otp", 429, '{"code":429,"msg":"Too many requests"}')
            view.code = "111111"
            resend.clicked()
            tryVerify(() => fixture.model.error !== "")
            compare(resend.text, "Send a new code")
            compare(view.code, "111111")

            // A good one clears the code and starts the wait again.
            fixture.script("POST", "/auth/v1/otp", 200, "{}")
            resend.clicked()
            tryCompare(resend, "text", "New code in 30s")
            compare(view.code, "")
            compare(fixture.requests("POST", "/auth/v1/otp"), 3)
        }

        function test_anotherEmailAndToggle() {
            const view = codeSent(createTemporaryObject(signInView, root, { model: fixture.model }))
            view.password = "kept"
            findChild(view, "anotherEmail").clicked()
            compare(view.mode, "code")
            compare(fixture.model.notice, "")
            verify(findChild(view, "email").enabled)
            compare(view.email, "  ana@zib.test \n")
            // The first code for another address is not held back by the wait.
            verify(findChild(view, "signIn").enabled)
            fixture.setError("Stale")
            findChild(view, "toggle").clicked()
            compare(view.mode, "password")
            compare(view.password, "kept")
            compare(fixture.model.error, "")
        }

        function test_busyRowAndReturn() {
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            type(view, "email", "@")
            type(view, "password", "pw")
            verify(findChild(view, "signIn").enabled)
            fixture.setBusy(true)
            verify(findChild(view, "busyRow").visible)
            verify(!findChild(view, "signIn").visible)
            verify(!findChild(view, "toggle").enabled)
            keyClick(Qt.Key_Return)
            wait(20)
            compare(fixture.requests("POST", "/auth/v1/token"), 0)
        }

        function test_passwordPassesTheAddressAsTyped() {
            fixture.script("POST", "/auth/v1/token", 400, '{"error_description":"Invalid login credentials"}')
            const view = createTemporaryObject(signInView, root, { model: fixture.model })
            type(view, "email", " ana@zib.test ")
            type(view, "password", " secret ")
            keyClick(Qt.Key_Return)
            tryVerify(() => fixture.model.error !== "")
            const body = fixture.lastBody("POST", "/auth/v1/token")
            compare(body.email, "ana@zib.test")
            compare(body.password, " secret ")
            compare(view.email, " ana@zib.test ")
        }
    }
}
