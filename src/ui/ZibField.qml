import QtQuick
import Zib
import QtQuick.Layouts
import QtQuick.Templates as T

// A labelled single-line input on a rounded page-coloured box whose outline
// turns navy while the field has the keyboard focus.
ColumnLayout {
    id: field
    property string label
    property string text
    property bool secure: false
    property string placeholder
    readonly property bool focused: input.item ? input.item.activeFocus : false
    readonly property Item input: input.item

    spacing: 6
    Layout.fillWidth: true

    function focusInput() {
        if (input.item)
            input.item.forceActiveFocus()
    }

    ZibText {
        text: field.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Color.zibMuted
    }
    Rectangle {
        id: box
        Layout.fillWidth: true
        implicitHeight: 44
        radius: 12
        color: Color.zibPage
        border.color: field.focused ? Color.zibNavy : Color.zibLine
        border.width: field.focused ? 1.5 : 1
        // The focus outline eases in and out whatever the motion setting.
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

        // A plain field and a secure field are distinct inputs.
        Loader {
            id: input
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            sourceComponent: field.secure ? secureInput : plainInput
        }
    }

    Component {
        id: plainInput
        Input {}
    }
    Component {
        id: secureInput
        // Screen readers learn it masks from its echo mode. Marking it a
        // password field wipes its name, and Qt Quick marks it so itself once
        // a screen reader is on: take the mark back.
        Input {
            echoMode: TextInput.Password
            Accessible.onPasswordEditChanged: Accessible.passwordEdit = false
        }
    }

    component Input: T.TextField {
        text: field.text
        onTextEdited: field.text = text
        placeholderText: field.placeholder
        placeholderTextColor: Color.zibMuted
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 15
        color: Color.zibNavy
        selectByMouse: true
        background: null
        Accessible.name: field.label
        // The example only while the field is empty: filled, it would be read as a second value.
        Accessible.description: length === 0 ? field.placeholder : ""
        ZibText {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: parent.length === 0 && !parent.preeditText
            Accessible.ignored: true
            text: field.placeholder
            font.pixelSize: 15
            color: Color.zibMuted
        }
    }
}
