import QtQuick
import QtTest
import Zib
import Zib.Model

Item {
    id: root
    width: 900
    height: 900

    Component { id: paused; PausedView { width: 420 } }
    Component { id: revoked; RevokedView { width: 420 } }
    Component { id: offline; OfflineView { width: 420 } }
    Component { id: move; MoveView { width: 420 } }
    Component { id: access; AccessView { width: 420 } }
    SignalSpy { id: busySpy; signalName: "busyChanged" }

    TestCase {
        name: "Gates"
        when: windowShown

        function init() {
            Motion.still = true
            fixture.reset()
            fixture.signIn()
        }
        function cleanup() { fixture.setSnapshots(false) }
        function press(view, name) { mouseClick(findChild(view, name)) }

        function test_paused() {
            fixture.setScreen("paused", " Oakmere \"Realty\"")
            const view = createTemporaryObject(paused, root, { model: fixture.model, accountName: " Oakmere \"Realty\"" })
            press(view, "seatOn")
            compare(fixture.opened(), [fixture.site() + "/account"])
            compare(fixture.model.screen.kind, ScreenKind.Kind.paused)
            press(view, "checkAgain")
            tryVerify(() => fixture.model.screen.kind === ScreenKind.Kind.ready)
            compare(fixture.requests("GET", "/rest/v1/account_members"), 1)
        }

        function test_pausedLeadStartsWithTheName() {
            const view = createTemporaryObject(paused, root, { model: fixture.model, accountName: " Blue  Sky " })
            const header = view.children[1]
            // The account's name keeps its own direction, and no other.
            verify(header.lead.startsWith("\u2068 Blue  Sky \u2069 is paused, so Zib stopped"))
        }

        function test_revokedGoesToSignInWithoutTheService() {
            fixture.setScreen("revoked")
            const view = createTemporaryObject(revoked, root, { model: fixture.model })
            press(view, "anotherAccount")
            compare(fixture.model.screen.kind, ScreenKind.Kind.signIn)
            compare(fixture.requests("GET", "/rest/v1/account_members"), 0)
        }

        function test_offlineTriesAgain() {
            fixture.setScreen("offline")
            const view = createTemporaryObject(offline, root, { model: fixture.model })
            press(view, "tryAgain")
            tryVerify(() => fixture.model.screen.kind === ScreenKind.Kind.ready)
            compare(fixture.requests("GET", "/rest/v1/account_members"), 1)
        }

        function test_moveOnceAndItsProblem() {
            fixture.setScreen("moveToApplications")
            const view = createTemporaryObject(move, root, { model: fixture.model })
            busySpy.target = fixture.model
            busySpy.clear()
            // Both clicks in one turn of the event loop: the copy may fail before a second turn comes.
            const button = findChild(view, "moveIt")
            verify(button.visible && button.enabled)
            button.clicked()
            button.clicked()
            tryCompare(fixture.model, "busy", false)
            compare(busySpy.count, 2)
            // The running copy is nowhere to be found, so the copy fails and the page stays.
            compare(fixture.model.error, "Couldn't move Zib. Drag it into Applications in Finder, then open it from there.")
            verify(findChild(view, "errorText").visible)
            compare(fixture.model.screen.kind, ScreenKind.Kind.moveToApplications)
        }

        function test_alreadyThere() {
            fixture.setScreen("moveToApplications")
            const view = createTemporaryObject(move, root, { model: fixture.model })
            press(view, "alreadyThere")
            verify(fixture.skippedMove())
            tryVerify(() => fixture.model.screen.kind === ScreenKind.Kind.ready)
        }

        function test_accessButtons() {
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            verify(!findChild(view, "openMessages").visible)
            press(view, "showInFinder")
            press(view, "openSettings")
            verify(fixture.panes().length + fixture.opened().length >= 1)
            const none = createTemporaryObject(access, root, { model: fixture.model, state: 2 })
            verify(findChild(none, "openMessages").visible)
            verify(!findChild(none, "openSettings").visible)
        }

        function test_restartThatFailsSaysSo() {
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            verify(!findChild(view, "errorText").visible)
            fixture.setLaunches(false)
            press(view, "restart")
            compare(fixture.model.error, "Quit Zib, then open it again.")
            verify(findChild(view, "errorText").visible)
            compare(fixture.model.screen.kind, ScreenKind.Kind.fullDiskAccess)
        }

        function test_pollStartsAfterTwoSeconds() {
            fixture.setReadable(false)
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            fixture.advance(1999)
            wait(0)
            compare(view.poll.started, 0)
            fixture.advance(1)
            tryCompare(view.poll, "started", 1)
            tryVerify(() => !fixture.readingAccess())
            compare(fixture.model.screen.kind, ScreenKind.Kind.fullDiskAccess)
            fixture.advance(2000)
            tryCompare(view.poll, "started", 2)
        }

        function test_pageGoneEndsItsPoll() {
            fixture.setReadable(false)
            fixture.setScreen("fullDiskAccess")
            const before = fixture.pendingSleeps()
            const view = access.createObject(root, { model: fixture.model, state: 1 })
            compare(fixture.pendingSleeps(), before + 1)
            view.destroy()
            tryVerify(() => fixture.pendingSleeps() === before)
        }

        function test_noSecondPollWhileOneRuns() {
            fixture.setReadable(false)
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            fixture.setReadingAccess(true)
            fixture.advance(2000)
            wait(0)
            fixture.advance(2000)
            wait(0)
            compare(view.poll.started, 0)
            fixture.setReadingAccess(false)
            fixture.advance(2000)
            tryCompare(view.poll, "started", 1)
        }

        function test_noPollInSnapshots() {
            fixture.setSnapshots(true)
            fixture.setReadable(false)
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            for (let i = 0; i < 3; ++i) {
                fixture.advance(2000)
                wait(0)
            }
            compare(view.poll.started, 0)
            verify(!fixture.readingAccess())
        }

        function test_readableMovesToReady() {
            fixture.setReadable(false)
            fixture.setScreen("fullDiskAccess")
            const view = createTemporaryObject(access, root, { model: fixture.model, state: 1 })
            fixture.setReadable(true)
            fixture.advance(2000)
            tryVerify(() => fixture.model.screen.kind === ScreenKind.Kind.ready)
        }
    }
}
