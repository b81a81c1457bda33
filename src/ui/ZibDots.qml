import QtQuick
import Zib

// The busy indicator: blue, red and yellow dots that pulse one after another
// while they can be seen.
Row {
    id: dots
    property real size: 8
    property bool animated: true
    readonly property bool pulsing: animated && !Motion.off
    readonly property bool moving: pulsing && Seen.now

    spacing: size * 0.6
    // Only busy dots say so; still ones (the brand panel's) are decoration.
    Accessible.role: Accessible.Animation
    Accessible.name: "Working"
    Accessible.ignored: !animated

    Repeater {
        model: [Color.zibBlue, Color.zibRed, Color.zibYellow]
        delegate: Rectangle {
            id: dot
            required property color modelData
            required property int index
            width: dots.size
            height: dots.size
            radius: dots.size / 2
            color: modelData
            opacity: dots.pulsing ? 0.3 : 1.0

            Timer {
                interval: dot.index * 180
                running: dots.moving
                onTriggered: pulse.start()
            }
            SequentialAnimation {
                id: pulse
                objectName: "pulse"
                loops: Animation.Infinite
                NumberAnimation { target: dot; property: "opacity"; from: 0.3; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
                NumberAnimation { target: dot; property: "opacity"; from: 1.0; to: 0.3; duration: 600; easing.type: Easing.InOutQuad }
            }
            Connections {
                target: dots
                function onMovingChanged() {
                    if (!dots.moving) {
                        pulse.stop()
                        dot.opacity = Qt.binding(() => dots.pulsing ? 0.3 : 1.0)
                    }
                }
            }
        }
    }
}
