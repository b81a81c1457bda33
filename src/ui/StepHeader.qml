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
    ZibText {
        Layout.fillWidth: true
        text: header.lead
        font.pixelSize: 15
        color: Color.zibMuted
        lineHeightMode: Text.FixedHeight
        lineHeight: 20
        wrapMode: Text.Wrap
    }
}
