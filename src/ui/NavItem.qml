import QtQuick
import Zib
import QtQuick.Layouts
import QtQuick.Templates as T

// One sidebar entry: selects its page; may carry a count badge or a dot.
T.AbstractButton {
    id: item
    required property var model
    property int tab
    property string title
    property string symbol
    property int badge: 0
    property bool dot: false
    property bool hover: hovered
    readonly property bool selected: model.tab === tab
    readonly property string badgeText: badge > 0 ? Views.badgeText(badge) : ""

    hoverEnabled: true
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    Layout.fillWidth: true
    onClicked: model.tab = tab
    // A screen reader finds a page tab (see ControlStates) that says what
    // the entry shows beside its title: the count, and the setup dot.
    readonly property int reportedRole: Accessible.PageTab
    Accessible.role: reportedRole
    Accessible.name: title
    Accessible.description: [badgeText, dot ? "Setup unfinished" : ""].filter(part => part !== "").join(", ")
    Accessible.selected: selected

    background: Rectangle {
        radius: height / 2
        color: item.selected ? Color.zibYellow : item.hover ? "white" : "transparent"
        // The hover fade is gentle enough to keep when motion is off.
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        // Inside the capsule: the entries sit close together.
        FocusRing { control: item; gap: 0; cornerRadius: parent.radius }
    }
    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Symbol { anchors.centerIn: parent; symbol: item.symbol; size: 15 }
        }
        Text {
            textFormat: Text.PlainText
            text: item.title
            font.pixelSize: 14
            font.weight: item.selected ? Font.DemiBold : Font.Medium
            color: Color.zibNavy
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            visible: item.badgeText !== ""
            implicitWidth: badgeLabel.implicitWidth + 14
            implicitHeight: badgeLabel.implicitHeight + 4
            radius: height / 2
            color: item.selected ? Qt.rgba(1, 1, 1, 0.7) : Color.zibYellowSoft
            Text {
                textFormat: Text.PlainText
                id: badgeLabel
                anchors.centerIn: parent
                text: item.badgeText
                font.pixelSize: 11
                font.bold: true
                color: Color.zibNavy
            }
        }
        Rectangle {
            visible: item.dot
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: Color.zibRed
        }
    }
}
