import QtQuick
import Zib
import QtQuick.Layouts

// The Bring back model's note, in a blue banner that grows with its lines.
Rectangle {
    id: banner
    objectName: "noteBanner"
    property string text

    implicitHeight: row.implicitHeight + 32
    Layout.fillWidth: true
    radius: 16
    color: Color.zibSky

    RowLayout {
        id: row
        x: 16
        y: 16
        width: banner.width - 32
        spacing: 12
        Symbol { symbol: "info.circle.fill"; tint: Color.zibBlue; size: 16 }
        ZibText {
            objectName: "noteText"
            Layout.fillWidth: true
            text: banner.text
            textFormat: Text.PlainText
            // One long word wraps anywhere at once, as in a bubble.
            wrapMode: Views.unbreakable(banner.text) ? Text.WrapAnywhere : Text.Wrap
            clip: true // marks stacked high stay in the banner
            font.pixelSize: 13
            color: Color.zibNavy
        }
    }
}
