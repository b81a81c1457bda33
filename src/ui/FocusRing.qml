import QtQuick
import Zib

// The keyboard focus ring: an outline in the accent colour just outside a
// control, shown only while the control has focus from the keyboard (a
// click gives focus without a ring). Placed inside the control's background.
Rectangle {
    id: ring
    // The control whose focus it shows.
    required property Item control
    // Space between the control's edge and the ring.
    property real gap: 3
    // The control's own corner radius; the ring follows it outside.
    property real cornerRadius: 0

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -gap
    radius: cornerRadius > 0 ? cornerRadius + gap : 0
    color: "transparent"
    border.color: Color.zibBlue
    border.width: 2
    visible: control.visualFocus
    Accessible.ignored: true
}
