import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Templates as T

// A small round symbol button with a tooltip, for toolbars.
T.Button {
    id: button
    property string symbol
    property string help
    property bool hover: hovered

    implicitWidth: 32
    implicitHeight: 32
    padding: 0
    hoverEnabled: true
    Accessible.name: help
    C.ToolTip.visible: hovered && help !== ""
    C.ToolTip.text: help
    C.ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: button.hover && button.enabled ? Color.zibPage : "transparent"
        FocusRing { control: button; gap: 0; cornerRadius: parent.radius }
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            symbol: button.symbol
            tint: button.enabled ? Color.zibNavy : Color.zibLine
            size: 15
        }
    }
}
