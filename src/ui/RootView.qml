import QtQuick
import Zib
import Zib.Model

// The main window's content: the main window shell once the screen is ready,
// the onboarding frame for every other screen.
Rectangle {
    id: root
    required property var model
    readonly property int minimumWidth: 1040
    readonly property int minimumHeight: 640
    readonly property bool ready: model.screen.kind === ScreenKind.Kind.ready
    readonly property Item content: shell.item
    // While set, the onboarding frame builds no page: the window holds it
    // until its first frame is drawn, which would not show the page anyway
    // (a page enters from transparent).
    property bool pagesHeld: false
    // Raised each time the root comes on screen; the window registers its
    // reopening with the router then.
    signal appeared

    implicitWidth: 1180
    implicitHeight: 780
    color: Color.zibPage

    Component.onCompleted: if (visible) appeared()
    onVisibleChanged: if (visible) appeared()

    // Each shell is named by its file, so a start compiles only the one it
    // shows; the other, and every screen under it, loads when first shown.
    Loader {
        id: shell
        anchors.fill: parent
        readonly property url wanted: Qt.resolvedUrl(root.ready ? "AppShell.qml" : "OnboardingShell.qml")
        // The first value can come both as a change and at completion: one shell is built for it.
        function follow() {
            if (source.toString() !== wanted.toString())
                setSource(wanted, root.ready ? { model: root.model } : { model: root.model, held: root.pagesHeld })
        }
        onWantedChanged: follow()
        Component.onCompleted: follow()
    }
    onPagesHeldChanged: if (!ready && shell.item) shell.item.held = pagesHeld
}
