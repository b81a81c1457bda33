import QtQuick
import Zib

// A round initials badge; with no initials (or "#") a person glyph.
Item {
    id: avatar
    property string initials
    property real size: 30
    property int index: 0

    readonly property bool showsGlyph: initials === "" || initials === "#"
    readonly property color fillColor: fill(index)

    // A delegate on its way out has the index -1.
    function fill(i) {
        return [Color.zibYellowSoft, Color.zibSky, Color.zibBlush][(i % 3 + 3) % 3]
    }

    implicitWidth: size
    implicitHeight: size
    // Read as its initials; the glyph of a person without them says nothing.
    Accessible.role: Accessible.Graphic
    Accessible.name: initials
    Accessible.ignored: showsGlyph

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: avatar.fillColor
    }
    // A white ring centred on the edge: one point of it falls outside.
    Rectangle {
        anchors.centerIn: parent
        width: avatar.size + 2
        height: width
        radius: width / 2
        color: "transparent"
        border.color: "white"
        border.width: 2
    }
    Symbol {
        anchors.centerIn: parent
        visible: avatar.showsGlyph
        symbol: "person.fill"
        size: avatar.size * 0.38
    }
    Text {
        anchors.centerIn: parent
        visible: !avatar.showsGlyph
        text: avatar.initials
        textFormat: Text.PlainText
        font.pixelSize: avatar.size * 0.34
        font.weight: Font.DemiBold
        color: Color.zibNavy
    }
}
