import QtQuick
import Zib

// One text of three runs whose middle run is highlighted.
Text {
    id: run
    property string before
    property string marked
    property string after
    property real size: 15

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // Rich text only for the highlight: every run is escaped, and its spaces
    // and line breaks are kept as given. The runs may hold outside text: the
    // sentence keeps the interface's direction, a long word wraps anywhere,
    // and marks stacked high stay inside the text's box.
    textFormat: Text.RichText
    text: "<span style=\"white-space:pre-wrap\">" + escaped(Views.directed(before))
          + (marked.length ? "<span style=\"background-color:rgba(255,200,61,0.6)\">" + escaped(marked) + "</span>" : "")
          + escaped(after) + "</span>"
    Accessible.role: Accessible.StaticText
    Accessible.name: before + marked + after
    font.pixelSize: size
    font.weight: Font.Medium
    font.letterSpacing: -0.4
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(size * 1.21) + 2
    color: Color.zibNavy
    wrapMode: Text.Wrap
    clip: true
}
