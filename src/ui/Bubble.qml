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
    // The text's font and the room around it: the text may take the row's
    // width less `insetX`, and the bubble is `insetY` taller than its text.
    // A BubbleColumn measures the lines it has not made with these.
    readonly property alias font: label.font
    readonly property real insetX: 40 + 2 * 13
    readonly property real insetY: 2 * 9

    implicitHeight: face.height
    implicitWidth: face.width + 40
    Layout.fillWidth: true

    Item {
        id: face
        readonly property real maxTextWidth: Math.max(0, bubble.width - bubble.insetX)
        // As wide as its longest line, up to the room there is.
        width: Math.min(label.contentWidth, label.width) + 26
        height: label.height + bubble.insetY
        x: bubble.mine ? bubble.width - width : 0

        BubbleShape {
            anchors.fill: parent
            mine: bubble.mine
            fill: bubble.mine ? Color.zibIMessage : Color.zibBubbleIn
        }
        ZibText {
            id: label
            objectName: "label"
            x: 13
            y: 9
            // Laid out once it has its width (so the text follows the width,
            // never the other way round): wrapped at no width, a long text
            // would take a line per character first.
            text: width > 0 ? bubble.text : ""
            textFormat: Text.PlainText
            width: face.maxTextWidth
            wrapMode: Views.unbreakable(bubble.text) ? Text.WrapAnywhere : Text.Wrap
            font.pixelSize: 14
            color: bubble.mine ? "white" : Color.zibNavy
        }
    }
}
