import QtQuick
import Zib
import QtQuick.Templates as T

// The primary button: a yellow capsule with a navy label that lifts under the
// pointer and gives way when pressed.
T.Button {
    id: button
    property bool large: false
    // Follows the pointer; tests may set it.
    property bool hover: hovered

    readonly property real lookScale: down ? 0.97 : (hover && enabled ? 1.02 : 1.0)
    readonly property real lookOpacity: enabled ? 1.0 : 0.45
    readonly property real shadowOpacity: hover && enabled ? 0.55 : 0.25
    readonly property real shadowRadius: hover ? 14 : 6
    readonly property real shadowY: hover ? 6 : 3

    hoverEnabled: true
    leftPadding: large ? 30 : 22
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(large ? 52 : 44, implicitContentHeight)
    scale: lookScale
    opacity: lookOpacity
    Accessible.name: text

    Behavior on scale {
        enabled: !Motion.off
        NumberAnimation { duration: button.down ? 200 : 300; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: button.large ? 17 : 15
        font.weight: Font.DemiBold
        color: Color.zibNavy
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
        wrapMode: Text.NoWrap
    }
    background: Item {
        // A glow drawn as a picture: no shader of its own to build on the
        // first screen's first frame.
        SoftGlow {
            anchors.fill: capsule
            anchors.topMargin: button.shadowY
            anchors.bottomMargin: -button.shadowY
            glowRadius: button.shadowRadius / 2
            color: Qt.rgba(1, 200 / 255, 61 / 255, button.shadowOpacity)
            cornerRadius: capsule.radius + glowRadius
        }
        Rectangle {
            id: capsule
            anchors.fill: parent
            radius: height / 2
            color: Color.zibYellow
        }
        FocusRing { control: button; cornerRadius: capsule.radius }
    }
}
