import QtQuick
import Zib
import QtQuick.Layouts

// A page whose screen is still to come: its title, and whatever the caller adds.
ColumnLayout {
    id: page
    property string title
    default property alias extra: more.data

    spacing: 24
    Layout.fillWidth: true

    StepHeader {
        title: page.title
        lead: ""
    }
    ColumnLayout {
        id: more
        spacing: 16
        Layout.fillWidth: true
    }
}
