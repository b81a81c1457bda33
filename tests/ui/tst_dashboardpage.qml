import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 1180
    height: 780

    Component { id: page; DashboardView { width: 944; height: 780 } }
    Component { id: spy; SignalSpy {} }

    TestCase {
        name: "DashboardPage"
        when: windowShown

        function init() { Motion.still = true }
        function cleanup() {
            Motion.still = false
            pages.setSnapshots(false)
        }

        function test_overlayByState_data() {
            return [
                { tag: "signing in", state: "signingIn", overlay: "signingIn" },
                { tag: "ready", state: "ready", overlay: "" },
                { tag: "failed", state: "failed", overlay: "failed" }
            ]
        }
        function test_overlayByState(data) {
            pages.setSnapshots(true)
            pages.setDashState(data.state, "Zib couldn't load your dashboard.")
            const p = createTemporaryObject(page, root, { dash: pages.dash })
            compare(p.overlay, data.overlay)
            compare(findChild(p, "signingIn").visible, data.overlay === "signingIn")
            compare(findChild(p, "failed").visible, data.overlay === "failed")
            if (data.overlay === "failed")
                compare(findChild(p, "why").text, "Zib couldn't load your dashboard.")
        }

        function test_startOpensOnlyWhenNotReady_data() {
            return [
                { tag: "signing in", state: "signingIn", opens: 1 },
                { tag: "failed", state: "failed", opens: 1 },
                { tag: "ready", state: "ready", opens: 0 },
                { tag: "snapshots", state: "signingIn", snapshots: true, opens: 0 }
            ]
        }
        function test_startOpensOnlyWhenNotReady(data) {
            pages.setDashState(data.state)
            pages.setSnapshots(!!data.snapshots)
            const before = pages.dashOpens
            const p = createTemporaryObject(page, root, { dash: pages.dash })
            if (data.opens)
                tryVerify(() => pages.dashOpens - before === data.opens)
            else
                compare(pages.dashOpens - before, 0)
        }

        function test_tryAgainOpensTheStartPage() {
            pages.setSnapshots(true)
            pages.setDashState("failed", "Zib couldn't load your dashboard.")
            const p = createTemporaryObject(page, root, { dash: pages.dash })
            const before = pages.dashOpens
            waitForRendering(p)
            mouseClick(findChild(p, "tryAgain"))
            tryVerify(() => pages.dashOpens - before === 1)
        }

        // The real web view, under the page's toolbar: its pixels are the page's.
        function test_showsTheWebPageInItsArea() {
            pages.setSnapshots(true)
            const dash = pages.webDash()
            const finished = createTemporaryObject(spy, root, { target: dash.web, signalName: "finished" })
            pages.showColour("#00c040")
            finished.wait(20000)
            const p = createTemporaryObject(page, root, { dash: dash })
            const area = findChild(p, "webView")
            compare(dash.web.view.parent, area)
            const centre = area.mapToItem(p, area.width / 2, area.height / 2)
            tryVerify(() => Qt.colorEqual(grabImage(p).pixel(centre.x, centre.y), "#00c040"), 20000,
                      "the web page's colour is not in the dashboard's area")
            // The toolbar is still the page's own.
            verify(!Qt.colorEqual(grabImage(p).pixel(centre.x, 20), "#00c040"))
        }

        // Sign-out takes the view away; the next page comes in a new one, in the same place.
        function test_aNewViewTakesTheDroppedOnesPlace() {
            pages.setSnapshots(true)
            const dash = pages.webDash()
            const finished = createTemporaryObject(spy, root, { target: dash.web, signalName: "finished" })
            pages.showColour("#00c040")
            finished.wait(20000)
            const p = createTemporaryObject(page, root, { dash: dash })
            const area = findChild(p, "webView")
            compare(area.view.parent, area)

            pages.blankWebDash()
            compare(area.view, null)
            compare(area.children.length, 0)

            pages.showColour("#2050e0")
            verify(area.view)
            compare(area.view.parent, area)
            finished.wait(20000)
            const centre = area.mapToItem(p, area.width / 2, area.height / 2)
            tryVerify(() => Qt.colorEqual(grabImage(p).pixel(centre.x, centre.y), "#2050e0"), 20000,
                      "the new web view's page is not in the dashboard's area")
        }

        // Behind another page the web view is out of the window, so nothing
        // of its document is found there; it comes back with its page.
        function test_theViewLeavesWithItsPage() {
            pages.setSnapshots(true)
            const dash = pages.webDash()
            const finished = createTemporaryObject(spy, root, { target: dash.web, signalName: "finished" })
            pages.showColour("#00c040")
            finished.wait(20000)
            const p = createTemporaryObject(page, root, { dash: dash })
            const area = findChild(p, "webView")
            const view = area.view
            compare(view.parent, area)
            p.visible = false
            compare(view.parent, null)
            compare(view.Window.window, null)
            p.visible = true
            compare(view.parent, area)
            const centre = area.mapToItem(p, area.width / 2, area.height / 2)
            tryVerify(() => Qt.colorEqual(grabImage(p).pixel(centre.x, centre.y), "#00c040"), 20000,
                      "the page is not shown again")
        }

        function test_toolbar() {
            pages.setSnapshots(true)
            pages.setDashState("ready")
            const p = createTemporaryObject(page, root, { dash: pages.dash })
            compare(findChild(p, "back").enabled, false)
            compare(findChild(p, "back").help, "Back")
            compare(findChild(p, "reload").help, "Reload")
        }
    }
}
