import QtQuick
import Zib
import QtQuick.Layouts

// A system symbol from our table, drawn in one colour, `size` points across.
Image {
    property string symbol
    property color tint: Color.zibNavy
    property real size: 13

    source: symbol ? Symbols.url(symbol, tint) : ""
    width: size
    height: size
    // In a layout too, the symbol keeps its size, not its picture's.
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
