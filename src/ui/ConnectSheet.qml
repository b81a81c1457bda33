import QtQuick
import Zib
import QtQuick.Layouts
import QtQuick.Controls as C

// Turns on sending: the handle Messages sends from, the user's consent, and
// the link of this Mac as the account's sending line.
Rectangle {
    id: sheet
    objectName: "connectForm"
    required property var model
    property string handle
    property bool agreed: false
    readonly property bool canConnect: agreed && Actions.trimmedGraphemes(handle) >= 5
    // The sheet is finished: connected, or cancelled.
    signal done

    implicitWidth: 500
    implicitHeight: column.implicitHeight + 60
    color: "white"
    // The sheet's own corners: it draws over its presenter's rounded background.
    radius: 20

    // Return in the field or on the consent box answers "Turn on sending";
    // the other controls answer it themselves (see Keyboard.h).
    Keys.onReturnPressed: connect()
    Keys.onEnterPressed: connect()

    // Each showing starts from the stored line's handle, else the one Messages
    // uses most, with the focus in the field and without sentences left by
    // another screen.
    function prefill() {
        handle = model.hasLine ? model.lineHandle : model.ownHandle
        Actions.clearMessages(model)
        handleField.focusInput()
    }
    // Messages is read off the main thread: a handle found after the sheet
    // opened still fills the field, unless the user has begun typing.
    Connections {
        target: sheet.model
        function onOwnHandleChanged() {
            if (sheet.visible && !sheet.model.hasLine && sheet.handle === "")
                sheet.handle = sheet.model.ownHandle
        }
    }
    function connect() {
        if (model.busy || !canConnect)
            return
        Actions.connectLine(model, handle, sheet, ok => {
            if (ok)
                sheet.done()
        })
    }
    // Also while the link is on its way: the user's word wins over its answer.
    function cancel() {
        Actions.cancelConnect(model)
        Actions.clearError(model)
        done()
    }

    ColumnLayout {
        id: column
        x: 30
        y: 30
        width: parent.width - 60
        spacing: 20

        RowLayout {
            spacing: 12
            StatusBadge { symbol: "paperplane.fill"; tint: Color.zibYellowSoft }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                ZibText { text: "Send from your number"; font.pixelSize: 22; font.weight: Font.Medium; color: Color.zibNavy }
                ZibText {
                    Layout.fillWidth: true
                    text: "Texts go out blue, as you, through Messages on this Mac."
                    font.pixelSize: 13
                    color: Color.zibMuted
                    wrapMode: Text.Wrap
                }
            }
        }
        ZibField {
            id: handleField
            objectName: "handle"
            label: "Your number or Apple ID email"
            placeholder: "+1 555 201 0001"
            text: sheet.handle
            onTextChanged: sheet.handle = text
        }
        ZibText {
            Layout.fillWidth: true
            Layout.topMargin: -12
            text: "We filled in the one Messages uses most on this Mac. Change it if that's wrong."
            font.pixelSize: 12
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
        C.CheckBox {
            id: consent
            objectName: "consent"
            Layout.fillWidth: true
            padding: 14
            checked: sheet.agreed
            onToggled: sheet.agreed = checked
            text: "Zib may send texts from my number on this Mac, only to people who texted me first. Zib keeps only texts with people in my Zib contacts. I can turn this off any time."
            // Named by its text, as the design system's own controls are.
            Accessible.role: Accessible.CheckBox
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: checked
            background: Rectangle {
                radius: 14
                color: Color.zibPage
                FocusRing { control: consent; cornerRadius: parent.radius }
            }
            indicator: Rectangle {
                x: consent.leftPadding
                y: consent.topPadding + 1
                width: 18
                height: 18
                radius: 5
                color: consent.checked ? Color.zibNavy : "white"
                border.color: consent.checked ? Color.zibNavy : Color.zibLine
                Symbol {
                    anchors.centerIn: parent
                    visible: consent.checked
                    symbol: "checkmark"
                    tint: Qt.rgba(1, 1, 1, 1)
                    size: 12
                }
            }
            contentItem: Text {
                textFormat: Text.PlainText
                leftPadding: 28
                text: consent.text
                font.pixelSize: 13
                color: Color.zibNavy
                wrapMode: Text.Wrap
            }
        }
        Problem { model: sheet.model; Layout.fillWidth: true }
        RowLayout {
            Layout.fillWidth: true
            ZibSecondary { objectName: "cancel"; text: "Cancel"; onClicked: sheet.cancel() }
            Item { Layout.fillWidth: true }
            ZibDots { objectName: "busyDots"; visible: sheet.model.busy; size: 7; animated: true }
            ZibPrimary {
                objectName: "turnOn"
                visible: !sheet.model.busy
                text: "Turn on sending"
                enabled: sheet.canConnect
                onClicked: sheet.connect()
            }
        }
    }
}
