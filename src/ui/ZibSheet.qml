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
}
