import QtQuick
import Zib
import QtQuick.Layouts

// Links this Mac for sending until the full connect sheet arrives: the
// number or address Messages sends from, then connect.
PendingPage {
    id: page
    required property var model
    property string handle: model.ownHandle
    signal done

    title: "Connect this Mac"

    function submit() {
        if (!model.busy && handle.trim() !== "")
            model.startConnectLine(handle)
    }

    Connections {
        target: page.model
        function onHasLineChanged() {
            if (page.model.hasLine)
                page.done()
        }
    }

    ZibField {
        objectName: "handle"
        label: "Phone number or Apple ID"
        placeholder: "+1 555 201 0009"
        text: page.handle
        onTextChanged: page.handle = text
        onAccepted: page.submit()
    }
    RowLayout {
        spacing: 14
        ZibPrimary {
            objectName: "connect"
            text: "Connect"
            enabled: !page.model.busy
            onClicked: page.submit()
        }
        ZibSecondary { text: "Cancel"; onClicked: page.done() }
        ZibDots { visible: page.model.busy; size: 8 }
    }
    Problem { model: page.model; Layout.fillWidth: true }
}
