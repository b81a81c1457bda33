import QtQuick
import QtTest
import Zib

Item {
    id: root
    width: 1180
    height: 780

    Component { id: page; ScreenAgentView { width: 944; height: 780 } }

    TestCase {
        name: "AgentPage"
        when: windowShown

        function init() {
            Motion.still = true
            pages.setRun({})
            pages.agent.trusted = true
        }
        function cleanup() {
            Motion.still = false
            pages.setSnapshots(false)
            pages.setRun({})
        }
        function names(p) { return p.sections.map(s => s.name + ":" + s.index) }

        function test_sectionsByRun_data() {
            const steps = [{ id: 1, say: "Open Notes", result: "Open", ok: true }]
            return [
                { tag: "fresh, not trusted", trusted: false, run: {}, sections: ["header:0", "accessibility:1", "task:1", "rules:3"], doIt: true, doItEnabled: false },
                { tag: "running", run: { status: "running", steps: steps }, sections: ["header:0", "task:1", "steps:2", "rules:3"], status: "Working\u2026" },
                { tag: "waiting", run: { status: "waiting", steps: steps, pending: { kind: "approve", text: "Save?", detail: "" } },
                  sections: ["header:0", "task:1", "pending:0", "steps:2", "rules:3"], status: "Waiting for your OK" },
                { tag: "asking", run: { status: "asking", pending: { kind: "ask", text: "Which?", detail: "d" } },
                  sections: ["header:0", "task:1", "pending:0", "rules:3"], status: "Waiting for your answer" },
                { tag: "done", run: { status: "done", summary: "Saved." }, sections: ["header:0", "task:1", "summary:0", "rules:3"], doIt: true, title: "Done" },
                { tag: "stopped", run: { status: "stopped", summary: "Stopped." }, sections: ["header:0", "task:1", "summary:0", "rules:3"], doIt: true, title: "Stopped" },
                { tag: "error", run: { status: "error", summary: "x", error: "No app." }, sections: ["header:0", "task:1", "summary:0", "rules:3"], doIt: true, title: "Stopped with a problem" },
                { tag: "done without texts", run: { status: "done" }, sections: ["header:0", "task:1", "rules:3"], doIt: true }
            ]
        }
        function test_sectionsByRun(data) {
            pages.setSnapshots(true)
            pages.agent.trusted = data.trusted !== false
            pages.setRun(data.run)
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            compare(names(p), data.sections)
            const busy = !!data.status
            compare(findChild(p, "goal").enabled, !busy)
            compare(findChild(p, "stop").visible, busy)
            compare(findChild(p, "doIt").visible, !busy)
            if (data.doItEnabled !== undefined)
                compare(findChild(p, "doIt").enabled, data.doItEnabled)
            if (busy)
                compare(findChild(p, "runStatus").text, data.status)
            if (data.title)
                compare(findChild(p, "summaryTitle").text, data.title)
            if (data.tag === "error")
                compare(findChild(p, "summaryText").text, "No app.")
        }

        function test_pendingKinds() {
            pages.setSnapshots(true)
            pages.setRun({ status: "asking", pending: { kind: "ask", text: "Which?", detail: "" } })
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            compare(findChild(p, "answer").visible, true)
            compare(findChild(p, "approve").visible, false)
            compare(findChild(p, "detail").visible, false)
            pages.setRun({ status: "waiting", pending: { kind: "approve", text: "Save?", detail: "to Mira" } })
            compare(findChild(p, "answer").visible, false)
            compare(findChild(p, "approve").visible, true)
            compare(findChild(p, "skip").visible, true)
            compare(findChild(p, "detail").visible, true)
        }

        function test_pollWritesTrustedWhileShown() {
            pages.setTrusted(true)
            pages.agent.trusted = false
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            compare(p.poll.interval, 2000)
            compare(p.poll.running, true)
            tryCompare(pages.agent, "trusted", true) // the first check comes as the page shows
            pages.setTrusted(false)
            p.poll.triggered()
            compare(pages.agent.trusted, false)
            p.visible = false
            compare(p.poll.running, false)
            p.visible = true
            compare(p.poll.running, true)
            pages.setTrusted(true)
        }

        function test_pollNeverRunsInSnapshots() {
            pages.setSnapshots(true)
            pages.setTrusted(true)
            pages.agent.trusted = false
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            compare(p.poll.running, false)
            compare(pages.agent.trusted, false)
        }

        function test_turnOnPromptsAndOpensSettings() {
            pages.setSnapshots(true)
            pages.agent.trusted = false
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            waitForRendering(p)
            mouseClick(findChild(p, "turnOn"))
            verify(pages.prompted)
            compare(pages.panes[pages.panes.length - 1],
                    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")
        }

        function test_buttonsReachTheRun_data() {
            return [
                { tag: "approve", button: "approve", status: "waiting", reply: "approve", stopped: false },
                { tag: "skip", button: "skip", status: "waiting", reply: "skip", stopped: false },
                { tag: "stop", button: "stop", status: "waiting", reply: "none", stopped: true }
            ]
        }
        function test_buttonsReachTheRun(data) {
            pages.setSnapshots(true)
            pages.setTrusted(true)
            pages.holdWait()
            compare(pages.reply, "waiting")
            pages.setRun({ status: data.status, pending: { kind: "approve", text: "Save?", detail: "" } })
            const p = createTemporaryObject(page, root, { agent: pages.agent })
            waitForRendering(p)
            mouseClick(findChild(p, data.button))
            compare(pages.reply, data.reply)
            compare(pages.ioStopped(), data.stopped)
        }
    }
}
