import QtQuick
import Zib

// The square symbol tile at the top of a gate.
Rectangle {
    id: badge
    property string symbol
    property color tint: Color.zibSky

    implicitWidth: 56
    implicitHeight: 56
    width: 56
    height: 56
    radius: 18
    color: tint

    Symbol {
        anchors.centerIn: parent
        symbol: badge.symbol
        tint: Color.zibNavy
        size: 26
    }
}
