import QtQuick
import Zib
import QtQuick.Templates as T

// The link button: underlined navy text, dimmed while pressed.
T.Button {
    id: button
    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 2
    opacity: down ? 0.6 : 1.0
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Color.zibNavy
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            y: parent.baselineOffset + 2
            height: 1
            color: Qt.rgba(11 / 255, 27 / 255, 63 / 255, 0.35)
        }
    }
    background: Item {
        FocusRing { control: button; cornerRadius: 3 }
    }
}
