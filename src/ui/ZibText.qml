import QtQuick
import Zib

// A text of the interface: shown exactly as given, never read as markup
// (names, server sentences and the agent's words can hold anything), and
// exposed to screen readers as static text named by its own words.
Text {
    // Outside text (a name, a sentence of the service or the platform) wraps a
    // word anywhere and keeps its marks, however many are stacked, inside its box.
    property bool outside: false

    textFormat: Text.PlainText
    wrapMode: outside ? (Views.unbreakable(text) ? Text.WrapAnywhere : Text.Wrap) : Text.NoWrap
    clip: outside
    color: Color.zibNavy
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
