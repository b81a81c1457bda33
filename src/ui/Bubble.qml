import QtQuick
import Zib
import QtQuick.Layouts

// One chat bubble in a full-width row: the user's own at the trailing side,
// the other person's at the leading side, never closer than 40 pt to the far edge.
Item {
    id: bubble
    property string text
    property bool mine: false
    readonly property alias bubbleItem: face

    implicitHeight: face.height
    implicitWidth: face.width + 40
    Layout.fillWidth: true

    Item {
        id: face
        readonly property real maxTextWidth: Math.max(0, bubble.width - 40 - 26)
        // As wide as its longest line, up to the room there is.
        width: Math.min(label.contentWidth, label.width) + 26
        height: label.height + 18
        x: bubble.mine ? bubble.width - width : 0

        BubbleShape {
            anchors.fill: parent
            mine: bubble.mine
        }
        Text {
            id: label
            objectName: "label"
            x: 13
            y: 9
            // Laid out once the row has its width: wrapped at no width, a long
            // text would take a line per character first.
            text: face.maxTextWidth > 0 ? bubble.text : ""
            textFormat: Text.PlainText
            width: face.maxTextWidth
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: bubble.mine ? "white" : Color.zibNavy
        }
    }
}
