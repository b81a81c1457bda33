import QtQuick
import Zib
import QtQuick.Layouts

// Sign-in with e-mail and password until the full sign-in page arrives.
PendingPage {
    id: page
    required property var model
    property string email
    property string password

    title: "Sign in"

    function submit() {
        if (!model.busy && email.trim() !== "" && password !== "")
            model.startSignIn(email, password)
    }

    ZibField {
        objectName: "email"
        label: "Email"
        placeholder: "you@company.com"
        text: page.email
        onTextChanged: page.email = text
        onAccepted: page.submit()
    }
    ZibField {
        objectName: "password"
        label: "Password"
        secure: true
        placeholder: ""
        text: page.password
        onTextChanged: page.password = text
        onAccepted: page.submit()
    }
    RowLayout {
        spacing: 14
        ZibPrimary {
            objectName: "signIn"
            text: "Sign in"
            enabled: !page.model.busy
            onClicked: page.submit()
        }
        ZibDots { visible: page.model.busy; size: 8 }
    }
    Problem { model: page.model; Layout.fillWidth: true }
}
