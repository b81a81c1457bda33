import QtQuick
import QtTest
import Zib
import Zib.Model

Item {
    id: root
    width: 600
    height: 600

    Component { id: sendingCard; SendingCard { width: 220 } }
    Component { id: updateCard; UpdateCard { width: 220 } }
    Component { id: avatar; Avatar {} }
    Component { id: toggle; ZibToggle { label: "Open at login" } }

    TestCase {
        name: "Cards"
        when: windowShown

        function init() {
            Motion.still = false
            fixture.reset()
        }
        function cleanup() { Motion.still = false }

        function test_sending_data() {
            return [
                { tag: "no line", handle: "", problem: "", sent: 0, title: "Sending is off", detail: "Turn it on in Settings to send from your own number.", dot: "" },
                { tag: "no line, a problem left", handle: "", problem: "Messages is signed out.", sent: 3, title: "Sending is off", detail: "Turn it on in Settings to send from your own number.", dot: "" },
                { tag: "problem over count", handle: "+15552010009", problem: "Messages is signed out.", sent: 3, title: "Sending needs you", detail: "Messages is signed out.", dot: "red" },
                { tag: "nothing sent", handle: "+15552010009", problem: "", sent: 0, title: "Sending from this Mac", detail: "From +15552010009", dot: "blue" },
                { tag: "one sent", handle: "+15552010009", problem: "", sent: 1, title: "Sending from this Mac", detail: "1 sent from +15552010009", dot: "blue" },
                { tag: "no grouping", handle: "a@b.co", problem: "", sent: 1204, title: "Sending from this Mac", detail: "1204 sent from a@b.co", dot: "blue" }
            ]
        }
        function test_sending(data) {
            fixture.setLine(data.handle)
            fixture.setRelay(data.problem, data.sent)
            fixture.model.tab = TabKind.Tab.reveal
            const card = createTemporaryObject(sendingCard, root, { model: fixture.model })
            compare(findChild(card, "title").text, data.title)
            compare(card.detail, data.detail)
            const dot = findChild(card, "dot")
            compare(dot.visible, data.dot !== "")
            if (data.dot !== "") {
                compare(Qt.colorEqual(dot.color, data.dot === "red" ? Color.zibRed : Color.zibBlue), true)
                compare(dot.pulsing, data.dot === "blue")
            }
            mouseClick(card)
            compare(fixture.model.tab, TabKind.Tab.mac)
        }

        // [version, notarized, state (0 failed, 1 idle, 2 checking, 3 downloading, 4 installing), failure, note]
        function test_update_data() {
            const longer = "Takes a few seconds. Zib reopens by itself. macOS may ask you to allow it again."
            return [
                { tag: "nothing", version: "", notarized: undefined, state: 1, note: "", form: "none" },
                { tag: "notarized", version: "2.1.0", notarized: true, state: 1, note: "", form: "update", lead: "Takes a few seconds. Zib reopens by itself.", button: "updateNow" },
                { tag: "not notarized", version: "2.1.0", notarized: false, state: 1, note: "", form: "update", lead: longer, button: "updateNow" },
                { tag: "notarized unknown, note hidden", version: "2.1.0", notarized: undefined, state: 1, note: "Zib is up to date (version 1.0.0).", form: "update", lead: longer, button: "updateNow" },
                { tag: "checking", version: "2.1.0", notarized: true, state: 2, note: "", form: "update", button: "updateNow" },
                { tag: "downloading", version: "2.1.0", notarized: true, state: 3, note: "", form: "update", progress: "Downloading" },
                { tag: "installing", version: "2.1.0", notarized: true, state: 4, note: "", form: "update", progress: "Installing, Zib reopens by itself" },
                { tag: "failed", version: "2.1.0", notarized: true, state: 0, failure: "Move Zib to Applications first, then update.", note: "", form: "update", button: "tryAgain" },
                { tag: "note", version: "", notarized: undefined, state: 1, note: "Zib is up to date (version 1.0.0).", form: "note" }
            ]
        }
        function test_update(data) {
            fixture.setUpdate(data.version, data.notarized, data.state, data.failure || "", data.note)
            const card = createTemporaryObject(updateCard, root, { updater: fixture.updater })
            compare(card.form, data.form)
            compare(card.visible, data.form !== "none")
            if (data.form === "none")
                compare(card.implicitHeight, 0)
            if (data.form !== "update")
                return
            compare(findChild(card, "updateTitle").text, "Zib 2.1.0 is ready")
            if (data.lead)
                compare(findChild(card, "updateLead").text, data.lead)
            for (const b of ["updateNow", "tryAgain"])
                compare(findChild(card, b).visible, b === data.button)
            compare(findChild(card, "progress").visible, data.progress !== undefined)
            if (data.progress)
                compare(findChild(card, "progressText").text, data.progress)
            compare(findChild(card, "failure").visible, data.state === 0)
            if (data.failure)
                compare(findChild(card, "failure").text, data.failure)
        }

        // An avatar is read as its initials; the glyph shown without them says nothing.
        function test_avatarReadsOnlyInitials_data() {
            return [
                { tag: "initials", initials: "MK", read: ["MK"] },
                { tag: "none", initials: "", read: [] },
                { tag: "a number's", initials: "#", read: [] }
            ]
        }
        function test_avatarReadsOnlyInitials(data) {
            const a = createTemporaryObject(avatar, root, { initials: data.initials })
            const graphics = fixture.accessibleTree(a).filter(n => n.role === "Graphic").map(n => n.name)
            compare(graphics, data.read)
        }

        // A switch that can't be used looks it: faded, and back when enabled.
        function test_disabledSwitchIsFaded() {
            const t = createTemporaryObject(toggle, root, { enabled: false })
            verify(t.opacity < 0.6)
            t.enabled = true
            compare(t.opacity, 1)
        }

        function test_hideClearsTheUpdatersNote() {
            fixture.setUpdate("", undefined, 1, "", "Zib couldn't check for updates. Check your connection and try again.")
            const card = createTemporaryObject(updateCard, root, { updater: fixture.updater })
            compare(fixture.accessible(findChild(card, "hide")).name, "Hide update note")
            mouseClick(findChild(card, "hide"))
            compare(fixture.updater.note, "")
            compare(card.form, "none")
        }

        function test_failedInstallOffersTheDownloadPage() {
            fixture.setUpdate("2.1.0", true, 0, "Zib couldn't download the update. Check your connection and try again.")
            const card = createTemporaryObject(updateCard, root, { updater: fixture.updater })
            mouseClick(findChild(card, "download"))
            compare(fixture.opened(), [fixture.site() + "/mac"])
        }
    }
}
