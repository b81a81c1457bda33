import QtQuick
import Zib
import QtQuick.Layouts

// How many of the five setup items are done, as a line and a bar.
ZibCard {
    id: progress
    required property var model
    readonly property int total: 5
    readonly property int remaining: Math.max(0, Math.min(total, model.setupLeft || 0))
    readonly property int doneCount: total - remaining
    readonly property string countText: doneCount === total ? "All set. Zib is working for you." : doneCount + " of " + total + " set up"
    readonly property string remainderText: doneCount < total ? (total - doneCount) + " to go" : ""
    readonly property real fillWidth: Math.max(12, track.width * doneCount / total)

    padding: 20
    fill: remaining > 0 ? "white" : Color.zibYellowSoft

    ColumnLayout {
        spacing: 12
        Layout.fillWidth: true
        RowLayout {
            Layout.fillWidth: true
            ZibText {
                text: progress.countText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Color.zibNavy
            }
            Item { Layout.fillWidth: true }
            ZibText {
                visible: progress.remainderText !== ""
                text: progress.remainderText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Color.zibMuted
            }
        }
        Rectangle {
            id: track
            Layout.fillWidth: true
            implicitHeight: 8
            radius: 4
            color: Color.zibLine
            Accessible.role: Accessible.ProgressBar
            Accessible.name: progress.countText
            Rectangle {
                objectName: "fill"
                height: parent.height
                radius: 4
                color: Color.zibYellow
                width: progress.fillWidth
                Behavior on width { enabled: !Motion.off; NumberAnimation { duration: 550; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
            }
        }
    }
}
