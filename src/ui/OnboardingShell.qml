import QtQuick
import Zib
import QtQuick.Controls
import QtQuick.Layouts
import Zib.Model

// The frame of every screen before the main window: the brand panel, a
// scrolling content column that follows the screen, and a footer.
Item {
    id: shell
    required property var model
    readonly property var screen: model.screen
    // The whole screen value: another payload is another screen.
    readonly property string screenKey: screen.kind + "|" + screen.accountName
    readonly property Item page: stack.currentItem
    readonly property int pageKind: page ? page.kind : -1

    RowLayout {
        anchors.fill: parent
        spacing: 0

        BrandPanel {
            Layout.preferredWidth: 460
            Layout.fillHeight: true
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"

            ScrollView {
                id: scroll
                anchors.fill: parent
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                Item {
                    width: scroll.availableWidth
                    implicitHeight: stack.implicitHeight + 128
                    StackView {
                        id: stack
                        x: Math.max(56, (parent.width - width) / 2)
                        y: 64
                        width: Math.min(420, parent.width - 112)
                        implicitHeight: currentItem ? currentItem.implicitHeight : 0
                        height: implicitHeight
                        clip: false
                        readonly property int duration: Motion.off ? 0 : 550
                        replaceEnter: Transition {
                            ParallelAnimation {
                                NumberAnimation { property: "x"; from: 60; to: 0; duration: stack.duration; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
                                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.duration }
                            }
                        }
                        replaceExit: Transition {
                            ParallelAnimation {
                                NumberAnimation { property: "x"; from: 0; to: 60; duration: stack.duration }
                                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.duration }
                            }
                        }
                    }
                }
            }
            // The footer sits on the bottom edge, over the scroll view.
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.bottomMargin: 14
                height: 20
                Text {
                    objectName: "footerEmail"
                    visible: shell.model.signedIn
                    text: shell.model.email
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Color.zibMuted
                }
                ZibLink {
                    objectName: "footerSignOut"
                    visible: shell.model.signedIn
                    text: "Sign out"
                    onClicked: shell.model.startSignOut()
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: "Version " + Views.version
                    font.pixelSize: 11
                    color: Color.zibMuted
                }
            }
        }
    }

    function show() {
        const item = content.createObject(null, { kind: screen.kind, accountName: screen.accountName })
        if (stack.depth === 0)
            stack.push(item, {}, StackView.Immediate)
        else
            stack.replace(item, {}, Motion.off ? StackView.Immediate : StackView.Transition)
    }
    onScreenKeyChanged: show()
    Component.onCompleted: show()

    Component {
        id: content
        Item {
            id: page
            property int kind
            property string accountName
            width: stack.width
            implicitHeight: loader.implicitHeight
            StackView.onRemoved: destroy()
            Loader {
                id: loader
                width: parent.width
                sourceComponent: {
                    switch (page.kind) {
                    case ScreenKind.loading: return loadingRow
                    case ScreenKind.signIn: return signIn
                    case ScreenKind.paused: return paused
                    case ScreenKind.revoked: return revoked
                    case ScreenKind.offline: return offline
                    case ScreenKind.moveToApplications: return move
                    case ScreenKind.fullDiskAccess: return access
                    default: return null
                    }
                }
            }
            Component {
                id: paused
                PendingPage { title: "Your seat is paused"; Eyebrow { text: page.accountName } }
            }
        }
    }

    Component {
        id: loadingRow
        ColumnLayout {
            spacing: 14
            ZibDots { size: 10; animated: true; Layout.alignment: Qt.AlignHCenter; Layout.topMargin: 220 }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Opening Zib"
                font.pixelSize: 13
                color: Color.zibMuted
            }
        }
    }
    Component { id: signIn; SignInStandIn { model: shell.model } }
    Component { id: revoked; PendingPage { title: "Your seat was removed" } }
    Component { id: offline; PendingPage { title: "Zib is offline" } }
    Component { id: move; PendingPage { title: "Move Zib to Applications" } }
    Component { id: access; PendingPage { title: "Full Disk Access" } }
}
