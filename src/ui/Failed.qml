import QtQuick
import Zib
import QtQuick.Layouts

// A failure: a badge, the sentence, and a button that tries again.
Item {
    id: failed
    objectName: "failed"
    property string why
    signal retry()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, failed.width)
        spacing: 16

        StatusBadge {
            Layout.alignment: Qt.AlignHCenter
            symbol: "exclamationmark.triangle.fill"
            tint: Color.zibBlush
        }
        ZibText {
            objectName: "why"
            Layout.fillWidth: true
            text: failed.why
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 15
            color: Color.zibNavy
        }
        ZibPrimary {
            objectName: "tryAgain"
            Layout.alignment: Qt.AlignHCenter
            text: "Try again"
            onClicked: failed.retry()
        }
    }
}
