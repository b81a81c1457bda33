import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts

// The agent page: a task for Zib to do in the user's apps, its progress and
// questions, how it ended, the steps it took, and what it never does.
ZibScrollView {
    id: page
    objectName: "screenAgentView"
    required property var agent

    readonly property var run: agent.run
    readonly property string status: run ? run.status : ""
    readonly property var pending: run ? run.pending : null
    readonly property bool showsSummary: run !== undefined && run !== null && !agent.busy
                                         && (run.summary !== "" || run.error !== "")
    readonly property var rules: [
        "Send, post, pay, book or delete without your OK.",
        "Touch apps it didn't open for the task, or quit any app.",
        "Use password, banking, Terminal or system apps, or LinkedIn and Instagram.",
        "Type into password, card or code fields.",
        "Take over your mouse or keyboard."
    ]
    // The sections on show, by name, with their rise index.
    readonly property var sections: [header, access, task, pendingCard, summaryCard, stepsSection, rulesSection]
        .filter(s => s.visible).map(s => ({ name: s.objectName, index: s.index }))

    // Keeps `trusted` fresh while the page can be seen, every 2 s; snapshots set it themselves.
    readonly property alias poll: trustPoll
    Timer {
        id: trustPoll
        interval: 2000
        repeat: true
        triggeredOnStart: true
        running: page.Seen.now && !Views.snapshots()
        onTriggered: page.agent.trusted = Views.accessibilityTrusted(false)
    }

    Item {
        width: page.availableWidth
        implicitHeight: column.implicitHeight + 64

        ColumnLayout {
            id: column
            x: 32
            y: 32
            width: Math.min(760, parent.width - 64)
            spacing: 24

            Rise {
                id: header
                objectName: "header"
                index: 0
                ColumnLayout {
                    spacing: 8
                    ZibText {
                        text: "Zib Agent"
                        font.pixelSize: 30
                        font.weight: Font.Medium
                        font.letterSpacing: -0.4
                        color: Color.zibNavy
                    }
                    ZibText {
                        Layout.fillWidth: true
                        text: "Say a task and Zib does it in your apps, in the background. It reads each window and clicks and types for you, so your mouse and keyboard stay yours. Anything that sends, posts or pays waits for your OK."
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        color: Color.zibMuted
                    }
                }
            }
            Rise {
                id: access
                objectName: "accessibility"
                index: 1
                visible: !page.agent.trusted
                ZibCard {
                    padding: 20
                    fill: Color.zibYellowSoft
                    SettingRow {
                        symbol: "hand.raised.fill"
                        title: "Let Zib use your apps"
                        hint: "Turn on Zib in Privacy & Security, Accessibility. Zib only reads and uses the apps it opens for a task, and never password, banking, Terminal or system apps."
                        ZibSecondary {
                            objectName: "turnOn"
                            compact: true
                            text: "Turn on"
                            onClicked: {
                                Views.accessibilityTrusted(true)
                                Views.openAccessibilitySettings()
                            }
                        }
                    }
                }
            }
            Rise {
                id: task
                objectName: "task"
                index: 1
                ZibCard {
                    padding: 20
                    fill: "white"
                    ColumnLayout {
                        spacing: 12
                        Layout.fillWidth: true
                        Eyebrow { text: "What should Zib do?" }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 96
                            radius: 12
                            color: Color.zibPage
                            border.color: Color.zibLine
                            border.width: 1
                            C.ScrollView {
                                anchors.fill: parent
                                anchors.margins: 8
                                C.TextArea {
                                    id: goal
                                    objectName: "goal"
                                    enabled: !page.agent.busy
                                    text: page.agent.goal
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 15
                                    color: Color.zibNavy
                                    padding: 0
                                    background: null
                                    onTextChanged: if (text !== page.agent.goal) page.agent.goal = text
                                    Accessible.name: "What should Zib do?"
                                }
                            }
                        }
                        ZibText {
                            Layout.fillWidth: true
                            text: "For example: Open Notes, find my notes from the Mira Solano call, save the key points to her in the CRM and remind me to call her Friday."
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Color.zibMuted
                        }
                        RowLayout {
                            spacing: 12
                            Layout.fillWidth: true
                            ZibSecondary {
                                objectName: "stop"
                                visible: page.agent.busy
                                text: "Stop"
                                onClicked: page.agent.stop()
                            }
                            ZibDots { visible: page.agent.busy; size: 5; animated: visible }
                            ZibText {
                                objectName: "runStatus"
                                visible: page.agent.busy
                                text: page.status === "waiting" ? "Waiting for your OK"
                                      : page.status === "asking" ? "Waiting for your answer" : "Working\u2026"
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: Color.zibMuted
                            }
                            ZibPrimary {
                                objectName: "doIt"
                                visible: !page.agent.busy
                                enabled: page.agent.trusted
                                text: "Do it"
                                onClicked: page.agent.start()
                            }
                            Item { Layout.fillWidth: true }
                        }
                        ZibText {
                            objectName: "note"
                            Layout.fillWidth: true
                            visible: page.agent.note !== ""
                            text: page.agent.note
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Color.zibDanger
                        }
                    }
                }
            }
            Rise {
                id: pendingCard
                objectName: "pending"
                index: 0
                visible: page.pending != null
                ZibCard {
                    padding: 20
                    fill: Color.zibYellowSoft
                    ColumnLayout {
                        id: pendingColumn
                        readonly property bool asks: page.pending != null && page.pending.kind === "ask"
                        spacing: 12
                        Layout.fillWidth: true
                        Eyebrow { objectName: "pendingTitle"; text: pendingColumn.asks ? "Zib has a question" : "Zib needs your OK" }
                        ZibText {
                            Layout.fillWidth: true
                            text: page.pending ? page.pending.text : ""
                            outside: true
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: Color.zibNavy
                        }
                        // The detail on a white box, padded 12 pt: as tall as its lines.
                        ZibText {
                            objectName: "detail"
                            visible: page.pending != null && page.pending.detail !== ""
                            Layout.fillWidth: true
                            padding: 12
                            text: page.pending ? page.pending.detail : ""
                            outside: true
                            font.pixelSize: 14
                            Rectangle {
                                z: -1
                                anchors.fill: parent
                                radius: 12
                                color: "white"
                            }
                        }
                        C.TextField {
                            objectName: "answer"
                            visible: pendingColumn.asks
                            Layout.fillWidth: true
                            placeholderText: "Your answer"
                            Accessible.name: placeholderText
                            font.pixelSize: 14
                            text: page.agent.answer
                            onTextChanged: if (text !== page.agent.answer) page.agent.answer = text
                        }
                        ZibPrimary {
                            objectName: "sendAnswer"
                            visible: pendingColumn.asks
                            text: "Answer"
                            onClicked: page.agent.sendAnswer()
                        }
                        RowLayout {
                            visible: !pendingColumn.asks
                            spacing: 12
                            ZibPrimary { objectName: "approve"; text: "Approve"; onClicked: page.agent.approve() }
                            ZibSecondary { objectName: "skip"; text: "Skip"; onClicked: page.agent.skip() }
                        }
                    }
                }
            }
            Rise {
                id: summaryCard
                objectName: "summary"
                index: 0
                visible: page.showsSummary
                ZibCard {
                    padding: 20
                    fill: "white"
                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Eyebrow {
                            objectName: "summaryTitle"
                            text: page.status === "done" ? "Done" : page.status === "stopped" ? "Stopped" : "Stopped with a problem"
                        }
                        ZibText {
                            objectName: "summaryText"
                            readonly property bool failed: page.run ? page.run.error !== "" : false
                            Layout.fillWidth: true
                            text: page.run ? (failed ? page.run.error : page.run.summary) : ""
                            outside: true
                            font.pixelSize: 15
                            color: failed ? Color.zibDanger : Color.zibNavy
                        }
                    }
                }
            }
            Rise {
                id: stepsSection
                objectName: "steps"
                index: 2
                visible: page.run != null && page.run.steps.length > 0
                SettingsSection {
                    title: "Steps"
                    Repeater {
                        model: page.run ? page.run.steps : []
                        delegate: RowLayout {
                            required property var modelData
                            spacing: 12
                            Layout.fillWidth: true
                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                symbol: modelData.ok ? "checkmark.circle.fill" : "xmark.circle.fill"
                                tint: modelData.ok ? Color.zibBlue : Color.zibDanger
                                size: 15
                            }
                            ColumnLayout {
                                spacing: 4
                                Layout.fillWidth: true
                                ZibText { Layout.fillWidth: true; text: modelData.say; outside: true; font.pixelSize: 14; font.weight: Font.DemiBold; color: Color.zibNavy }
                                ZibText { Layout.fillWidth: true; text: modelData.result; outside: true; font.pixelSize: 12; color: Color.zibMuted }
                            }
                        }
                    }
                }
            }
            Rise {
                id: rulesSection
                objectName: "rules"
                index: 3
                SettingsSection {
                    title: "What Zib won't do"
                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Repeater {
                            model: page.rules
                            delegate: RowLayout {
                                required property string modelData
                                spacing: 8
                                Layout.fillWidth: true
                                Symbol { Layout.alignment: Qt.AlignTop; symbol: "lock.fill"; tint: Color.zibMuted; size: 12 }
                                ZibText { Layout.fillWidth: true; text: modelData; wrapMode: Text.Wrap; font.pixelSize: 13; color: Color.zibNavy }
                            }
                        }
                    }
                }
            }
        }
    }
}
