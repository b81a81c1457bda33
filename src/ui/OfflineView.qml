import QtQuick
import Zib
import QtQuick.Layouts

// The service was out of reach for longer than the grace period.
ColumnLayout {
    id: page
    objectName: "offlineView"
    required property var model

    spacing: 24
    Layout.fillWidth: true

    StatusBadge { symbol: "wifi.slash"; tint: Color.zibSky }
    StepHeader {
        title: "Connect to the internet"
        lead: "Zib checks your account at least once a day. Connect, then try again."
    }
    ZibPrimary { objectName: "tryAgain"; large: true; text: "Try again"; onClicked: Actions.check(page.model) }
}
