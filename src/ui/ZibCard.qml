import QtQuick
import Zib
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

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

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 20
        color: card.fill
        layer.enabled: true
        layer.effect: DropShadow {
            transparentBorder: true
            color: Qt.rgba(11 / 255, 27 / 255, 63 / 255, 0.05)
            radius: 12
            samples: 25
            verticalOffset: 4
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: "transparent"
        border.color: Color.zibLine
        border.width: 1
    }
    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
