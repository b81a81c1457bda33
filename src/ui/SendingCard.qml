import QtQuick
import Zib
import QtQuick.Layouts
import QtQuick.Templates as T
import Zib.Model

// Whether this Mac sends from the user's number, at a glance; opens settings.
T.AbstractButton {
    id: card
    objectName: "sendingCard"
    required property var model
    readonly property string state: !model.hasLine ? "off" : model.relayProblem !== "" ? "problem" : "sending"
    readonly property string title: state === "off" ? "Sending is off" : state === "problem" ? "Sending needs you" : "Sending from this Mac"
    readonly property string detail: Actions.sendingDetail(model.hasLine, model.relayProblem, model.relaySent, model.lineHandle)

    padding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.fillWidth: true
    Accessible.name: title
    Accessible.description: detail
    onClicked: card.model.tab = TabKind.Tab.mac

    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            spacing: 6
            Item {
                implicitWidth: 16
                implicitHeight: 16
                Rectangle {
                    visible: card.state === "off"
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: Color.zibLine
                }
                LiveDot {
                    objectName: "dot"
                    visible: card.state !== "off"
                    anchors.fill: parent
                    color: card.state === "problem" ? Color.zibRed : Color.zibBlue
                    pulsing: card.state === "sending"
                }
            }
            ZibText {
                objectName: "title"
                text: card.title
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Color.zibNavy
            }
        }
        ZibText {
            objectName: "detail"
            Layout.fillWidth: true
            text: card.detail
            font.pixelSize: 11
            color: Color.zibMuted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    background: Rectangle {
        radius: 14
        color: "white"
        border.color: Color.zibLine
        border.width: 1
        FocusRing { control: card; cornerRadius: parent.radius }
    }
}
