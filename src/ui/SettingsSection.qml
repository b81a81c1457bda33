import QtQuick
import Zib
import QtQuick.Layouts

// A titled group of rows: a caption above a white card.
ColumnLayout {
    id: section
    property string title
    default property alias content: rows.data

    spacing: 10
    Layout.fillWidth: true

    Eyebrow { text: section.title }
    ZibCard {
        padding: 18
        fill: "white"
        ColumnLayout {
            id: rows
            spacing: 18
            Layout.fillWidth: true
        }
    }
}
