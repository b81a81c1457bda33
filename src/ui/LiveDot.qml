import QtQuick
import Zib

// A status dot with an optional halo that grows and fades, over and over,
// while it can be seen.
Item {
    id: live
    property color color: Color.zibBlue
    property bool pulsing: false
    readonly property bool haloShown: pulsing && !Motion.off

    implicitWidth: 16
    implicitHeight: 16

    PulseHalo {
        objectName: "pulse"
        visible: live.haloShown
        anchors.centerIn: parent
        width: 16
        height: 16
        color: Qt.rgba(live.color.r, live.color.g, live.color.b, 0.35)
        running: live.haloShown && live.Seen.now
    }
    Rectangle {
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: live.color
    }
}
