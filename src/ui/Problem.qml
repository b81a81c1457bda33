import QtQuick
import Zib
import QtQuick.Layouts

// The application's current error and notice sentences, error first.
ColumnLayout {
    id: problem
    required property var model
    readonly property bool showsError: (model.error || "") !== ""
    readonly property bool showsNotice: (model.notice || "") !== ""

    spacing: 6
    visible: showsError || showsNotice

    RowLayout {
        visible: problem.showsError
        spacing: 6
        Layout.fillWidth: true
        Symbol { symbol: "exclamationmark.circle.fill"; tint: Color.zibDanger; size: 14; Layout.alignment: Qt.AlignTop }
        ZibText {
            objectName: "errorText"
            Layout.fillWidth: true
            text: problem.model.error || ""
            outside: true
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13
            color: Color.zibDanger
        }
    }
    RowLayout {
        visible: problem.showsNotice
        spacing: 6
        Layout.fillWidth: true
        Symbol { symbol: "checkmark.circle.fill"; tint: Color.zibBlue; size: 14; Layout.alignment: Qt.AlignTop }
        ZibText {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: problem.model.notice || ""
            outside: true
            font.pixelSize: 13
            color: Color.zibBlue
        }
    }
}
