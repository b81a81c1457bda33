import QtQuick
import Zib
import QtQuick.Layouts

// A chat that plays itself: the other person's lines after a typing
// indicator, the user's after a short pause; then it clears and starts again.
// With motion off it stands complete.
Item {
    id: chat
    property var steps: [
        { text: "Is the house on Elm still open? Could we see it this week?", mine: false },
        { text: "Hey Teodor! I dropped the ball on this one. Still looking near Elm? I can show you Saturday morning.", mine: true },
        { text: "Yes!! Saturday at 10 works. Bringing Wren.", mine: false }
    ]
    // Milliseconds into the current cycle. Plays by itself unless a caller
    // drives it (autoplay off).
    property bool autoplay: true
    property real elapsed: 0
    readonly property bool still: Motion.off
    readonly property var timeline: schedule(steps)
    readonly property var state: still ? { shown: steps.length, typing: false } : stateAt(elapsed)
    readonly property int shown: state.shown
    readonly property bool typing: state.typing

    // One cycle as moments (ms) at which `shown` and `typing` change.
    function schedule(list) {
        let t = 0
        let shownNow = 0
        const events = [{ at: 0, shown: 0, typing: false }]
        for (let i = 0; i < list.length; ++i) {
            if (list[i].mine) {
                t += 700
            } else {
                events.push({ at: t, shown: shownNow, typing: true })
                t += 1100
            }
            shownNow = i + 1
            events.push({ at: t, shown: shownNow, typing: false })
            t += 1400
        }
        t += 3000
        events.push({ at: t, shown: 0, typing: false })
        t += 600
        return { events: events, length: t }
    }
    function stateAt(ms) {
        const events = timeline.events
        const t = ms % timeline.length
        let current = events[0]
        for (const e of events) {
            if (e.at <= t)
                current = e
        }
        return { shown: current.shown, typing: current.typing }
    }
    function nextMoment(ms) {
        const t = ms % timeline.length
        const base = ms - t
        for (const e of timeline.events) {
            if (e.at > t)
                return base + e.at
        }
        return base + timeline.length
    }

    implicitHeight: Math.max(230, column.implicitHeight) + 36
    Layout.fillWidth: true

    // One wait at a time, to the next change; nothing runs between changes,
    // nor while the chat can't be seen.
    Timer {
        id: wait
        objectName: "wait"
        running: chat.autoplay && !chat.still && chat.Seen.now
        repeat: false
        interval: Math.max(1, chat.nextMoment(chat.elapsed) - chat.elapsed)
        onTriggered: {
            chat.elapsed = chat.nextMoment(chat.elapsed) % chat.timeline.length
            restart()
        }
    }

    CardFace {
        id: card
        anchors.fill: parent
        radius: 24
        fill: Qt.rgba(1, 1, 1, 0.85)
        outline: "white"
        shadowColor: Qt.rgba(11 / 255, 27 / 255, 63 / 255, 0.10)
        shadowRadius: 30
        shadowY: 14
    }
    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: chat.width - 36
        spacing: 8

        Repeater {
            model: chat.steps
            delegate: Bubble {
                required property var modelData
                required property int index
                text: modelData.text
                mine: modelData.mine
                readonly property bool shown: index < chat.shown
                // Stays in place while it fades out, so clearing the chat is never a jump.
                visible: opacity > 0
                opacity: shown ? 1 : 0
                scale: shown ? 1 : 0.9
                transformOrigin: mine ? Item.BottomRight : Item.BottomLeft
                Behavior on opacity { enabled: !chat.still; NumberAnimation { duration: shown ? 450 : 400; easing.type: Easing.OutCubic } }
                Behavior on scale { enabled: !chat.still; NumberAnimation { duration: 450; easing.type: Easing.OutBack; easing.overshoot: 0.8 } }
            }
        }
        Item {
            objectName: "typing"
            visible: opacity > 0
            opacity: chat.typing ? 1 : 0
            Behavior on opacity { enabled: !chat.still; NumberAnimation { duration: 200 } }
            implicitWidth: typingDots.width + 24
            implicitHeight: typingDots.height + 20
            BubbleShape {
                anchors.fill: parent
                mine: false
                fill: Color.zibBubbleIn
            }
            ZibDots {
                id: typingDots
                x: 12
                y: 10
                size: 6
                animated: true
            }
        }
    }
}
