import QtQuick
import Zib

// The round badge at the head of a state view: a symbol on a tinted square.
Rectangle {
    id: badge
    property string symbol
    property color tint: Color.zibYellowSoft

    implicitWidth: 56
    implicitHeight: 56
    radius: 18
    color: tint

    Symbol {
        anchors.centerIn: parent
        symbol: badge.symbol
        tint: Color.zibNavy
        size: 22
    }
}
