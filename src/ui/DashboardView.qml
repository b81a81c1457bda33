import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts
import Zib.Model

// The service's dashboard under a thin toolbar, with a waiting or failure
// cover while it is being opened. The web view is the dashboard model's own
// and outlives this page.
Item {
    id: page
    objectName: "dashboardView"
    required property var dash

    readonly property string overlay: dash.state === DashboardState.StateKind.ready ? ""
                                      : dash.state === DashboardState.StateKind.failed ? "failed" : "signingIn"

    // Opens the start page unless the dashboard is already showing one;
    // snapshots set the model themselves.
    function start() {
        if (dash.state === DashboardState.StateKind.ready || Views.snapshots())
            return
        dash.start("/app")
    }
    onVisibleChanged: if (visible) start()
    Component.onCompleted: if (visible) start()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            color: "white"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 6
                IconButton {
                    objectName: "back"
                    symbol: "chevron.left"
                    help: "Back"
                    enabled: page.dash.canGoBack
                    onClicked: page.dash.web.goBack()
                }
                IconButton {
                    objectName: "reload"
                    symbol: "arrow.clockwise"
                    help: "Reload"
                    onClicked: page.dash.web.reload()
                }
                ZibText {
                    leftPadding: 6
                    text: "Dashboard"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Color.zibNavy
                }
                Item { Layout.fillWidth: true }
                ZibSecondary {
                    id: combos
                    objectName: "combos"
                    compact: true
                    symbol: "square.grid.2x2"
                    text: "Combos"
                    C.ToolTip.visible: hovered
                    C.ToolTip.text: "Combos: install one in a click"
                    C.ToolTip.delay: 600
                    onClicked: page.dash.go("/app/combos")
                }
                ZibSecondary {
                    objectName: "openInBrowser"
                    compact: true
                    symbol: "arrow.up.right.square"
                    text: "Open in browser"
                    onClicked: page.dash.openInBrowser()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Color.zibLine
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Where the dashboard's one web view is shown. The view is the
            // host's and outlives this page: the page only lends it a place,
            // so its page and history are there again when the page is. Sign-out
            // drops it; the next load brings a new one. It is lent only while
            // the page shows: out of the window, its document is not found by
            // a screen reader, focused and showing, behind another page.
            Item {
                id: webSlot
                objectName: "webView"
                anchors.fill: parent
                readonly property Item view: page.dash.web ? page.dash.web.view : null
                // A screen reader finds the page here, where it is drawn (see WebNodes).
                readonly property bool showsWebView: true
                Accessible.role: Accessible.Grouping

                function adopt() {
                    if (!view || !page.visible)
                        return
                    view.parent = webSlot
                    view.anchors.fill = webSlot
                }
                function release() {
                    if (view && view.parent === webSlot) {
                        view.anchors.fill = undefined
                        view.parent = null
                    }
                }
                onViewChanged: adopt()
                Component.onCompleted: adopt()
                Component.onDestruction: release()
                Connections {
                    target: page
                    function onVisibleChanged() {
                        if (page.visible)
                            webSlot.adopt()
                        else
                            webSlot.release()
                    }
                }
            }
            Rectangle {
                objectName: "signingIn"
                anchors.fill: parent
                visible: page.overlay === "signingIn"
                color: "white"
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 14
                    ZibDots { Layout.alignment: Qt.AlignHCenter; size: 10; animated: parent.visible }
                    ZibText {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Opening your dashboard"
                        font.pixelSize: 13
                        color: Color.zibMuted
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: page.overlay === "failed"
                color: "white"
                Failed {
                    anchors.fill: parent
                    why: page.dash.failure
                    onRetry: page.dash.start("/app")
                }
            }
        }
    }
}
