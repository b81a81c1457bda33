import QtQuick
import QtQuick.Controls as C

// A modal sheet over the window. It holds the keyboard while it shows
// (focus goes in, Tab stays in), only Escape or its own buttons close it, so
// a stray click outside loses nothing typed, and screen readers announce it
// as a dialog named by its title.
C.Popup {
    id: sheet
    property string title

    parent: C.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: C.Popup.CloseOnEscape
    // The popup's own item is the dialog a screen reader finds.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)

    // Closing gives the focus back to the control that had it (the one that
    // opened the sheet), with its ring when it had one.
    property Item opener: null
    property bool openerRing: false
    onAboutToShow: {
        opener = parent ? parent.Window.activeFocusItem : null
        openerRing = opener !== null && opener.visualFocus === true
    }
    onClosed: {
        if (opener && opener.visible && opener.enabled)
            opener.forceActiveFocus(openerRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
        opener = null
    }
}
