import QtQuick
import Zib
import QtQuick.Layouts

// A card: the content padded on a rounded, outlined fill with a soft shadow,
// as wide as it is offered.
Item {
    id: card
    property real padding: 0
    property color fill: "white"
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    Layout.fillWidth: true

    CardFace {
        anchors.fill: parent
        fill: card.fill
    }
    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
