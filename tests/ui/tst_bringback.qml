import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 1180
    height: 780

    Component { id: page; BringBackView { width: 944; height: 780 } }
    Component { id: hookView; Hook { width: 300 } }
    Component { id: bar; SendBar { width: 900 } }
    Component { id: draftCard; DraftCard { width: 560 } }
    // A card in a short scrolling view, as on the page.
    Component {
        id: scrolledCard
        Flickable {
            id: view
            required property var card
            readonly property Item shown: shown
            width: 600
            height: 300
            clip: true
            contentWidth: width
            contentHeight: shown.implicitHeight
            DraftCard { id: shown; width: 560; card: view.card; cards: null }
        }
    }
    Component { id: namesBanner; NamesBanner { width: 560 } }
    Component { id: noteBanner; NoteBanner { width: 560 } }
    // Rich text with a picture from the back end: its request shows that the
    // engine had the time to fetch pictures.
    Component { id: richPicture; Text { textFormat: Text.RichText } }
    TextMetrics { id: metrics; font.pixelSize: 14 }
    // Lays out a text as a Text item does, and tells where each character went.
    Component { id: mirror; TextEdit { readOnly: true } }
    // The values the send bar, the column and a card read, set by each case.
    Component {
        id: stub
        QtObject {
            property var countdown: null
            property bool sendPending: false
            property bool busy: false
            property bool writerOff: false
            property int pickedCount: 0
            property var all: []
            property int unansweredCount: 0
            property var cards: ({ includedNewCount: 0, sentCount: 0, wroteBackCount: 0 })
            property var calls: []
            function undo() { calls.push("undo") }
            function send() { calls.push("send") }
            function nextFive() { calls.push("nextFive") }
            function writeDrafts() { calls.push("write") }
        }
    }

    function lead(over) {
        return Object.assign({ id: "chat-1", name: "Mira Kovac", initials: "MK", quietDays: 38,
                               lastFromThem: "Is it still open?", theyWroteLast: true, unanswered: true }, over)
    }
    function cardValues(over) {
        return Object.assign({ id: "chat-1", name: "Mira Kovac", handle: "+15552010001", initials: "MK",
                               quietDays: 38, lastAt: new Date(2026, 2, 4), lastFromThem: "Is it still open?",
                               unanswered: false, theyWroteLast: false, sms: false, draft: "", include: true,
                               byHand: false, state: "new", stateMessage: "" }, over)
    }

    TestCase {
        id: test
        name: "BringBack"
        when: windowShown

        function init() { Motion.still = true }
        function cleanup() {
            Motion.still = false
            pages.setSnapshots(false)
        }
        function scanned(p) { tryVerify(() => p.reveal.phase !== "scanning" && p.reveal.phase !== "idle", 20000) }

        function test_phaseChoosesTheView_data() {
            return [
                { tag: "idle", db: "twelve", snapshots: true, view: "scanning" },
                { tag: "failed", db: "missing", view: "failed" },
                { tag: "nobody quiet", db: "empty", view: "allCaughtUp" },
                { tag: "ready", db: "twelve", view: "ready" }
            ]
        }
        function test_phaseChoosesTheView(data) {
            pages.setSnapshots(!!data.snapshots)
            pages.makeReveal(data.db)
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            if (!data.snapshots)
                scanned(p)
            compare(p.view, data.view)
            compare(findChild(p, data.view).visible, true)
            if (data.view === "failed")
                compare(findChild(p, "why").text, "Zib couldn't read your Messages. Check Full Disk Access in This Mac.")
        }

        function test_readyWithNothingIncludedKeepsTheLayout() {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            for (let i = 0; i < pages.reveal.cards.count; ++i)
                pages.reveal.cards.setInclude(pages.reveal.cards.data(pages.reveal.cards.index(i, 0), 257), false)
            compare(p.view, "ready")
            compare(findChild(p, "primary").visible, false)
            compare(findChild(p, "summary").text, "Pick who to bring back.")
        }

        function test_wideAbove900_data() {
            return [
                { tag: "900", width: 900, wide: false, column: 310, padding: 24 },
                { tag: "901", width: 901, wide: true, column: 380, padding: 36 }
            ]
        }
        function test_wideAbove900(data) {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal, width: data.width })
            scanned(p)
            compare(p.wide, data.wide)
            compare(p.hookColumnWidth, data.column)
            compare(p.listPadding, data.padding)
        }

        function test_scansOnlyWhenIdleAndNotInSnapshots() {
            pages.setSnapshots(true)
            pages.makeReveal("missing")
            let p = createTemporaryObject(page, root, { reveal: pages.reveal })
            compare(pages.reveal.phase, "idle")
            p.destroy()
            pages.setSnapshots(false)
            p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            compare(pages.reveal.phase, "failed")
            // Shown again after the failure: no new scan; "Try again" scans.
            p.visible = false
            p.visible = true
            compare(pages.reveal.phase, "failed")
            waitForRendering(p)
            mouseClick(findChild(p, "tryAgain"))
            verify(pages.reveal.phase === "scanning" || pages.reveal.phase === "failed")
            scanned(p)
        }

        function test_quoteCut_data() {
            const seventy = "a".repeat(69) + "\u{1F600}"
            return [
                { tag: "70", text: seventy, quote: seventy },
                { tag: "71", text: seventy + "b", quote: seventy + "\u2026" }
            ]
        }
        function test_quoteCut(data) {
            const r = createTemporaryObject(stub, root, { all: [lead({ lastFromThem: data.text })] })
            const h = createTemporaryObject(hookView, root, { reveal: r })
            compare(h.quote, data.quote)
            compare(findChild(h, "headline").before, "\u2068Mira Kovac\u2069 wrote \u201C\u2068" + data.quote + "\u2069\u201D ")
            compare(findChild(h, "headline").marked, "38 days ago.")
        }

        // A name or a quote that turns text around turns only itself: the
        // sentences it is set into read as written.
        function test_outsideTextKeepsItsPlace() {
            const name = "Mira\u202E", quote = "see \u2069\u202Eok"
            const r = createTemporaryObject(stub, root, { all: [lead({ name: name, lastFromThem: quote })] })
            const h = createTemporaryObject(hookView, root, { reveal: r })
            compare(findChild(h, "headline").before, "\u2068Mira\u202E\u2069 wrote \u201C\u2068see \u202Eok\u2069\u201D ")
            const c = createTemporaryObject(draftCard, root, { card: cardValues({ name: name }), cards: null })
            compare(findChild(c, "include").label, "Include \u2068Mira\u202E\u2069")
        }

        // Where our own words are drawn: each letter right of the one before,
        // on one line (a paragraph of the other direction, or one cut by a
        // break, puts them elsewhere). `at` are positions in the text laid
        // out, which starts with the direction mark of our sentence.
        function laidOut(item) {
            return createTemporaryObject(mirror, root, { text: item.text, textFormat: item.textFormat, font: item.font,
                                                         width: item.width, wrapMode: item.wrapMode })
        }
        function readsLeftToRight(item, at) {
            const rects = at.map(i => item.positionToRectangle(i + 1))
            for (let i = 1; i < rects.length; ++i) {
                verify(rects[i].x > rects[i - 1].x, "position " + at[i] + " drawn left of " + at[i - 1])
                compare(rects[i].y, rects[0].y)
            }
        }

        // Outside text that would turn a paragraph around, or end it, stays
        // in its place: the headline reads as our sentence, the name first.
        function test_headlineKeepsItsDirection_data() {
            return [
                { tag: "a Hebrew name", name: "\u05DE\u05D9\u05E8\u05D4 \u05DB\u05D4\u05DF", quote: "Is it still open?" },
                { tag: "an Arabic name", name: "\u0645\u064A\u0631\u0627", quote: "Is it still open?" },
                { tag: "a line feed in the name", name: "Mira\n\u202Eevil", quote: "Is it still open?" },
                { tag: "a paragraph separator in the name", name: "Mira\u2029\u202Eevil", quote: "ok" },
                { tag: "a line feed in the quote", name: "Mira", quote: "ok\n\u202Eevil" },
                { tag: "a carriage return in the quote", name: "Mira", quote: "ok\r\u202Eevil" }
            ]
        }
        function test_headlineKeepsItsDirection(data) {
            const r = createTemporaryObject(stub, root, { all: [lead({ name: data.name, lastFromThem: data.quote })] })
            const h = createTemporaryObject(hookView, root, { reveal: r, width: 1400 })
            const headline = findChild(h, "headline")
            compare(headline.lineCount, 1)
            const line = laidOut(headline)
            const before = headline.before
            const wrote = before.indexOf(" wrote ") + 1
            const days = before.length + headline.marked.indexOf("days")
            // "wrote", the opening and closing quote marks, and "days", in order...
            readsLeftToRight(line, [wrote, wrote + 1, wrote + 4, wrote + 6, before.length - 2, days, days + 1])
            // ...after the name, whichever way the name itself runs.
            for (const inName of [2, wrote - 4])
                verify(line.positionToRectangle(inName + 1).x < line.positionToRectangle(wrote + 1).x, "name after our words")
        }

        // A note of one long word wraps anywhere, at once, inside the banner;
        // marks stacked high stay inside it.
        function test_noteWrapsAnywhere() {
            const n = createTemporaryObject(noteBanner, root, { text: "w".repeat(400) })
            const t = findChild(n, "noteText")
            compare(t.wrapMode, Text.WrapAnywhere)
            verify(t.lineCount > 3)
            verify(t.contentWidth <= t.width)
            n.text = "A word. " + "w".repeat(300)
            compare(t.wrapMode, Text.Wrap)
            verify(t.contentWidth <= t.width)
            verify(t.clip)
        }

        function test_countHeadlineWhenTheUserWroteLast() {
            const r = createTemporaryObject(stub, root, { all: [lead({ theyWroteLast: false })] })
            const h = createTemporaryObject(hookView, root, { reveal: r })
            compare(findChild(h, "headline").before, "1 people ")
            compare(findChild(h, "headline").marked, "went quiet.")
        }

        function test_faces_data() {
            return [
                { tag: "5", n: 5, more: "" },
                { tag: "6", n: 6, more: "and 1 more" },
                { tag: "1205", n: 1205, more: "and 1,200 more" }
            ]
        }
        function test_faces(data) {
            const leads = []
            for (let i = 0; i < data.n; ++i)
                leads.push(lead({ id: "chat-" + i }))
            const r = createTemporaryObject(stub, root, { all: leads })
            const h = createTemporaryObject(hookView, root, { reveal: r, voiceTaught: true })
            compare(findChild(h, "faces").count, 5)
            compare(findChild(h, "more").visible, data.more !== "")
            compare(h.moreText, data.more)
            compare(h.riseIndexes, [0, 1, 2, 3, 5])
        }

        function test_sendBarState_data() {
            return [
                { tag: "countdown wins", countdown: 7, sendPending: true, busy: true, mode: "countdown" },
                { tag: "sending over writing", sendPending: true, busy: true, mode: "sending", text: "Sending from your number" },
                { tag: "writing", busy: true, mode: "writing", text: "Zib is writing in your voice" },
                { tag: "idle", mode: "idle" }
            ]
        }
        function test_sendBarState(data) {
            const r = createTemporaryObject(stub, root, { countdown: data.countdown === undefined ? null : data.countdown,
                                                          sendPending: !!data.sendPending, busy: !!data.busy, pickedCount: 2 })
            const b = createTemporaryObject(bar, root, { reveal: r })
            compare(b.mode, data.mode)
            compare(findChild(b, "undo").visible, data.mode === "countdown")
            compare(findChild(b, "showMore").visible, data.mode === "idle")
            if (data.text)
                compare(findChild(b, "busyText").text, data.text)
            if (data.mode === "countdown") {
                compare(findChild(b, "countdownTitle").text, "Sending 2 from your number")
                compare(findChild(b, "countdownHint").text, "Change your mind? You have 7 seconds.")
                compare(findChild(b, "ring").fraction, 0.7)
            }
        }

        function test_summary_data() {
            return [
                { tag: "nothing sent", sent: 0, wrote: 0, summary: "Pick who to bring back.", detail: "From your number. 10 seconds to undo." },
                { tag: "one sent", sent: 1, wrote: 0, summary: "1 sent. Zib tells you the moment someone writes back.", detail: "" },
                { tag: "answers win", sent: 5, wrote: 2, summary: "2 wrote back. Open Messages to reply.", detail: "" }
            ]
        }
        function test_summary(data) {
            const r = createTemporaryObject(stub, root, { cards: { includedNewCount: 0, sentCount: data.sent, wroteBackCount: data.wrote } })
            const b = createTemporaryObject(bar, root, { reveal: r })
            compare(findChild(b, "summary").text, data.summary)
            compare(findChild(b, "detail").visible, data.detail !== "")
            compare(b.detail, data.detail)
        }

        function test_primaryButton_data() {
            return [
                { tag: "new card waits to be written", newCount: 1, picked: 1, writerOff: false, text: "Write these in my voice", call: "write" },
                { tag: "writer off sends what is ready", newCount: 1, picked: 1, writerOff: true, text: "Send these 1", call: "send" },
                { tag: "all ready", newCount: 0, picked: 3, writerOff: false, text: "Send these 3", call: "send" },
                { tag: "blank draft is not picked", newCount: 0, picked: 0, writerOff: false, text: "" }
            ]
        }
        function test_primaryButton(data) {
            const r = createTemporaryObject(stub, root, { pickedCount: data.picked, writerOff: data.writerOff,
                                                          cards: { includedNewCount: data.newCount, sentCount: 0, wroteBackCount: 0 } })
            const b = createTemporaryObject(bar, root, { reveal: r })
            const button = findChild(b, "primary")
            compare(button.visible, data.text !== "")
            if (data.text === "")
                return
            compare(button.text, data.text)
            mouseClick(button)
            compare(r.calls, [data.call])
        }

        // In the smallest window's bar, with "Write these in my voice", the
        // summary keeps room for its words (above the buttons), and the
        // buttons keep their full size.
        // In the smallest window the detail is read whole: "10 seconds to undo" is its point.
        function test_detailIsWholeInTheSmallestWindow() {
            const r = createTemporaryObject(stub, root, { pickedCount: 5 })
            const b = createTemporaryObject(bar, root, { reveal: r, width: 492 })
            compare(findChild(b, "primary").text, "Send these 5")
            const detail = findChild(b, "detail")
            compare(detail.text, "From your number. 10 seconds to undo.")
            waitForRendering(b)
            verify(!detail.truncated)
            compare(detail.lineCount, 1)
        }

        function test_summaryKeepsRoomInANarrowBar_data() {
            return [
                { tag: "narrow", width: 492, stacked: true },
                { tag: "wide", width: 900, stacked: false }
            ]
        }
        function test_summaryKeepsRoomInANarrowBar(data) {
            const r = createTemporaryObject(stub, root, { pickedCount: 1,
                                                          cards: { includedNewCount: 1, sentCount: 0, wroteBackCount: 0 } })
            const b = createTemporaryObject(bar, root, { reveal: r, width: data.width })
            const summary = findChild(b, "summary")
            const primary = findChild(b, "primary")
            compare(primary.text, "Write these in my voice")
            compare(b.stacked, data.stacked)
            verify(summary.width >= 80, "summary " + summary.width + " wide")
            verify(!summary.truncated)
            waitForRendering(b)
            verify(Math.abs(primary.width - primary.implicitWidth) < 1)
            verify(primary.mapToItem(b, primary.width, 0).x <= b.width - 28, "the button runs past the bar's padding")
            if (data.stacked)
                verify(summary.mapToItem(b, 0, summary.height).y <= primary.mapToItem(b, 0, 0).y)
        }

        function test_keysOnlyInTheirState_data() {
            return [
                // The send keys press "Undo" then: it has the keyboard.
                { tag: "countdown", countdown: 5, picked: 1, calls: ["undo", "undo"] },
                { tag: "send offered", picked: 1, calls: ["send"] },
                { tag: "write offered", picked: 1, newCount: 1, calls: [] },
                { tag: "sending", sendPending: true, picked: 1, calls: [] }
            ]
        }
        function test_keysOnlyInTheirState(data) {
            const r = createTemporaryObject(stub, root, { countdown: data.countdown === undefined ? null : data.countdown,
                                                          sendPending: !!data.sendPending, pickedCount: data.picked,
                                                          cards: { includedNewCount: data.newCount || 0, sentCount: 0, wroteBackCount: 0 } })
            const b = createTemporaryObject(bar, root, { reveal: r })
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(r.calls, data.calls)
            compare(b.sendShortcut, "Ctrl+Return")
        }

        function test_bubbleSplit_data() {
            return [
                { tag: "blank line between", draft: "a\n\nb", lines: ["a", "b"] },
                { tag: "only line feeds", draft: "\n\n", lines: [] },
                { tag: "carriage return binds", draft: "a\r\nb", lines: ["a\r\nb"] },
                // Shown as the text sent shows it: a break inside, nothing at
                // either end (where sending trims it away).
                { tag: "a lone carriage return", draft: "\ra\rb \r\nc\r", lines: ["\ra\nb \r\nc\r"] },
                { tag: "a blank is kept", draft: " ", lines: [" "] },
                { tag: "trailing line feed", draft: "a\n", lines: ["a"] }
            ]
        }
        function test_bubbleSplit(data) {
            compare(Views.bubbleLines(data.draft), data.lines)
        }

        function test_reasonChip_data() {
            return [
                { tag: "asked", over: { unanswered: true, theyWroteLast: true, quietDays: 10 }, chip: "Why now: they asked and waited" },
                { tag: "wrote last", over: { theyWroteLast: true, quietDays: 90 }, chip: "Why now: they wrote last" },
                { tag: "59 days", over: { quietDays: 59 }, chip: "Why now: still warm" },
                { tag: "60 days", over: { quietDays: 60 }, chip: "" }
            ]
        }
        function test_reasonChip(data) {
            const c = createTemporaryObject(draftCard, root, { card: cardValues(data.over), cards: null })
            compare(findChild(c, "whyChip").visible, data.chip !== "")
            if (data.chip !== "")
                compare(findChild(c, "whyChip").text, data.chip)
        }

        function test_editorGivesWayWhenLocked() {
            const c = createTemporaryObject(draftCard, root, { card: cardValues({ state: "ready", byHand: true }), cards: null })
            compare(findChild(c, "editorArea").visible, true)
            c.locked = true
            compare(findChild(c, "editorArea").visible, false)
            compare(findChild(c, "include").enabled, false)
            compare(findChild(c, "bubbles").visible, true)
            c.locked = false
            compare(findChild(c, "editorArea").visible, true)
        }

        // The draft editor is named by its visible label, and Tab moves on
        // to Done instead of typing into the draft; Shift+Tab comes back
        // however the keyboard reports it.
        function test_tabLeavesTheDraftEditor_data() {
            return [
                { tag: "Backtab", key: Qt.Key_Backtab, modifiers: Qt.NoModifier },
                { tag: "Shift+Backtab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier },
                { tag: "Shift+Tab", key: Qt.Key_Tab, modifiers: Qt.ShiftModifier }
            ]
        }
        function test_tabLeavesTheDraftEditor(data) {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            waitForRendering(p)
            const c = findChild(p, "draftCard")
            mouseClick(findChild(c, "writeMyself"))
            tryCompare(c, "typing", true)
            const editor = findChild(c, "editor")
            compare(editor.Accessible.name, "Write your text here")
            keyClick("H")
            keyClick(Qt.Key_Tab)
            compare(c.card.draft, "H")
            compare(c.Window.activeFocusItem, findChild(c, "done"))
            pages.windowKey(editor, data.key, data.modifiers)
            compare(c.Window.activeFocusItem, editor)
            // Backwards out of the editor: to the control before it, never to Done.
            pages.windowKey(editor, data.key, data.modifiers)
            const before = c.Window.activeFocusItem
            verify(before !== editor && before !== findChild(c, "done"), "Shift+Tab went to " + before)
            compare(c.card.draft, "H")
        }

        // The keyboard follows the editor: "Edit" puts it in the draft,
        // "Done" gives it back to the card's "Edit", or to "Write it myself"
        // when the draft was left empty, with the ring a keyboard user sees.
        function test_focusFollowsTheEditor_data() {
            return [
                { tag: "written draft", typed: "Hi", back: "edit" },
                { tag: "empty draft", typed: "", back: "writeMyself" }
            ]
        }
        function test_focusFollowsTheEditor(data) {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            waitForRendering(p)
            const c = findChild(p, "draftCard")
            const closeByKeyboard = () => {
                keyClick(Qt.Key_Tab)
                compare(c.Window.activeFocusItem, findChild(c, "done"))
                keyClick(Qt.Key_Return)
                tryVerify(() => !findChild(c, "editorArea").visible)
                const back = findChild(c, data.back)
                compare(c.Window.activeFocusItem, back)
                verify(back.visualFocus)
                return back
            }
            findChild(c, "writeMyself").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(c, "typing", true)
            for (const ch of data.typed)
                keyClick(ch)
            const back = closeByKeyboard()
            if (data.typed === "")
                return
            compare(c.card.draft, "Hi")
            keyClick(Qt.Key_Return) // on "Edit"
            tryCompare(c, "typing", true)
            compare(c.Window.activeFocusItem, findChild(c, "editor"))
            keyClick("!")
            compare(c.card.draft, "Hi!") // typing goes on from the end
            closeByKeyboard()
        }
        // The countdown takes the keyboard to "Undo" (the send button goes),
        // and its end gives it to a button the bar shows again.
        function test_focusFollowsTheCountdown_data() {
            return [
                { tag: "sent", pickedAfter: 0, next: "showMore" },
                { tag: "undone", pickedAfter: 2, next: "primary" }
            ]
        }
        function test_focusFollowsTheCountdown(data) {
            const r = createTemporaryObject(stub, root, { pickedCount: 2 })
            const b = createTemporaryObject(bar, root, { reveal: r })
            const send = findChild(b, "primary")
            verify(send.visible)
            send.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(r.calls, ["send"])
            r.countdown = 10
            const undo = findChild(b, "undo")
            tryCompare(b.Window, "activeFocusItem", undo)
            verify(undo.visualFocus)
            r.countdown = null
            r.sendPending = data.pickedAfter === 0
            r.pickedCount = data.pickedAfter
            r.sendPending = false
            const next = findChild(b, data.next)
            tryCompare(b.Window, "activeFocusItem", next)
            verify(next.visualFocus)
        }

        function test_writeItMyselfThenDone() {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            waitForRendering(p)
            const c = findChild(p, "draftCard")
            const id = c.card.id
            mouseClick(findChild(c, "writeMyself"))
            compare(c.card.state, "ready")
            compare(c.card.byHand, true)
            compare(c.card.draft, "")
            compare(findChild(c, "editorArea").visible, true)
            tryCompare(c, "typing", true)
            mouseClick(findChild(c, "done"))
            compare(c.card.state, "new")
            compare(c.card.byHand, false)
            compare(findChild(c, "writeMyself").visible, true)
            compare(c.card.id, id)
        }

        // A card that stays keeps its view, so it does not rise again while a
        // neighbour goes or comes back; only the card that comes back rises.
        function test_aCardKeepsItsRiseWhenItsNeighboursChange() {
            pages.makeReveal("twelve")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            const cards = findChild(p, "cards")
            verify(cards.count >= 3)
            const second = cards.itemAt(1)
            const third = cards.itemAt(2)
            verify(second.shown && third.shown)
            Motion.still = false // a view made from here on starts unrisen
            pages.takeCard(0)
            compare(cards.itemAt(0), second)
            compare(cards.itemAt(1), third)
            verify(second.shown && third.shown)
            pages.putCardBack()
            compare(cards.itemAt(1), second)
            compare(cards.itemAt(2), third)
            verify(second.shown && third.shown)
            verify(!cards.itemAt(0).shown)
        }

        function textsIn(item) {
            let found = []
            if (item.visible === false)
                return found
            if (typeof item.text === "string" && item.text !== "")
                found.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(textsIn(item.children[i]))
            return found
        }
        function test_bannerAndColumnSentences_data() {
            const many = []
            for (let i = 0; i < 1205; ++i)
                many.push(lead({ id: "chat-" + i }))
            const privacy = "Found on your Mac. Only the ones you pick go to Zib, as their last few texts with numbers hidden, and Zib doesn't keep them."
            const voice = ["Teach Zib your voice first", "Drafts sound like you once Zib has read a few of your own texts.", "Open Settings"]
            return [
                { tag: "names banner", view: namesBanner, props: {},
                  shown: ["See names instead of numbers? They come from your Contacts and stay on this Mac.", "Show names"], absent: [] },
                { tag: "note banner, shown as given", view: noteBanner, props: { text: "Two sentences here. <b>Not bold</b> %1." },
                  shown: ["Two sentences here. <b>Not bold</b> %1."], absent: [] },
                { tag: "counts with questions unanswered", view: hookView, reveal: { all: many, unansweredCount: 1204 }, props: { voiceTaught: true },
                  shown: ["Went quiet in the last year", "1,205", "1,204 asked you something and never got an answer.", "Nobody answered. Zib already wrote back for you.", privacy],
                  absent: voice },
                { tag: "no question left, voice not taught", view: hookView, reveal: { all: [lead({})], unansweredCount: 0 }, props: { voiceTaught: false },
                  shown: ["Went quiet in the last year", "1", privacy].concat(voice),
                  absent: ["0 asked you something and never got an answer."] }
            ]
        }
        function test_bannerAndColumnSentences(data) {
            const props = Object.assign({}, data.props)
            if (data.view !== noteBanner)
                props.reveal = createTemporaryObject(stub, root, data.reveal || {})
            const v = createTemporaryObject(data.view, root, props)
            const texts = textsIn(v)
            for (const sentence of data.shown)
                verify(texts.indexOf(sentence) >= 0, "missing: " + sentence)
            for (const sentence of data.absent)
                verify(texts.indexOf(sentence) < 0, "shown: " + sentence)
        }

        // A contact's text, a name and a draft that look like markup are shown
        // as typed, and no picture they name is fetched.
        function test_outsideTextIsPlain() {
            const picture = pages.serverUrl() + "/pixel.png"
            const hostile = "<b>bold</b> <img src=\"" + picture + "\">"
            const c = createTemporaryObject(draftCard, root, {
                card: cardValues({ lastFromThem: hostile, name: "<img src=\"" + picture + "\"> Mira",
                                   state: "ready", draft: "<u>under</u>\n" + hostile }), cards: null })
            const r = createTemporaryObject(stub, root, { all: [lead({ lastFromThem: hostile, name: "<i>Mira</i>" })] })
            const h = createTemporaryObject(hookView, root, { reveal: r })
            const n = createTemporaryObject(noteBanner, root, { text: hostile })
            waitForRendering(c)
            const control = createTemporaryObject(richPicture, root, { text: "<img src=\"" + pages.serverUrl() + "/control.png\">" })
            tryVerify(() => pages.requestsTo("/control.png") > 0, 5000)
            waitForRendering(control)
            compare(pages.requestsTo("/pixel.png"), 0)

            const incoming = findChild(findChild(c, "incoming"), "label")
            compare(incoming.text, hostile)
            const column = findChild(c, "drafted")
            const drafted = [column.bubbleAt(0), column.bubbleAt(1)]
            compare(drafted.map(b => b.text), ["<u>under</u>", hostile])
            // Drawn with its tags: as wide as the whole text on one line.
            metrics.text = "<u>under</u>"
            const under = findChild(drafted[0], "label")
            fuzzyCompare(under.implicitWidth, metrics.advanceWidth, 1)
            compare(under.lineCount, 1)
        }

        // A long draft makes the bubbles in view, and the rest as it scrolls
        // in; the card is as tall as all of them from the start.
        function test_longDraftMakesOnlyTheBubblesInView() {
            const lines = []
            for (let i = 0; i < 300; ++i)
                lines.push("Line " + i + (i % 7 === 3 ? " that goes on long enough to wrap onto a second row in the bubble" : ""))
            const v = createTemporaryObject(scrolledCard, root, { card: cardValues({ state: "ready", draft: lines.join("\n") }) })
            waitForRendering(v)
            const column = findChild(v.shown, "drafted")
            const made = () => lines.filter((_, i) => column.bubbleAt(i) !== null).length
            verify(made() > 0 && made() < 40, made())
            compare(column.bubbleAt(0).text, "Line 0")

            // Measured off the main thread, then the height of every line.
            let all = (lines.length - 1) * column.spacing
            for (let i = 0; i < lines.length; ++i)
                all += column.measure(i)
            tryCompare(column, "implicitHeight", all)

            v.contentY = v.contentHeight - v.height
            waitForRendering(v)
            const last = column.bubbleAt(lines.length - 1)
            verify(last !== null)
            compare(last.text, lines[lines.length - 1])
            compare(last.y + last.height, column.height)
            compare(column.bubbleAt(0), null)
            verify(made() < 40, made())
        }

        // A card left out is faint, but for one that went: sent or answered.
        function test_cardOpacity_data() {
            const rows = []
            for (const state of ["new", "ready", "failed", "sending", "sent", "wroteBack"])
                rows.push({ tag: state + " left out", state: state, include: false,
                            opacity: state === "sent" || state === "wroteBack" ? 1 : 0.5 })
            rows.push({ tag: "ready included", state: "ready", include: true, opacity: 1 })
            return rows
        }
        function test_cardOpacity(data) {
            const c = createTemporaryObject(draftCard, root, {
                card: cardValues({ state: data.state, include: data.include, draft: "Hi", stateMessage: "x" }), cards: null })
            compare(c.opacity, data.opacity)
        }

        // "Delivered" once the texts went, and only until an answer came.
        function test_deliveredOnlyWhenSent_data() {
            return [
                { tag: "ready", state: "ready", delivered: false, reply: false },
                { tag: "sending", state: "sending", delivered: false, reply: false },
                { tag: "sent", state: "sent", delivered: true, reply: false },
                { tag: "wrote back", state: "wroteBack", delivered: false, reply: true }
            ]
        }
        function test_deliveredOnlyWhenSent(data) {
            const c = createTemporaryObject(draftCard, root, { card: cardValues({ state: data.state, draft: "Hi" }), cards: null })
            compare(findChild(c, "bubbles").visible, true)
            compare(findChild(c, "delivered").visible, data.delivered)
            compare(findChild(c, "reply").visible, data.reply)
        }

        function test_namesBannerUntilNamesAreAllowed_data() {
            return [
                { tag: "not allowed", allowed: false, banner: true },
                { tag: "allowed", allowed: true, banner: false }
            ]
        }
        function test_namesBannerUntilNamesAreAllowed(data) {
            pages.setContactsAllowed(data.allowed)
            try {
                pages.makeReveal("twelve")
            } finally {
                pages.setContactsAllowed(false)
            }
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            scanned(p)
            compare(pages.reveal.namesAllowed, data.allowed)
            compare(findChild(p, "namesBanner").visible, data.banner)
        }

        function test_quietSinceInTheLocale_data() {
            return [
                { tag: "US English", locale: "en_US", shown: "quiet since Mar 4" },
                { tag: "British English", locale: "en_GB", shown: "quiet since 4 Mar" },
                { tag: "German", locale: "de_DE", shown: "quiet since 4. März" }
            ]
        }
        function test_quietSinceInTheLocale(data) {
            pages.setLocale(data.locale)
            try {
                const c = createTemporaryObject(draftCard, root, { card: cardValues({}), cards: null })
                compare(findChild(c, "quietSince").text, data.shown)
            } finally {
                pages.setLocale("en_US")
            }
        }

        // The day is the one the moment fell on where the user is, either side of UTC.
        function test_quietSinceIsTheLocalDay_data() {
            return [
                { tag: "behind UTC", zone: "America/New_York", at: Date.UTC(2026, 2, 5, 3, 30), shown: "quiet since Mar 4" },
                { tag: "ahead of UTC", zone: "Pacific/Kiritimati", at: Date.UTC(2026, 2, 4, 11, 0), shown: "quiet since Mar 5" }
            ]
        }
        function test_quietSinceIsTheLocalDay(data) {
            pages.setTimeZone(data.zone)
            try {
                const c = createTemporaryObject(draftCard, root, { card: cardValues({ lastAt: new Date(data.at) }), cards: null })
                compare(findChild(c, "quietSince").text, data.shown)
            } finally {
                pages.setTimeZone("")
            }
        }

        function test_chatAddress_data() {
            return [
                { tag: "blanks", handle: "+1 555 201 0001", address: "imessage:+1%20555%20201%200001" },
                { tag: "at sign", handle: "ana@zib.test", address: "imessage:ana@zib.test" }
            ]
        }
        function test_chatAddress(data) {
            compare(Views.chatAddress(data.handle), data.address)
            const c = createTemporaryObject(draftCard, root, { card: cardValues({ state: "wroteBack", handle: data.handle, draft: "Hi" }), cards: null })
            const before = pages.opened.length
            waitForRendering(c)
            mouseClick(findChild(c, "reply"))
            compare(pages.opened.slice(before), [data.address])
        }
    }
}
