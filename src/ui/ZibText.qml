import QtQuick
import Zib

// A text of the interface: shown exactly as given, never read as markup
// (names, server sentences and the agent's words can hold anything), and
// exposed to screen readers as static text named by its own words.
Text {
    textFormat: Text.PlainText
    color: Color.zibNavy
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
