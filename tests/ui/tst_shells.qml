import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 1180
    height: 780

    Component { id: rootView; RootView { anchors.fill: parent } }
    Component { id: chat; LiveConversation { width: 380; autoplay: false } }
    Component { id: sidebar; Sidebar { height: 600 } }
    Component { id: nav; NavItem { title: "Bring back"; symbol: "sparkles" } }
    Component { id: paused; PausedView { width: 1100; model: fixture.model } }
    // Lays out a text as a Text item does, and tells where each character went.
    Component { id: mirror; TextEdit { readOnly: true } }

    TestCase {
        name: "Shells"
        when: windowShown

        function init() { Motion.still = true }
        function cleanup() { Motion.still = false }

        function test_sizes() {
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            compare(view.implicitWidth, 1180)
            compare(view.implicitHeight, 780)
            compare(view.minimumWidth, 1040)
            compare(view.minimumHeight, 640)
        }

        function test_routing_data() {
            return [
                { tag: "loading", kind: "loading", shell: "onboardingShell" },
                { tag: "signIn", kind: "signIn", shell: "onboardingShell" },
                { tag: "paused", kind: "paused", shell: "onboardingShell" },
                { tag: "revoked", kind: "revoked", shell: "onboardingShell" },
                { tag: "offline", kind: "offline", shell: "onboardingShell" },
                { tag: "move", kind: "moveToApplications", shell: "onboardingShell" },
                { tag: "fullDiskAccess", kind: "fullDiskAccess", shell: "onboardingShell" },
                { tag: "ready", kind: "ready", shell: "appShell" }
            ]
        }
        function test_routing(data) {
            fixture.setScreen(data.kind, "Oakmere Realty")
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            compare(view.content.objectName, data.shell)
            if (data.shell === "onboardingShell")
                compare(view.content.pageKind, fixture.model.screen.kind)
        }

        function test_anotherPayloadRecreatesTheContent() {
            fixture.setScreen("paused", "Oakmere Realty")
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            const first = view.content.page
            verify(first !== null)
            fixture.setScreen("paused", "Blue Sky Team")
            verify(view.content.page !== first)
            compare(view.content.page.accountName, "Blue Sky Team")
        }

        // The account's name, whatever its direction or breaks, stays in front
        // of our sentence, which reads as written: "is paused," drawn letter
        // after letter, right of the name, on the name's line.
        function test_pausedLeadKeepsItsDirection_data() {
            return [
                { tag: "a Hebrew name", name: "\u05DE\u05D9\u05E8\u05D4 \u05DB\u05D4\u05DF" },
                { tag: "an Arabic name", name: "\u0645\u064A\u0631\u0627 \u0644\u0644\u0639\u0642\u0627\u0631\u0627\u062A" },
                { tag: "a paragraph separator", name: "Oakmere\u2029\u202Eevil" },
                { tag: "a line feed", name: "Oakmere\n\u202Eevil" }
            ]
        }
        function test_pausedLeadKeepsItsDirection(data) {
            const view = createTemporaryObject(paused, root, { accountName: data.name })
            const shown = findChild(view, "lead")
            const lead = createTemporaryObject(mirror, root, { text: shown.text, textFormat: shown.textFormat, font: shown.font,
                                                               width: shown.width, wrapMode: shown.wrapMode })
            // The text laid out starts with our direction mark and the isolate's opening.
            const is = lead.text.indexOf(" is paused,") + 1
            const at = [is, is + 1, is + 3, is + 4, is + 9].map(i => lead.positionToRectangle(i))
            for (let i = 1; i < at.length; ++i) {
                verify(at[i].x > at[i - 1].x, "letter " + i + " of \"is paused,\" drawn left of the one before")
                compare(at[i].y, at[0].y)
            }
            for (const inName of [3, is - 3])
                verify(lead.positionToRectangle(inName).x < at[0].x, "the name drawn after our words")
            compare(lead.positionToRectangle(3).y, at[0].y)
        }

        function test_aNewScreenComesIntoView() {
            Motion.still = false
            fixture.setScreen("signIn")
            const view = createTemporaryObject(rootView, root, { model: fixture.model })
            fixture.setScreen("paused", "Oakmere Realty")
            const page = view.content.page
            // It enters transparent and off to the side, and must not stay so.
            compare(page.opacity, 0)
            tryVerify(() => page.opacity > 0 && page.x < 60, 300)
        }

        // A window holds the pages until its first frame is drawn: the frame
        // comes with the onboarding frame alone, the page right after it.
        function test_heldPagesComeWhenReleased() {
            fixture.setScreen("signIn")
            const view = createTemporaryObject(rootView, root, { model: fixture.model, pagesHeld: true })
            compare(view.content.objectName, "onboardingShell")
            compare(view.content.page, null)
            view.pagesHeld = false
            verify(view.content.page !== null)
            compare(view.content.pageKind, fixture.model.screen.kind)
        }

        function test_initials_data() {
            return [
                { tag: "two words", name: "Oakmere Realty", initials: "OR" },
                { tag: "one word", name: "solo", initials: "S" },
                { tag: "extra blanks", name: "  blue   sky team", initials: "BS" },
                { tag: "blanks only", name: "   ", initials: "" },
                { tag: "empty", name: "", initials: "" }
            ]
        }
        function test_initials(data) {
            const s = createTemporaryObject(sidebar, root, { model: fixture.model })
            compare(s.initials(data.name), data.initials)
        }

        function test_badge_data() {
            return [
                { tag: "0", count: 0, text: "" },
                { tag: "1", count: 1, text: "1" },
                { tag: "99", count: 99, text: "99" },
                { tag: "100", count: 100, text: "99+" },
                { tag: "250", count: 250, text: "99+" }
            ]
        }
        function test_badge(data) {
            const n = createTemporaryObject(nav, root, { model: fixture.model, badge: data.count })
            compare(n.badgeText, data.text)
        }

        function test_replaySchedule_data() {
            // One 10.7 s cycle of the default script: [ms, bubbles shown, typing]
            return [
                [0, 0, true], [1099, 0, true], [1100, 1, false], [3199, 1, false], [3200, 2, false],
                [4599, 2, false], [4600, 2, true], [5699, 2, true], [5700, 3, false], [10099, 3, false],
                [10100, 0, false], [10699, 0, false], [10700, 0, true], [11800, 1, false]
            ].map(r => ({ tag: r[0] + " ms", at: r[0], shown: r[1], typing: r[2] }))
        }
        function test_replaySchedule(data) {
            Motion.still = false
            const c = createTemporaryObject(chat, root)
            compare(c.timeline.length, 10700)
            c.elapsed = data.at
            compare(c.shown, data.shown)
            compare(c.typing, data.typing)
        }

        function test_replayWithoutMotionShowsEverything() {
            const c = createTemporaryObject(chat, root)
            c.elapsed = 0
            compare(c.shown, 3)
            compare(c.typing, false)
            Motion.still = false
            fixture.reduceMotion(true)
            compare(c.shown, 3)
            fixture.reduceMotion(false)
        }

        function test_scriptsWithoutOtherLines() {
            const mine = createTemporaryObject(chat, root, { steps: [{ text: "a", mine: true }] })
            Motion.still = false
            compare(mine.timeline.events.filter(e => e.typing).length, 0)
            const empty = createTemporaryObject(chat, root, { steps: [] })
            compare(empty.timeline.length, 3600)
        }
    }
}
