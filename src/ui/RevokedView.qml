import QtQuick
import Zib
import QtQuick.Layouts

// The seat was turned off: the model already cleared this Mac.
ColumnLayout {
    id: page
    objectName: "revokedView"
    required property var model

    spacing: 24
    Layout.fillWidth: true

    StatusBadge { symbol: "person.crop.circle.badge.xmark"; tint: Color.zibBlush }
    StepHeader {
        title: "Zib is off on this Mac"
        lead: "Your seat was turned off or the account is closed, so Zib signed out and cleared what it kept here. Ask your account owner to add you back."
    }
    ZibPrimary { objectName: "anotherAccount"; large: true; text: "Sign in with another account"; onClicked: Actions.showSignIn(page.model) }
}
