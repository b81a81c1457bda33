import QtQuick
import Zib
import QtQuick.Layouts

// One settings row: status icon, title with hint, and a trailing control.
RowLayout {
    id: row
    property string symbol
    property string title
    property string hint
    property bool done: false
    default property alias action: trailing.data

    spacing: 14
    Layout.fillWidth: true

    RowIcon {
        symbol: row.symbol
        done: row.done
    }
    ColumnLayout {
        spacing: 3
        Layout.fillWidth: true
        ZibText {
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Color.zibNavy
        }
        ZibText {
            Layout.fillWidth: true
            text: row.hint
            font.pixelSize: 13
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
    }
    Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }
    RowLayout {
        id: trailing
        spacing: 8
    }
}
