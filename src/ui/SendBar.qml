import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Shapes

// The foot of the card list: what happened so far, five more people, writing
// the drafts, and the send with its ten-second undo.
Rectangle {
    id: bar
    objectName: "sendBar"
    required property var reveal

    readonly property var countdown: reveal.countdown
    readonly property bool counting: countdown != null
    // countdown > sending > writing > idle
    readonly property string mode: counting ? "countdown" : reveal.sendPending ? "sending" : reveal.busy ? "writing" : "idle"
    readonly property var cards: reveal.cards
    readonly property bool needsWriting: !reveal.writerOff && cards.includedNewCount > 0
    readonly property string primary: reveal.pickedCount > 0 && !needsWriting ? "send" : needsWriting ? "write" : ""
    readonly property string summary: cards.wroteBackCount > 0 ? cards.wroteBackCount + " wrote back. Open Messages to reply."
                                      : cards.sentCount === 0 ? "Pick who to bring back."
                                      : cards.sentCount + " sent. Zib tells you the moment someone writes back."
    readonly property string detail: cards.sentCount > 0 ? "" : "From your number. 10 seconds to undo."
    readonly property string sendShortcut: "Ctrl+Return"
    readonly property bool sendArmed: mode === "idle" && primary === "send"
    readonly property bool undoArmed: mode === "countdown"

    // Room the idle texts keep beside the buttons. With less (the smallest
    // window) they go above the buttons instead of shrinking to a few words
    // a line.
    // As the layout gives them: whole points.
    readonly property real buttonsWidth: Math.ceil(showMore.implicitWidth)
                                         + (primaryButton.visible ? Math.ceil(primaryButton.implicitWidth) + row.spacing : 0)
    readonly property real summaryRoom: content.width - buttonsWidth - 8 - 2 * row.spacing
    readonly property bool stacked: mode === "idle" && summaryRoom < 160

    // The keyboard follows the send: "Undo" takes it as the countdown starts
    // (the button that started it goes), and when the countdown ends with it
    // there, the first button the bar shows again takes it back. After the
    // bindings of the new mode, so that the buttons are shown or gone.
    property bool focusAfterCountdown: false
    property bool ringAfterCountdown: false
    onModeChanged: {
        const focused = bar.Window.activeFocusItem
        if (mode === "countdown") {
            // A click leaves no ring; Return, Space or the send keys do.
            ringAfterCountdown = !focused || focused.visualFocus !== false
            focusAfterCountdown = false
            Qt.callLater(moveFocus)
        } else if (focused === undo || focusAfterCountdown) {
            if (focused === undo)
                ringAfterCountdown = undo.visualFocus
            focusAfterCountdown = true
            Qt.callLater(moveFocus)
        }
    }
    function moveFocus() {
        const reason = ringAfterCountdown ? Qt.TabFocusReason : Qt.OtherFocusReason
        if (mode === "countdown") {
            if (undo.visible)
                undo.forceActiveFocus(reason)
            return
        }
        const focused = bar.Window.activeFocusItem
        // A control the user went to meanwhile keeps the keyboard.
        if (!focusAfterCountdown || (focused && focused !== undo && focused.activeFocusOnTab && focused.visible))
            return
        const next = primaryButton.visible ? primaryButton : showMore.visible ? showMore : null
        if (next) {
            focusAfterCountdown = false
            next.forceActiveFocus(reason)
        }
    }

    implicitHeight: content.implicitHeight + 32 + 1
    Layout.fillWidth: true
    color: "white"

    Shortcut {
        objectName: "undoKey"
        sequence: "Escape"
        enabled: bar.undoArmed && bar.visible
        onActivated: bar.reveal.undo()
    }
    Shortcut {
        objectName: "sendKey"
        sequences: [bar.sendShortcut, "Ctrl+Enter"]
        enabled: bar.sendArmed && bar.visible
        onActivated: bar.reveal.send()
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Color.zibLine
    }
    ColumnLayout {
        id: content
        x: 28
        y: 17
        width: bar.width - 56
        spacing: 10

        Item {
            id: stackedSlot
            visible: bar.stacked
            Layout.fillWidth: true
            implicitHeight: texts.implicitHeight
        }
        RowLayout {
            id: row
            Layout.fillWidth: true
            spacing: 14

            // Countdown
            Item {
                id: ring
                objectName: "ring"
                visible: bar.mode === "countdown"
                readonly property real fraction: bar.counting ? bar.countdown / 10 : 0
                implicitWidth: 34
                implicitHeight: 34
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: Color.zibLine
                        strokeWidth: 4
                        fillColor: "transparent"
                        capStyle: ShapePath.FlatCap
                        PathAngleArc { centerX: 17; centerY: 17; radiusX: 15; radiusY: 15; startAngle: 0; sweepAngle: 360 }
                    }
                    ShapePath {
                        strokeColor: Color.zibYellow
                        strokeWidth: 4
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: 17; centerY: 17; radiusX: 15; radiusY: 15
                            startAngle: -90
                            sweepAngle: 360 * ring.fraction
                            Behavior on sweepAngle { enabled: !Motion.off; NumberAnimation { duration: 1000 } }
                        }
                    }
                }
                ZibText {
                    // The hint beside it says the seconds in words.
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: bar.counting ? String(bar.countdown) : ""
                    font.pixelSize: 13
                    font.bold: true
                    color: Color.zibNavy
                }
            }
            ColumnLayout {
                objectName: "countdown"
                visible: bar.mode === "countdown"
                spacing: 2
                // Announced as it shows and as each second goes: what is
                // sent, and the time left to undo it.
                Accessible.role: Accessible.Notification
                Accessible.name: countdownTitle.text + ". " + countdownHint.text
                ZibText {
                    id: countdownTitle
                    objectName: "countdownTitle"
                    text: "Sending " + bar.reveal.pickedCount + " from your number"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Color.zibNavy
                }
                ZibText {
                    id: countdownHint
                    objectName: "countdownHint"
                    text: "Change your mind? You have " + (bar.counting ? bar.countdown : 0) + " seconds."
                    font.pixelSize: 12
                    color: Color.zibMuted
                }
            }

            // Sending and writing
            ZibDots {
                visible: bar.mode === "sending" || bar.mode === "writing"
                size: 7
                animated: visible
            }
            ZibText {
                objectName: "busyText"
                visible: bar.mode === "sending" || bar.mode === "writing"
                text: bar.mode === "sending" ? "Sending from your number" : "Zib is writing in your voice"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Color.zibNavy
            }

            // Idle: the texts beside the buttons, or above them when stacked
            Item {
                id: besideSlot
                visible: bar.mode === "idle" && !bar.stacked
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                implicitHeight: texts.implicitHeight
            }
            ColumnLayout {
                id: texts
                parent: bar.stacked ? stackedSlot : besideSlot
                width: parent.width
                visible: bar.mode === "idle"
                spacing: 2
                ZibText {
                    objectName: "summary"
                    Layout.fillWidth: true
                    text: bar.summary
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Color.zibNavy
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                ZibText {
                    objectName: "detail"
                    Layout.fillWidth: true
                    visible: bar.detail !== ""
                    text: bar.detail
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Color.zibMuted
                    // Wrapped, never cut: "10 seconds to undo" is the point of it.
                    wrapMode: Text.Wrap
                }
            }
            Item {
                visible: !bar.stacked
                Layout.fillWidth: bar.mode !== "idle"
                Layout.minimumWidth: 8
            }
            ZibSecondary {
                id: undo
                objectName: "undo"
                visible: bar.mode === "countdown"
                text: "Undo"
                onClicked: bar.reveal.undo()
            }
            ZibSecondary {
                id: showMore
                objectName: "showMore"
                // Stacked, the buttons alone fill the row, at its trailing end.
                Layout.leftMargin: bar.stacked ? Math.max(0, content.width - bar.buttonsWidth) : 0
                visible: bar.mode === "idle"
                text: "Show 5 more"
                onClicked: bar.reveal.nextFive()
            }
            ZibPrimary {
                id: primaryButton
                objectName: "primary"
                visible: bar.mode === "idle" && bar.primary !== ""
                large: true
                text: bar.primary === "send" ? "Send these " + bar.reveal.pickedCount : "Write these in my voice"
                C.ToolTip.visible: bar.primary === "send" && hovered
                C.ToolTip.text: bar.sendShortcut
                C.ToolTip.delay: 600
                onClicked: bar.primary === "send" ? bar.reveal.send() : bar.reveal.writeDrafts()
            }
        }
    }
}
