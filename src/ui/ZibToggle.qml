import QtQuick
import Zib
import QtQuick.Templates as T

// The on/off switch. `label` is only its accessible name; the screens draw
// their own text beside it. A click flips `isOn`; owners may set it too.
// A screen reader finds a check box, checked while on, whose Toggle and
// Press click it (see ControlStates).
T.AbstractButton {
    id: toggle
    property bool isOn: false
    property string label
    readonly property string accessibleValue: isOn ? "On" : "Off"

    implicitWidth: 46
    implicitHeight: 26
    padding: 0
    focusPolicy: Qt.StrongFocus
    onClicked: isOn = !isOn
    // Faded while it can't be used, as a disabled button is.
    opacity: enabled ? 1 : 0.45

    readonly property int reportedRole: Accessible.CheckBox
    Accessible.role: reportedRole
    Accessible.name: label
    Accessible.description: accessibleValue
    Accessible.checkable: true
    Accessible.checked: isOn

    background: Rectangle {
        radius: height / 2
        color: toggle.isOn ? Color.zibNavy : Color.zibLine
        FocusRing { control: toggle; cornerRadius: parent.radius }
        Behavior on color {
            enabled: !Motion.off
            ColorAnimation { duration: 300; easing.type: Easing.OutCubic }
        }
    }
    contentItem: Item {
        // The knob's shadow.
        SoftGlow {
            anchors.fill: knob
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            glowRadius: 2
            color: Qt.rgba(0, 0, 0, 0.15)
            cornerRadius: knob.radius + glowRadius
        }
        Rectangle {
            id: knob
            width: 20
            height: 20
            radius: 10
            y: 3
            x: toggle.isOn ? toggle.width - width - 3 : 3
            color: "white"
            Behavior on x {
                enabled: !Motion.off
                NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.9 }
            }
        }
    }
}
