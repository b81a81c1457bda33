import QtQuick
import Zib
import QtQuick.Layouts
import Zib.Model

// The main window once every gate has passed: the sidebar beside the page
// the model's tab chooses, and the connect sheet while the model asks for it.
Item {
    id: shell
    objectName: "appShell"
    required property var model
    readonly property Item page: pages.children.length ? pages.currentPage : null

    Component.onCompleted: sidebar.focusCurrentPage()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            id: sidebar
            model: shell.model
            Layout.preferredWidth: 236
            Layout.fillHeight: true
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Color.zibLine
        }
        Rectangle {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"
            property Item currentPage: null

            Repeater {
                model: [
                    { tab: TabKind.Tab.reveal, title: "Bring back" },
                    { tab: TabKind.Tab.dashboard, title: "Dashboard" },
                    { tab: TabKind.Tab.agent, title: "Zib Agent" },
                    { tab: TabKind.Tab.mac, title: "Settings" }
                ]
                delegate: Item {
                    id: pageItem
                    required property var modelData
                    readonly property bool current: shell.model.tab === modelData.tab
                    anchors.fill: parent
                    opacity: current ? 1 : 0
                    visible: opacity > 0
                    onCurrentChanged: if (current) pages.currentPage = pageItem
                    Component.onCompleted: if (current) pages.currentPage = pageItem
                    Behavior on opacity { enabled: !Motion.off; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                    Loader {
                        anchors.fill: parent
                        sourceComponent: [revealPage, dashboardPage, agentPage, settingsPage][pageItem.modelData.tab]
                    }
                    Component {
                        id: revealPage
                        BringBackView { reveal: shell.model.reveal; model: shell.model }
                    }
                    Component {
                        id: dashboardPage
                        DashboardView { dash: shell.model.dash }
                    }
                    Component {
                        id: agentPage
                        ScreenAgentView { agent: shell.model.agent }
                    }
                    // It refreshes the checklist each time it comes on screen.
                    Component {
                        id: settingsPage
                        SettingsView { model: shell.model; visible: pageItem.current }
                    }
                }
            }
        }
    }

    ZibSheet {
        id: connectSheet
        objectName: "connectSheet"
        title: "Send from your number"
        padding: 0
        visible: shell.model.connecting
        onClosed: shell.model.connecting = false
        background: Rectangle { radius: 20; color: "white"; border.color: Color.zibLine }
        // A fresh sheet each time it shows.
        contentItem: Loader {
            active: connectSheet.visible
            sourceComponent: ConnectSheet {
                model: shell.model
                onDone: shell.model.connecting = false
                Component.onCompleted: prefill()
            }
        }
    }
}
