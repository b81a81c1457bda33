import QtQuick
import QtTest
import Zib

// One picture of each page as a person sees it, checked for its size and for
// holding more than one colour.
Item {
    id: root
    width: 1180
    height: 780

    Component { id: bringBack; BringBackView { width: 944; height: 780 } }
    Component { id: dashboard; DashboardView { width: 944; height: 780 } }
    Component { id: agentPage; ScreenAgentView { width: 944; height: 780 } }

    TestCase {
        name: "PageGrabs"
        when: windowShown

        function init() { Motion.still = true }
        function cleanup() { Motion.still = false }

        function distinctColours(image, step) {
            const seen = {}
            let n = 0
            for (let x = 0; x < image.width; x += step)
                for (let y = 0; y < image.height; y += step) {
                    const c = String(image.pixel(x, y))
                    if (!seen[c]) { seen[c] = true; ++n }
                }
            return n
        }

        function check(item, name) {
            waitForRendering(item)
            const image = grabImage(item)
            compare(image.width, 944)
            compare(image.height, 780)
            if (pages.grabDir() !== "")
                image.save(pages.grabDir() + "/" + name + ".png")
            verify(distinctColours(image, 4) > 4, name + " is blank")
        }

        function test_bringBack() {
            pages.makeReveal("quiet")
            const page = createTemporaryObject(bringBack, root, { reveal: pages.reveal, model: fixture.model })
            tryCompare(page, "view", "ready", 20000)
            check(page, "bringback")
        }

        function test_dashboard() {
            pages.setSnapshots(true)
            pages.setDashState("failed", "Zib couldn't load your dashboard. Check your connection and try again.")
            const page = createTemporaryObject(dashboard, root, { dash: pages.dash })
            check(page, "dashboard")
            pages.setSnapshots(false)
        }

        function test_agent() {
            pages.setSnapshots(true)
            pages.setRun({ status: "waiting", pending: { kind: "approve", text: "Save the note to Mira Solano?", detail: "Call her Friday about the Elm Street house." },
                           steps: [{ id: 1, say: "Open Notes", result: "Notes is open", ok: true },
                                   { id: 2, say: "Find the call notes", result: "No note matched", ok: false }] })
            const page = createTemporaryObject(agentPage, root, { agent: pages.agent })
            check(page, "agent")
            pages.setRun({})
            pages.setSnapshots(false)
        }
    }
}
