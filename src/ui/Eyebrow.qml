import QtQuick
import Zib

// The small upper-case caption above a section or title.
Item {
    id: eyebrow
    property string text
    readonly property alias shown: label.text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    ZibText {
        id: label
        text: eyebrow.text.toUpperCase()
        Accessible.name: eyebrow.text
        font.pixelSize: ZibFont.eyebrow.pixelSize
        font.weight: ZibFont.eyebrow.weight
        font.letterSpacing: 1.2
        color: Color.zibMuted
    }
}
