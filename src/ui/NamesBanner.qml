import QtQuick
import Zib
import QtQuick.Layouts

// The offer to show contact names in place of numbers.
Rectangle {
    id: banner
    objectName: "namesBanner"
    required property var reveal

    implicitHeight: row.implicitHeight + 28
    Layout.fillWidth: true
    radius: 14
    color: Color.zibYellowSoft

    RowLayout {
        id: row
        x: 14
        y: 14
        width: banner.width - 28
        spacing: 12
        Symbol { symbol: "person.crop.circle.fill"; tint: Color.zibNavy; size: 16 }
        ZibText {
            Layout.fillWidth: true
            text: "See names instead of numbers? They come from your Contacts and stay on this Mac."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Color.zibNavy
        }
        ZibSecondary {
            objectName: "showNames"
            compact: true
            text: "Show names"
            onClicked: banner.reveal.askForNames()
        }
    }
}
