import QtQuick
import QtTest
import Zib

// A person's whole round on the Bring back page, by clicks and keys: the scan
// of a chat.db, two cards kept, drafts from the back end, a send undone with
// Escape, a send again with the keyboard, and the texts in Messages.
Item {
    id: root
    width: 1180
    height: 780

    Component { id: page; BringBackView { width: 944; height: 780 } }

    TestCase {
        name: "BringBackRound"
        when: windowShown

        function init() { Motion.still = true }
        function cleanup() { Motion.still = false }

        // Switches a card's include off from the keyboard: it may lie below the fold.
        function leaveOut(card) {
            findChild(card, "include").forceActiveFocus()
            keyClick(Qt.Key_Space)
        }
        function cardsOf(p) {
            const out = []
            const repeater = findChild(p, "cards")
            for (let i = 0; i < repeater.count; ++i)
                out.push(repeater.itemAt(i).content)
            return out
        }

        function test_wholeRound() {
            pages.makeReveal("standin")
            const p = createTemporaryObject(page, root, { reveal: pages.reveal })
            tryCompare(p, "view", "ready", 20000)
            waitForRendering(p)
            const cards = cardsOf(p)
            compare(cards.length, 5)
            // Keep the first two: one switch by pointer, the rest from the keyboard.
            mouseClick(findChild(cards[2], "include"))
            leaveOut(cards[3])
            leaveOut(cards[4])
            for (let i = 2; i < 5; ++i)
                compare(cards[i].card.include, false)
            const bar = findChild(p, "sendBar")
            const primary = findChild(bar, "primary")
            compare(primary.text, "Write these in my voice")
            waitForRendering(p)
            mouseClick(primary)
            tryCompare(primary, "text", "Send these 2", 20000)
            compare(cards[0].card.state, "ready")
            compare(cards[0].bubbles, ["Hello again!", "Still looking?"])
            compare(cards[2].card.state, "new")

            waitForRendering(p)
            mouseClick(primary)
            compare(bar.mode, "countdown")
            compare(p.locked, true)
            compare(findChild(cards[0], "include").enabled, false)
            pages.advance(3)
            compare(findChild(bar, "countdownHint").text, "Change your mind? You have 7 seconds.")
            keyClick(Qt.Key_Escape)
            compare(bar.mode, "idle")
            compare(findChild(p, "noteText").text, "Nothing was sent.")
            compare(pages.sentTexts(), [])

            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(bar.mode, "countdown")
            pages.advance(10)
            tryCompare(bar, "mode", "idle", 20000)
            compare(cards[0].card.state, "sent")
            compare(cards[1].card.state, "sent")
            compare(findChild(bar, "summary").text, "2 sent. Zib tells you the moment someone writes back.")
            const first = cards[0].card.id
            const second = cards[1].card.id
            compare(pages.sentTexts(), [first + ": Hello again!", first + ": Still looking?",
                                        second + ": Hello again!", second + ": Still looking?"])
        }
    }
}
