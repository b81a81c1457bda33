import QtQuick
import Zib

// A small capsule label.
Rectangle {
    id: chip
    property string text
    property color fill: Color.zibYellowSoft
    property color ink: Color.zibNavy

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: fill

    ZibText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: chip.ink
    }
}
