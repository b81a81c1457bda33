import QtQuick
import Zib
import QtQuick.Layouts

// A step's heading: optional caption, large title, lead paragraph.
ColumnLayout {
    id: header
    property string eyebrow
    property string title
    property string lead

    spacing: 10
    Layout.fillWidth: true

    Eyebrow {
        visible: header.eyebrow !== ""
        text: header.eyebrow
    }
    ZibText {
        Layout.fillWidth: true
        text: header.title
        font.pixelSize: 30
        font.weight: Font.Medium
        font.letterSpacing: -0.4
        color: Color.zibNavy
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }
    // The lead may hold a name: it keeps the interface's direction.
    ZibText {
        objectName: "lead"
        Layout.fillWidth: true
        text: Views.directed(header.lead)
        Accessible.name: header.lead
        outside: true
        font.pixelSize: 15
        color: Color.zibMuted
        lineHeightMode: Text.FixedHeight
        lineHeight: 20
    }
}
