import QtQuick
import QtQuick.Controls as C
import QtTest
import Zib
import Zib.Model

// What the screens draw, under the software renderer these tests use (as a
// machine without a GPU does), and where they put things.
Item {
    id: root
    width: 1180
    height: 900

    Component { id: rootView; RootView {} }
    Component { id: card; ZibCard { width: 300; padding: 20; fill: Color.zibYellowSoft; Item { implicitHeight: 60 } } }
    Component { id: brand; BrandPanel { width: 460; height: 780 } }
    Component { id: shell; AppShell { width: 1180; height: 780 } }
    Component { id: agentView; ScreenAgentView { width: 900; height: 900 } }
    Component { id: sidebar; Sidebar { height: 780 } }
    Component { id: dashboard; DashboardView { width: 900; height: 600 } }
    Component { id: settings; SettingsView { width: 900; height: 900 } }

    TestCase {
        name: "Look"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.setSnapshots(true)
        }
        function cleanup() {
            Motion.still = false
            fixture.setSnapshots(false)
        }

        function rectOf(item, base) { return item.mapToItem(base, 0, 0, item.width, item.height) }
        function meet(a, b) {
            const x = Math.max(a.x, b.x), y = Math.max(a.y, b.y)
            const w = Math.min(a.x + a.width, b.x + b.width) - x, h = Math.min(a.y + a.height, b.y + b.height) - y
            return w > 0 && h > 0 ? Qt.rect(x, y, w, h) : null
        }

        function test_cardIsFilled() {
            const c = createTemporaryObject(card, root)
            const picture = grabImage(c)
            verify(Qt.colorEqual(picture.pixel(150, 50), Color.zibYellowSoft), String(picture.pixel(150, 50)))
            verify(Qt.colorEqual(picture.pixel(150, 0), Color.zibLine))
        }

        // The two soft discs: sky at the upper left, a yellow glow at the bottom.
        function test_brandPanelDiscs() {
            const panel = createTemporaryObject(brand, root)
            const picture = grabImage(panel)
            const sky = picture.pixel(10, 350)
            verify(sky.b > sky.r, "no sky disc: " + sky)
            const glow = picture.pixel(390, 770)
            verify(glow.b < 0.75, "no yellow glow: " + glow)
        }

        // At the window's smallest size the footer takes its own strip: the
        // page's buttons are never under it, and the page shows it goes on.
        function test_footerKeepsClear() {
            fixture.signIn()
            fixture.setScreen("fullDiskAccess", "", 1)
            const view = createTemporaryObject(rootView, root, { model: fixture.model, width: 1040, height: 640 })
            const button = findChild(view, "openSettings")
            const link = findChild(view, "footerSignOut")
            const scroll = findChild(view, "onboardingScroll")
            verify(meet(rectOf(scroll, view), rectOf(link, view)) === null, "the footer lies over the page")
            const shown = meet(rectOf(button, view), rectOf(scroll, view))
            verify(shown !== null)
            mouseClick(view, shown.x + shown.width / 2, shown.y + shown.height / 2)
            compare(fixture.panes().length, 1)
            verify(fixture.model.signedIn)
            const bar = scroll.C.ScrollBar.vertical
            verify(bar.visible && bar.contentItem.opacity > 0, "no scroll indicator on a page that goes on")
        }

        // The brand panel's line on privacy stays inside the window at every
        // height the window can have.
        function test_brandFootnoteStaysInTheWindow_data() {
            return [640, 700, 780].map(h => ({ tag: String(h), height: h }))
        }
        function test_brandFootnoteStaysInTheWindow(data) {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(rootView, root, { model: fixture.model, width: 1040, height: data.height })
            const note = findChild(view, "footnote")
            verify(note)
            waitForRendering(view)
            const place = note.mapToItem(view, 0, 0)
            verify(place.y + note.height <= data.height - 16, "footnote at " + place.y + " in a window " + data.height + " tall")
        }

        function test_contentLeavesToTheSide() {
            Motion.still = false
            fixture.setScreen("signIn")
            const view = createTemporaryObject(rootView, root, { model: fixture.model, width: 1180, height: 780 })
            const first = view.content.page
            fixture.setScreen("offline")
            verify(view.content.page !== first)
            verify(first.leaving === true)
            verify(!first.enabled)
            tryVerify(() => !first || first.opacity < 1, 300)
        }

        function test_sheetCornersAreRound() {
            fixture.signIn()
            fixture.setScreen("ready")
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            fixture.model.connecting = true
            const sheet = findChild(view, "connectSheet")
            tryCompare(sheet, "opened", true)
            // The corner of the sheet shows the dimmed window behind it, not white.
            const form = sheet.contentItem.item
            waitForRendering(root)
            const picture = grabImage(root)
            const corner = form.mapToItem(root, 1, 1)
            verify(!Qt.colorEqual(picture.pixel(corner.x, corner.y), "white"), "the sheet's corner is square")
            verify(Qt.colorEqual(picture.pixel(corner.x + 20, corner.y + 20), "white"))
        }

        function test_approvalDetailFitsItsLine() {
            fixture.signIn()
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.agent
            fixture.setAgentRun("Click \"Send\"", true)
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            const detail = findChild(findChild(view, "screenAgentView"), "detail")
            tryVerify(() => detail.width > 0)
            verify(detail.height > 30 && detail.height < 50, "detail box " + detail.height + " high for one line")
        }

        function test_sidebarCardsLineUp() {
            fixture.setLine("+15552010009")
            const bar = createTemporaryObject(sidebar, root, { model: fixture.model })
            const nav = findChild(bar, "navSettings")
            const sending = findChild(bar, "sendingCard")
            compare(rectOf(sending, bar).x, rectOf(nav, bar).x)
            compare(sending.width, nav.width)
        }

        function test_accountSignOutAtTheEnd() {
            fixture.signIn()
            fixture.setAccountName("Oakmere Realty")
            fixture.setScreen("ready")
            fixture.model.tab = TabKind.Tab.mac
            const view = createTemporaryObject(shell, root, { model: fixture.model })
            const signOut = findChild(findChild(view, "settingsView"), "signOut")
            const row = signOut.parent
            compare(signOut.x + signOut.width, row.width)
        }

        function test_dashboardButtonSymbols_data() {
            return [
                { tag: "Combos", name: "combos", symbol: "square.grid.2x2" },
                { tag: "Open in browser", name: "openInBrowser", symbol: "arrow.up.right.square" }
            ]
        }
        function test_dashboardButtonSymbols(data) {
            const view = createTemporaryObject(dashboard, root, { dash: fixture.model.dash })
            const symbol = findChild(findChild(view, data.name), "labelSymbol")
            verify(symbol !== null && symbol.visible)
            compare(symbol.symbol, data.symbol)
            compare(symbol.status, Image.Ready)
        }
    }
}
