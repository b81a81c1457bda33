import QtQuick
import Zib
import QtQuick.Layouts

// Everything Zib can do on this Mac, each turned on here one by one.
ZibScrollView {
    id: page
    objectName: "settingsView"
    required property var model
    readonly property var reveal: model.reveal
    property bool confirmOff: false
    // Read again on every change of the model's login flag.
    readonly property bool loginWaits: model.opensAtLogin, Actions.loginAwaitsApproval()
    readonly property int automation: model.automationKind // unknown, allowed, denied, failed
    readonly property string automationHint: Actions.automationHint(automation, model.automationText)
    readonly property string voiceHint: Actions.voiceHint(model.kept, model.scanSent, model.scanSamples)
    readonly property string sendHint: Actions.sendHint(model.hasLine, model.relayProblem, model.lineHandle, model.relayLastCheck)
    readonly property bool taught: model.kept !== undefined && model.kept !== null
    readonly property string teachControl: model.busy && !taught ? "dots" : !taught ? "teach" : "again"
    readonly property alias sendToggle: sendToggle
    readonly property alias loginToggle: loginToggle
    readonly property alias confirmation: confirmation

    // Each time the page comes on screen it refreshes the checklist.
    onVisibleChanged: if (visible) refresh(); else confirmOff = false
    Component.onCompleted: if (visible) refresh()
    function refresh() {
        if (!Actions.snapshots())
            Actions.refreshChecklist(model)
    }

    Item {
        width: page.availableWidth
        implicitHeight: stack.implicitHeight + 80

        ColumnLayout {
            id: stack
            y: 40
            width: Math.min(680, parent.width - 96)
            x: Math.max(48, (parent.width - width) / 2)
            spacing: 28

            Rise {
                index: 0
                ColumnLayout {
                    spacing: 8
                    ZibText { text: "Settings"; font.pixelSize: 30; font.weight: Font.Medium; font.letterSpacing: -0.4; color: Color.zibNavy }
                    ZibText {
                        Layout.fillWidth: true
                        text: "Everything Zib can do on this Mac. Each one is off until you turn it on."
                        font.pixelSize: 15
                        color: Color.zibMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
            Rise { index: 1; SetupProgress { model: page.model } }
            Rise {
                index: 2
                SettingsSection {
                    title: "Permissions"
                    SettingRow {
                        symbol: "lock.open.fill"
                        title: "Read your texts"
                        hint: "Full Disk Access is on. Zib reads Messages here, read only."
                        done: true
                    }
                    SettingRow {
                        objectName: "messagesRow"
                        symbol: "message.fill"
                        title: "Use Messages"
                        hint: page.automationHint
                        done: page.automation === 1
                        ZibSecondary {
                            objectName: "automationButton"
                            visible: page.automation !== 1
                            compact: true
                            text: page.automation === 2 ? "Open Settings" : "Allow"
                            onClicked: page.automation === 2 ? page.model.openAutomationSettings() : Actions.allowMessages(page.model)
                        }
                    }
                    SettingRow {
                        symbol: "person.crop.circle.fill"
                        title: "Names from Contacts"
                        hint: "So Bring back shows names, not numbers. Names stay on this Mac."
                        done: page.reveal.namesAllowed
                        ZibSecondary {
                            objectName: "namesButton"
                            visible: !page.reveal.namesAllowed
                            compact: true
                            text: "Allow"
                            onClicked: Actions.showNames(page.model)
                        }
                    }
                    SettingRow {
                        symbol: "bell.badge.fill"
                        title: "Alerts"
                        hint: "Zib tells you when someone writes back or sending needs you."
                        done: page.model.notificationsOn
                        ZibSecondary {
                            objectName: "alertsButton"
                            visible: !page.model.notificationsOn
                            compact: true
                            text: "Turn on"
                            onClicked: Actions.askNotifications(page.model)
                        }
                    }
                }
            }
            Rise {
                index: 3
                SettingsSection {
                    title: "Your voice"
                    SettingRow {
                        symbol: "waveform"
                        title: "Teach Zib how you write"
                        hint: page.voiceHint
                        done: page.taught
                        ZibDots { objectName: "teachDots"; visible: page.teachControl === "dots"; size: 5; animated: true }
                        ZibPrimary {
                            objectName: "teach"
                            visible: page.teachControl === "teach"
                            text: "Teach Zib"
                            enabled: (page.model.scanSamples || 0) > 0
                            onClicked: Actions.teach(page.model)
                        }
                        ZibSecondary {
                            objectName: "teachAgain"
                            visible: page.teachControl === "again"
                            compact: true
                            text: "Send newest again"
                            onClicked: Actions.teach(page.model)
                        }
                    }
                }
            }
            Rise {
                index: 4
                SettingsSection {
                    title: "Sending"
                    RowLayout {
                        spacing: 14
                        Layout.fillWidth: true
                        RowIcon {
                            Layout.alignment: Qt.AlignTop
                            symbol: "paperplane.fill"
                            done: page.model.hasLine && page.model.relayProblem === ""
                        }
                        ColumnLayout {
                            spacing: 3
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            ZibText { text: "Send from this Mac"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Color.zibNavy }
                            ZibText {
                                objectName: "sendHint"
                                Layout.fillWidth: true
                                text: page.sendHint
                                font.pixelSize: 13
                                color: page.model.relayProblem !== "" ? Color.zibDanger : Color.zibMuted
                                wrapMode: Text.Wrap
                            }
                        }
                        Item { Layout.minimumWidth: 12 }
                        ZibToggle {
                            id: sendToggle
                            objectName: "sendToggle"
                            Layout.alignment: Qt.AlignTop
                            label: "Send from this Mac"
                            enabled: !page.model.busy
                            isOn: page.model.hasLine
                            // The switch follows the stored line, never the click.
                            onClicked: {
                                if (page.model.hasLine)
                                    page.confirmOff = true
                                else
                                    page.model.connecting = true
                                Qt.callLater(() => sendToggle.isOn = Qt.binding(() => page.model.hasLine))
                            }
                        }
                    }
                    SettingRow {
                        symbol: "power"
                        title: "Open Zib when this Mac starts"
                        hint: page.loginWaits ? "Waiting for your OK in System Settings, Login Items." : "So sending picks up again after a restart."
                        done: page.model.opensAtLogin && !page.loginWaits
                        ZibToggle {
                            id: loginToggle
                            objectName: "loginToggle"
                            label: "Open at login"
                            isOn: page.model.opensAtLogin
                            onClicked: {
                                page.model.setOpensAtLogin(!page.model.opensAtLogin)
                                Qt.callLater(() => loginToggle.isOn = Qt.binding(() => page.model.opensAtLogin))
                            }
                        }
                    }
                }
            }
            Rise {
                index: 5
                SettingsSection {
                    title: "Account"
                    RowLayout {
                        spacing: 14
                        Layout.fillWidth: true
                        Avatar { objectName: "avatar"; initials: Actions.initialsOf(page.model.accountName); size: 44; index: 0 }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            // Filling the row's width puts Sign out at its trailing edge.
                            ZibText {
                                objectName: "accountName"
                                Layout.fillWidth: true
                                text: page.model.accountName !== "" ? page.model.accountName : "Your account"
                                outside: true
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Color.zibNavy
                            }
                            ZibText { objectName: "email"; Layout.fillWidth: true; text: page.model.email; outside: true; font.pixelSize: 13; color: Color.zibMuted }
                        }
                        ZibSecondary { objectName: "signOut"; compact: true; text: "Sign out"; onClicked: page.model.startSignOut() }
                    }
                    ZibText {
                        Layout.fillWidth: true
                        text: "Signing out stops sending from this Mac at once and clears what Zib kept here. Your texts stay in your CRM."
                        font.pixelSize: 12
                        color: Color.zibMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
            Problem { model: page.model; Layout.fillWidth: true }
        }
    }

    ZibSheet {
        id: confirmation
        objectName: "stopSending"
        title: "Stop sending from this Mac?"
        width: 380
        padding: 24
        visible: page.confirmOff
        // It starts on the safe answer.
        onOpened: keepSending.forceActiveFocus(Qt.TabFocusReason)
        onClosed: page.confirmOff = false
        background: Rectangle { radius: 16; color: "white"; border.color: Color.zibLine }
        contentItem: ColumnLayout {
            spacing: 14
            ZibText { text: confirmation.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: Color.zibNavy }
            ZibText {
                Layout.fillWidth: true
                text: "Zib stops sending from your number on this Mac. Turn it back on any time."
                font.pixelSize: 13
                color: Color.zibMuted
                wrapMode: Text.Wrap
            }
            RowLayout {
                spacing: 10
                Item { Layout.fillWidth: true }
                ZibSecondary { id: keepSending; objectName: "keepSending"; compact: true; text: "Keep sending"; onClicked: confirmation.close() }
                ZibSecondary {
                    objectName: "confirmStop"
                    compact: true
                    text: "Stop sending"
                    ink: Color.zibDanger
                    onClicked: {
                        Actions.disconnectLine(page.model)
                        confirmation.close()
                    }
                }
            }
        }
    }
}
