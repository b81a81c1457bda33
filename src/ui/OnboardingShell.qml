import QtQuick
import Zib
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
    readonly property int pageKind: page ? page.kind : -1
    // Builds no page while set; the current screen's page comes when it clears.
    property bool held: false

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

            ZibScrollView {
                id: scroll
                objectName: "onboardingScroll"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                // The footer keeps its own strip: nothing of the page lies under it.
                anchors.bottom: footer.top

                Item {
                    width: scroll.availableWidth
                    implicitHeight: (shell.page ? shell.page.implicitHeight : 0) + 128
                    Item {
                        id: stack
                        x: Math.max(56, (parent.width - width) / 2)
                        y: 64
                        width: Math.min(420, parent.width - 112)
                    }
                }
            }
            Item {
                id: footer
                objectName: "footer"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                implicitHeight: footerRow.implicitHeight + 28
                RowLayout {
                    id: footerRow
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    anchors.topMargin: 14
                    anchors.bottomMargin: 14
                    ZibText {
                        objectName: "footerEmail"
                        visible: shell.model.signedIn
                        text: shell.model.email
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
                    ZibText {
                        text: "Version " + Views.version
                        font.pixelSize: 11
                        color: Color.zibMuted
                    }
                }
            }
        }
    }

    // A new screen value replaces the content, never updates it in place:
    // the new page comes in from the trailing side while the old one leaves
    // to it, both fading.
    property Item page: null
    function showScreen() {
        if (held || (page && page.key === screenKey))
            return
        const old = page
        page = content.createObject(stack, { key: screenKey, kind: screen.kind, accountName: screen.accountName })
        if (old)
            old.leave()
        page.enter()
    }
    onScreenKeyChanged: showScreen()
    onHeldChanged: showScreen()
    Component.onCompleted: showScreen()

    Component {
        id: content
        Item {
            id: page
            property string key
            property int kind
            property string accountName
            property bool leaving: false
            width: stack.width
            implicitHeight: loader.implicitHeight

            function enter() {
                if (Motion.off)
                    return
                x = 60
                opacity = 0
                entering.start()
            }
            // Gone from the tree at once when motion is off, else after its exit.
            function leave() {
                leaving = true
                enabled = false
                if (Motion.off) {
                    visible = false
                    destroy()
                } else
                    exiting.start()
            }
            ParallelAnimation {
                id: entering
                NumberAnimation { target: page; property: "x"; to: 0; duration: 550; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
                NumberAnimation { target: page; property: "opacity"; to: 1; duration: 550 }
            }
            SequentialAnimation {
                id: exiting
                ParallelAnimation {
                    NumberAnimation { target: page; property: "x"; to: 60; duration: 550; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: page; property: "opacity"; to: 0; duration: 550 }
                }
                ScriptAction { script: page.destroy() }
            }
            // Each screen is named by its file and compiled when first shown.
            Loader {
                id: loader
                width: parent.width
                Component.onCompleted: {
                    switch (page.kind) {
                    case ScreenKind.Kind.loading: sourceComponent = loadingRow; break
                    case ScreenKind.Kind.signIn: setSource("SignInView.qml", { model: shell.model }); break
                    case ScreenKind.Kind.paused:
                        setSource("PausedView.qml", { model: shell.model, accountName: page.accountName })
                        break
                    case ScreenKind.Kind.revoked: setSource("RevokedView.qml", { model: shell.model }); break
                    case ScreenKind.Kind.offline: setSource("OfflineView.qml", { model: shell.model }); break
                    case ScreenKind.Kind.moveToApplications: setSource("MoveView.qml", { model: shell.model }); break
                    case ScreenKind.Kind.fullDiskAccess:
                        setSource("AccessView.qml", { model: shell.model, state: shell.screen.access })
                        // A new answer reaches the page in place; its watch goes on.
                        item.state = Qt.binding(() => shell.screen.access)
                        break
                    }
                }
            }
        }
    }

    Component {
        id: loadingRow
        ColumnLayout {
            spacing: 14
            ZibDots { size: 10; animated: true; Layout.alignment: Qt.AlignHCenter; Layout.topMargin: 220 }
            ZibText {
                Layout.alignment: Qt.AlignHCenter
                text: "Opening Zib"
                font.pixelSize: 13
                color: Color.zibMuted
            }
        }
    }
}
