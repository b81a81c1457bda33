import QtQuick
import Zib
import QtQuick.Templates as T

// The secondary button: a white capsule with a thin outline; no shadow and
// no animation.
T.Button {
    id: button
    property bool compact: false
    property bool hover: hovered

    readonly property color lookFill: hover && enabled ? Color.zibPage : "white"
    readonly property real lookScale: down ? 0.97 : 1.0
    readonly property real lookOpacity: enabled ? 1.0 : 0.45

    hoverEnabled: true
    leftPadding: compact ? 14 : 18
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(compact ? 32 : 40, implicitContentHeight)
    scale: lookScale
    opacity: lookOpacity
    // Label and capsule fade and scale as one.
    layer.enabled: !enabled || down
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font.pixelSize: button.compact ? 13 : 14
        font.weight: Font.Medium
        color: Color.zibNavy
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
    }
    background: Rectangle {
        radius: height / 2
        color: button.lookFill
        border.color: Color.zibLine
        border.width: 1
    }
}
