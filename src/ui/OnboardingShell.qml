import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts
import Zib.Model

// The frame of every screen before the main window: the brand panel, a
// scrolling content column that follows the screen, and a footer.
Item {
    id: shell
    objectName: "onboardingShell"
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

            C.ScrollView {
                id: scroll
                anchors.fill: parent
                contentWidth: availableWidth
                C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded

                Item {
                    width: scroll.availableWidth
                    implicitHeight: stack.implicitHeight + 128
                    Loader {
                        id: stack
                        x: Math.max(56, (parent.width - width) / 2)
                        y: 64
                        width: Math.min(420, parent.width - 112)
                        readonly property Item currentItem: item
                        sourceComponent: content
                        // A new screen value replaces the content, never updates it in place.
                        onLoaded: {
                            item.opacity = Motion.off ? 1 : 0
                            item.x = Motion.off ? 0 : 60
                            if (Motion.off)
                                return
                            // Aimed here, not by binding: a binding to `item` may not have
                            // caught up yet, and the new screen would stay transparent.
                            slide.target = item
                            fade.target = item
                            enter.restart()
                        }
                        ParallelAnimation {
                            id: enter
                            NumberAnimation { id: slide; property: "x"; to: 0; duration: 550; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
                            NumberAnimation { id: fade; property: "opacity"; to: 1; duration: 550 }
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

    onScreenKeyChanged: {
        stack.active = false
        stack.active = true
    }

    Component {
        id: content
        Item {
            id: page
            readonly property int kind: shell.screen.kind
            readonly property string accountName: shell.screen.accountName
            width: stack.width
            implicitHeight: loader.implicitHeight
            Loader {
                id: loader
                width: parent.width
                sourceComponent: {
                    switch (page.kind) {
                    case ScreenKind.Kind.loading: return loadingRow
                    case ScreenKind.Kind.signIn: return signIn
                    case ScreenKind.Kind.paused: return paused
                    case ScreenKind.Kind.revoked: return revoked
                    case ScreenKind.Kind.offline: return offline
                    case ScreenKind.Kind.moveToApplications: return move
                    case ScreenKind.Kind.fullDiskAccess: return access
                    default: return null
                    }
                }
            }
            Component {
                id: paused
                PausedView { model: shell.model; accountName: page.accountName }
            }
            Component {
                id: access
                // A new answer reaches the page in place; its watch goes on.
                AccessView { model: shell.model; state: shell.screen.access }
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
    Component { id: signIn; SignInView { model: shell.model } }
    Component { id: revoked; RevokedView { model: shell.model } }
    Component { id: offline; OfflineView { model: shell.model } }
    Component { id: move; MoveView { model: shell.model } }
}
