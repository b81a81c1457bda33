import QtQuick
import Zib
import QtQuick.Layouts
import QtQuick.Controls as C

// A newer version and its install, or the updater's last note; else nothing.
Item {
    id: card
    objectName: "updateCard"
    required property var updater
    readonly property var info: updater ? updater.available : undefined
    readonly property bool hasUpdate: info !== undefined && info !== null
    readonly property string note: updater ? updater.note : ""
    readonly property string form: hasUpdate ? "update" : note !== "" ? "note" : "none"
    readonly property int stateKind: updater ? updater.state.kind : 1
    // failed, idle, checking, downloading, installing
    readonly property string stage: ["failed", "idle", "idle", "downloading", "installing"][stateKind]

    visible: form !== "none"
    Layout.fillWidth: true
    implicitWidth: 200
    implicitHeight: form === "update" ? box.implicitHeight : form === "note" ? noteRow.implicitHeight : 0

    Rectangle {
        id: box
        visible: card.form === "update"
        width: parent.width
        implicitHeight: column.implicitHeight + 24
        radius: 14
        color: Color.zibYellowSoft
        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            RowLayout {
                spacing: 8
                Symbol { symbol: "arrow.down.circle.fill"; tint: Color.zibNavy; size: 13 }
                ZibText {
                    objectName: "updateTitle"
                    text: card.hasUpdate ? "Zib " + card.info.version + " is ready" : ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Color.zibNavy
                }
            }
            ZibText {
                objectName: "updateLead"
                visible: card.stage === "idle"
                Layout.fillWidth: true
                text: card.hasUpdate && card.info.notarized === true
                      ? "Takes a few seconds. Zib reopens by itself."
                      : "Takes a few seconds. Zib reopens by itself. macOS may ask you to allow it again."
                font.pixelSize: 11
                color: Color.zibMuted
                wrapMode: Text.Wrap
            }
            ZibPrimary {
                objectName: "updateNow"
                visible: card.stage === "idle"
                text: "Update now"
                onClicked: Actions.install(card.updater)
            }
            RowLayout {
                objectName: "progress"
                visible: card.stage === "downloading" || card.stage === "installing"
                spacing: 8
                ZibDots { size: 5; animated: true }
                ZibText {
                    objectName: "progressText"
                    text: card.stage === "installing" ? "Installing, Zib reopens by itself" : "Downloading"
                    font.pixelSize: 11
                    color: Color.zibMuted
                }
            }
            ZibText {
                objectName: "failure"
                visible: card.stage === "failed"
                Layout.fillWidth: true
                text: card.updater ? card.updater.state.failure : ""
                font.pixelSize: 11
                color: Color.zibDanger
                wrapMode: Text.Wrap
            }
            RowLayout {
                visible: card.stage === "failed"
                spacing: 8
                ZibSecondary { objectName: "tryAgain"; compact: true; text: "Try again"; onClicked: Actions.install(card.updater) }
                ZibLink { objectName: "download"; text: "Download"; onClicked: Views.openSite("mac") }
            }
        }
    }
    RowLayout {
        id: noteRow
        visible: card.form === "note"
        width: parent.width
        spacing: 8
        ZibText {
            objectName: "noteText"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: card.note
            font.pixelSize: 11
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
        ZibLink {
            objectName: "hide"
            Layout.alignment: Qt.AlignTop
            Layout.rightMargin: 4
            hoverEnabled: true
            contentItem: Symbol { symbol: "xmark"; tint: Color.zibMuted; size: 10 }
            // Named with what it hides: a screen reader reads the button alone.
            Accessible.name: "Hide update note"
            C.ToolTip.text: "Hide update note"
            C.ToolTip.visible: hovered
            onClicked: Actions.hideNote(card.updater)
        }
    }
}
