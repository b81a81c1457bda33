import QtQuick
import Zib
import QtQuick.Layouts

// The second step: grant Full Disk Access, or set up Messages first. While
// shown, it watches for the grant by itself.
ColumnLayout {
    id: page
    objectName: "accessView"
    required property var model
    // The screen's answer: 0 readable, 1 needs Full Disk Access, 2 no Messages.
    property int state: 1
    readonly property bool noMessages: state === 2
    readonly property alias poll: poll

    spacing: 24
    Layout.fillWidth: true

    AccessPoll { id: poll; model: page.model }

    StatusBadge {
        symbol: page.noMessages ? "message.fill" : "lock.open.fill"
        tint: page.noMessages ? Color.zibSky : Color.zibYellowSoft
    }
    StepHeader {
        eyebrow: "Step 2 of 2"
        title: page.noMessages ? "Messages isn't set up here" : "Let Zib read your texts"
        lead: page.noMessages
              ? "Sign in to Messages on this Mac with the Apple ID on your iPhone and turn on Messages in iCloud. Then come back."
              : "Zib learns how you write from texts you sent, and finds who went quiet. Nothing leaves this Mac until you say so."
    }
    RowLayout {
        visible: page.noMessages
        spacing: 12
        ZibPrimary { objectName: "openMessages"; large: true; text: "Open Messages"; onClicked: Actions.openMessages() }
        ZibSecondary { objectName: "checkAgain"; text: "Check again"; onClicked: page.model.checkMessages() }
    }

    Rectangle {
        visible: !page.noMessages
        Layout.fillWidth: true
        implicitHeight: steps.implicitHeight + 36
        radius: 18
        color: Color.zibPage
        ColumnLayout {
            id: steps
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 0
            Repeater {
                model: [
                    "Click Open Settings. It opens Privacy & Security, on Full Disk Access.",
                    "Click Show Zib in Finder and drag Zib into that list, or click + and pick Zib.",
                    "Turn on the switch next to Zib. Your Mac asks for your password.",
                    "If macOS asks to quit and reopen Zib, say yes."
                ]
                delegate: NumberedStep {
                    required property string modelData
                    required property int index
                    n: index + 1
                    text: modelData
                    last: index === 3
                }
            }
        }
    }
    RowLayout {
        visible: !page.noMessages
        spacing: 10
        Layout.fillWidth: true
        Symbol { symbol: "arrow.triangle.2.circlepath"; tint: Color.zibMuted; size: 13; Layout.alignment: Qt.AlignTop; Layout.topMargin: 2 }
        ZibText {
            Layout.fillWidth: true
            text: "Zib already in the list and switched on, but this screen won't move? That happens after an update. Select Zib, click the minus button to remove it, then add it again."
            font.pixelSize: 12
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
    }
    RowLayout {
        visible: !page.noMessages
        spacing: 12
        ZibPrimary { objectName: "openSettings"; large: true; text: "Open Settings"; onClicked: page.model.openFullDiskAccessSettings() }
        ZibSecondary { objectName: "showInFinder"; text: "Show Zib in Finder"; onClicked: page.model.showAppInFinder() }
    }
    RowLayout {
        visible: !page.noMessages
        spacing: 10
        Layout.fillWidth: true
        ZibDots { size: 5; animated: true }
        ZibText {
            Layout.fillWidth: true
            text: "Waiting for access. This moves on by itself."
            font.pixelSize: 12
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
        ZibLink { objectName: "restart"; text: "Already on? Restart Zib"; onClicked: page.model.restart() }
    }
    // A restart that did not come about says so here.
    Problem { model: page.model; Layout.fillWidth: true }

    component NumberedStep: RowLayout {
        id: step
        property int n
        property string text
        property bool last: false
        spacing: 12
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 0
            Layout.fillHeight: true
            Rectangle {
                width: 24
                height: 24
                radius: 12
                color: Color.zibYellow
                ZibText {
                    anchors.centerIn: parent
                    text: step.n
                    font.pixelSize: 12
                    font.bold: true
                    color: Color.zibNavy
                }
            }
            Rectangle {
                visible: !step.last
                Layout.preferredWidth: 2
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignHCenter
                color: Color.zibLine
            }
        }
        ZibText {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.bottomMargin: step.last ? 0 : 14
            text: step.text
            font.pixelSize: 14
            color: Color.zibNavy
            wrapMode: Text.Wrap
        }
    }
}
