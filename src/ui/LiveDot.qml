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

    Rectangle {
        id: halo
        visible: live.haloShown
        anchors.centerIn: parent
        width: 16
        height: 16
        radius: 8
        color: Qt.rgba(live.color.r, live.color.g, live.color.b, 0.35)
        scale: 0.4
        ParallelAnimation {
            objectName: "pulse"
            running: live.haloShown && live.Seen.now
            loops: Animation.Infinite
            NumberAnimation { target: halo; property: "scale"; from: 0.4; to: 1.0; duration: 1600; easing.type: Easing.OutQuad }
            NumberAnimation { target: halo; property: "opacity"; from: 1.0; to: 0.0; duration: 1600; easing.type: Easing.OutQuad }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: live.color
    }
}
