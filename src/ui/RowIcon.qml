import QtQuick
import Zib

// The round status icon of a settings row; a check mark once done.
Rectangle {
    id: icon
    property string symbol
    property bool done: false

    implicitWidth: 32
    implicitHeight: 32
    radius: 16
    color: done ? Color.zibYellow : Color.zibPage
    Behavior on color { enabled: !Motion.off; ColorAnimation { duration: 550; easing.type: Easing.OutCubic } }

    Symbol {
        anchors.centerIn: parent
        symbol: icon.done ? "checkmark" : icon.symbol
        tint: icon.done ? Color.zibNavy : Color.zibMuted
        size: 14
    }
}
