import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts
import Zib.Model

// The main window's sidebar: the pages, the account footer and its menu.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    required property var model
    readonly property int quietCount: model.reveal ? model.reveal.all.length : 0

    // The first letter of each of the first two words, upper-cased.
    function initials(name) {
        return Views.initials(name)
    }

    // The window's first focus: the entry of the page shown, with its ring,
    // so that a keyboard user sees where they start.
    function focusCurrentPage() {
        for (const entry of [navReveal, navDashboard, navAgent, navSettings])
            if (entry.selected)
                entry.forceActiveFocus(Qt.TabFocusReason)
    }

    color: Color.zibPage
    implicitWidth: 236

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 6

        RowLayout {
            spacing: 10
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            Image {
                source: "image://icon/zib"
                sourceSize: Qt.size(64, 64)
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 1
                ZibText { text: "Zib"; font.pixelSize: 16; font.weight: Font.DemiBold; color: Color.zibNavy }
                ZibText {
                    objectName: "accountName"
                    text: sidebar.model.accountName || "Zib Works"
                    font.pixelSize: 11
                    color: Color.zibMuted
                    elide: Text.ElideRight
                    Layout.maximumWidth: 150
                }
            }
        }

        NavItem { id: navReveal; model: sidebar.model; tab: TabKind.Tab.reveal; title: "Bring back"; symbol: "sparkles"; badge: sidebar.quietCount }
        NavItem { id: navDashboard; model: sidebar.model; tab: TabKind.Tab.dashboard; title: "Dashboard"; symbol: "square.grid.2x2.fill" }
        NavItem { id: navAgent; model: sidebar.model; tab: TabKind.Tab.agent; title: "Zib Agent"; symbol: "cursorarrow.click.2" }
        NavItem { id: navSettings; objectName: "navSettings"; model: sidebar.model; tab: TabKind.Tab.mac; title: "Settings"; symbol: "gearshape.fill"; dot: (sidebar.model.setupLeft || 0) > 0 }

        Item { Layout.fillHeight: true }

        UpdateCard { updater: sidebar.model.updater }
        SendingCard { model: sidebar.model; Layout.fillWidth: true }

        RowLayout {
            spacing: 10
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Avatar {
                initials: sidebar.initials(sidebar.model.accountName)
                size: 30
                index: 0
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                ZibText {
                    text: sidebar.model.email
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Color.zibNavy
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                ZibText { text: "Version " + Views.version; font.pixelSize: 10; color: Color.zibMuted }
            }
            C.ToolButton {
                id: more
                objectName: "account"
                Layout.preferredWidth: 24
                flat: true
                Accessible.name: "Account"
                contentItem: Symbol { symbol: "ellipsis"; tint: Color.zibMuted; size: 14 }
                background: Item {
                    FocusRing { control: more; cornerRadius: 6 }
                }
                // Above its button, however it was pressed: the pointer may be anywhere.
                onClicked: menu.popup(more, 0, -menu.implicitHeight)
                C.Menu {
                    id: menu
                    objectName: "accountMenu"
                    title: "Account"
                    Component.onCompleted: contentItem.parent.Accessible.name = title
                    // It opens with its first item current, so the arrows and
                    // Return work at once, and closing gives the keyboard back
                    // to its button; a ring on each when the button had one.
                    property bool ring: false
                    onAboutToShow: ring = more.visualFocus
                    onOpened: {
                        currentIndex = 0
                        const first = itemAt(0)
                        if (first)
                            first.forceActiveFocus(ring ? Qt.TabFocusReason : Qt.PopupFocusReason)
                    }
                    onClosed: if (more.visible) more.forceActiveFocus(ring ? Qt.TabFocusReason : Qt.OtherFocusReason)
                    // The arrows go round: Up on the first item goes to the
                    // last, Down on the last to the first; separators are passed.
                    function step(by) {
                        let i = currentIndex
                        for (let n = 0; n < count; ++n) {
                            i = (i + by + count) % count
                            const item = itemAt(i)
                            if (item && item.text !== undefined && item.enabled)
                                break
                        }
                        currentIndex = i
                        itemAt(i).forceActiveFocus(ring ? Qt.TabFocusReason : Qt.PopupFocusReason)
                    }
                    component RoundItem: C.MenuItem {
                        Keys.onUpPressed: menu.step(-1)
                        Keys.onDownPressed: menu.step(1)
                    }
                    RoundItem { text: "Open " + Views.siteHost; onTriggered: Views.openSite("account") }
                    RoundItem { text: "Check for Updates…"; onTriggered: sidebar.model.checkForUpdates() }
                    C.MenuSeparator {}
                    RoundItem { text: "Sign out"; onTriggered: sidebar.model.startSignOut() }
                }
            }
        }
    }
}
