import QtQuick
import Zib
import QtQuick.Templates as T

// The secondary button: a white capsule with a thin outline; no shadow and
// no animation.
T.Button {
    id: button
    property bool compact: false
    // A system symbol before the title (the title-and-icon label), or none.
    property string symbol
    // The label's colour.
    property color ink: Color.zibNavy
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

    contentItem: Row {
        spacing: 6
        Symbol {
            objectName: "labelSymbol"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            symbol: button.symbol
            tint: button.ink
            size: button.compact ? 13 : 14
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.text
            font.pixelSize: button.compact ? 13 : 14
            font.weight: Font.Medium
            color: button.ink
            wrapMode: Text.NoWrap
        }
    }
    background: Rectangle {
        radius: height / 2
        color: button.lookFill
        border.color: Color.zibLine
        border.width: 1
        FocusRing { control: button; cornerRadius: parent.radius }
    }
}
