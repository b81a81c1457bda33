import QtQuick
import Zib
import QtQuick.Layouts

// Sign-in with e-mail and password, or with a six-digit code sent by e-mail.
ColumnLayout {
    id: page
    objectName: "signInView"
    required property var model
    // Milliseconds since the epoch; tests give their own.
    property var clock: () => Actions.now()

    property string email
    property string password
    property string code
    property bool useCode: false
    property bool codeSent: false
    property string sentTo
    property real resendAt: 0
    property real now: clock()

    readonly property bool busy: model.busy
    readonly property bool codeReady: Actions.codeReady(code)
    readonly property string mode: !useCode ? "password" : codeSent ? "codeSent" : "code"
    readonly property bool primaryEnabled: {
        switch (mode) {
        case "password": return email.indexOf("@") >= 0 && password !== ""
        case "code": return email.indexOf("@") >= 0
        default: return codeReady
        }
    }
    readonly property bool resendWaits: now < resendAt
    readonly property string resendText: resendWaits ? "New code in " + Math.ceil((resendAt - now) / 1000) + "s" : "Send a new code"
    readonly property string primaryText: mode === "code" ? "Email me a code" : "Sign in"

    spacing: 26
    Layout.fillWidth: true

    // Typing goes to the e-mail field from the start, and Return in a field
    // presses the primary button; a focused link or button answers Return
    // itself (see Keyboard.h).
    Component.onCompleted: emailField.focusInput()
    Keys.onReturnPressed: submit()
    Keys.onEnterPressed: submit()

    // The visible primary button's action; nothing while busy or disabled.
    function submit() {
        if (busy || !primaryEnabled)
            return
        if (mode === "password") {
            model.startSignIn(email, password)
        } else if (mode === "code") {
            const address = email.trim()
            Actions.sendCode(model, address, page, ok => {
                if (!ok)
                    return
                page.sentTo = address
                page.codeSent = true
                page.restartWait()
            })
        } else {
            Actions.verify(model, sentTo, code.trim())
        }
    }
    function resend() {
        if (busy || resendWaits)
            return
        Actions.sendCode(model, sentTo, page, ok => {
            if (!ok)
                return
            page.code = ""
            page.restartWait()
        })
    }
    function restartWait() {
        now = clock()
        resendAt = now + 30000
    }
    function anotherEmail() {
        codeSent = false
        code = ""
        Actions.clearMessages(model)
    }
    function toggleMode() {
        useCode = !useCode
        codeSent = false
        code = ""
        Actions.clearMessages(model)
    }

    Rise {
        index: 0
        StepHeader {
            eyebrow: "Sign in, allow access, teach your voice"
            title: "Welcome to Zib"
            lead: "Connect this Mac to your Zib account with the email you use on " + Views.siteHost + ". Your sign in stays in the Mac Keychain."
        }
    }
    Rise {
        index: 1
        ColumnLayout {
            spacing: 14
            ZibField {
                id: emailField
                objectName: "email"
                label: "Your Zib email"
                placeholder: "jordan@oakmererealty.com"
                enabled: !page.codeSent
                text: page.email
                onTextChanged: page.email = text
            }
            ZibField {
                objectName: "password"
                visible: page.mode === "password"
                label: "Password"
                secure: true
                text: page.password
                onTextChanged: page.password = text
            }
            ZibField {
                objectName: "code"
                visible: page.mode === "codeSent"
                label: "6 digit code sent to " + page.sentTo
                placeholder: "123456"
                text: page.code
                onTextChanged: page.code = text
            }
            ZibText {
                visible: page.mode === "codeSent"
                Layout.fillWidth: true
                text: "Check spam too. Keep this window open and enter the code here."
                font.pixelSize: 12
                color: Color.zibMuted
                wrapMode: Text.Wrap
            }
        }
    }
    Problem { model: page.model; Layout.fillWidth: true }
    Rise {
        index: 2
        ColumnLayout {
            spacing: 14
            RowLayout {
                objectName: "busyRow"
                visible: page.busy
                spacing: 10
                Layout.preferredHeight: 52
                ZibDots { size: 7; animated: true }
                ZibText { text: "Signing you in"; font.pixelSize: 13; color: Color.zibMuted }
            }
            ZibPrimary {
                objectName: "signIn"
                visible: !page.busy
                large: true
                text: page.primaryText
                enabled: page.primaryEnabled
                onClicked: page.submit()
            }
            RowLayout {
                visible: page.mode === "codeSent"
                spacing: 18
                ZibLink {
                    objectName: "resend"
                    text: page.resendText
                    enabled: !page.resendWaits && !page.busy
                    onClicked: page.resend()
                    // Counts down only while the count is on screen; catches up when it is again.
                    Timer {
                        interval: 1000
                        repeat: true
                        triggeredOnStart: true
                        running: page.mode === "codeSent" && page.resendWaits && Seen.now
                        onTriggered: page.now = page.clock()
                    }
                }
                ZibLink {
                    objectName: "anotherEmail"
                    text: "Use another email"
                    enabled: !page.busy
                    onClicked: page.anotherEmail()
                }
            }
            RowLayout {
                spacing: 18
                ZibLink {
                    objectName: "toggle"
                    text: page.useCode ? "Use my password instead" : "Email me a code instead"
                    enabled: !page.busy
                    onClicked: page.toggleMode()
                }
                ZibLink { text: "New to Zib?"; onClicked: Views.openSite("login") }
                ZibLink { text: "Setup guide"; onClicked: Views.openSite("mac") }
            }
        }
    }
    Rise {
        index: 3
        ZibText {
            text: "Reading texts and sending messages are separate choices. Nothing sends just by signing in."
            font.pixelSize: 12
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
    }
}
