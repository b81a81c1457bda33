import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts

// One person who went quiet: who, their last text, and the reply as it will
// arrive, one bubble per line. It changes its card only through `cards`, by
// the card's id, so an edit to a card that has left the list goes nowhere.
Item {
    id: root
    objectName: "draftCard"
    required property var card  // the card's roles
    required property var cards // the list it lives in
    property bool locked: false
    property bool writerOff: false
    property int index: 0
    property bool editing: false
    property bool hover: hoverArea.containsMouse

    readonly property string state_: card.state
    readonly property string draft: card.draft
    readonly property bool delivered: state_ === "sending" || state_ === "sent" || state_ === "wroteBack"
    readonly property string why: card.unanswered ? "they asked and waited"
                                  : card.theyWroteLast ? "they wrote last"
                                  : card.quietDays < 60 ? "still warm" : ""
    readonly property var bubbles: Views.bubbleLines(draft)
    readonly property bool showsEditor: state_ === "ready" && !locked && (editing || (card.byHand && draft === ""))
    readonly property bool showsBubbles: (state_ === "ready" && !showsEditor) || delivered
    readonly property bool typing: editorArea.item !== null && editorArea.item.typing

    function writeItMyself() {
        cards.writeByHand(card.id)
        edit()
    }
    // The editor takes the keyboard as it opens: typing goes into the draft.
    function edit() {
        editing = true
        Qt.callLater(() => { if (editorArea.item) editorArea.item.focusEditor() })
    }
    // The keyboard goes back to what opens the editor again, "Edit" or
    // "Write it myself" (an empty draft), with its ring when Done had one.
    function done() {
        const ring = editorArea.item !== null && editorArea.item.doneHasRing
        editing = false
        cards.finishByHand(card.id)
        const back = editLink.visible ? editLink : writeMyselfLink.visible ? writeMyselfLink : null
        if (back)
            back.forceActiveFocus(ring ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    function openChat() { Views.openChat(card.handle) }

    implicitHeight: column.implicitHeight + 36
    Layout.fillWidth: true
    opacity: card.include || state_ === "sent" || state_ === "wroteBack" ? 1 : 0.5

    CardFace {
        id: face
        anchors.fill: parent
        radius: 20
        outline: root.hover ? Qt.rgba(11 / 255, 27 / 255, 63 / 255, 0.25) : Color.zibLine
        shadowColor: Qt.rgba(11 / 255, 27 / 255, 63 / 255, root.hover ? 0.1 : 0.04)
        shadowRadius: root.hover ? 18 : 10
        shadowY: root.hover ? 8 : 4
        // The card's hover eases even when motion is off.
        Behavior on shadowRadius { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Behavior on shadowY { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: root.width - 36
        spacing: 12

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Avatar { initials: root.card.initials; size: 38; index: root.index }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                ZibText {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: root.card.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Color.zibNavy
                }
                ZibText {
                    objectName: "quietSince"
                    text: "quiet since " + Views.monthDay(root.card.lastAt)
                    font.pixelSize: 12
                    color: Color.zibMuted
                }
            }
            ZibDots { visible: root.state_ === "sending"; size: 5; animated: visible }
            Chip { objectName: "sentMark"; visible: root.state_ === "sent"; text: "Sent"; fill: Color.zibSky; ink: Color.zibNavy }
            Chip { objectName: "wroteBackMark"; visible: root.state_ === "wroteBack"; text: "Wrote back"; fill: Color.zibYellow; ink: Color.zibNavy }
            ZibToggle {
                objectName: "include"
                visible: !root.delivered
                enabled: !root.locked
                label: "Include " + Views.isolated(root.card.name)
                isOn: root.card.include
                onClicked: root.cards.setInclude(root.card.id, isOn)
            }
        }

        Bubble {
            objectName: "incoming"
            visible: root.card.lastFromThem != null
            text: root.card.lastFromThem ?? ""
            mine: false
        }

        // new
        RowLayout {
            visible: root.state_ === "new"
            spacing: 12
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            ZibText {
                objectName: "writesLater"
                visible: !root.writerOff
                text: "Zib writes this one when you're ready"
                font.pixelSize: 12
                color: Color.zibMuted
            }
            Symbol { visible: !root.locked; symbol: "pencil"; size: 12 }
            ZibLink {
                id: writeMyselfLink
                objectName: "writeMyself"
                visible: !root.locked
                text: "Write it myself"
                Accessible.description: root.card.name
                onClicked: root.writeItMyself()
            }
        }

        // writing
        RowLayout {
            visible: root.state_ === "writing"
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Item {
                implicitWidth: writingDots.implicitWidth + 28
                implicitHeight: writingDots.implicitHeight + 22
                BubbleShape { anchors.fill: parent; mine: true; fill: Color.zibIMessage; opacity: 0.18 }
                ZibDots { id: writingDots; anchors.centerIn: parent; size: 6; animated: root.state_ === "writing" }
            }
        }

        // ready: the bubbles with "Edit", or the editor
        ColumnLayout {
            objectName: "bubbles"
            visible: root.showsBubbles
            spacing: 4
            Layout.fillWidth: true
            // Only while shown: a long draft being edited is not laid out twice.
            BubbleColumn {
                objectName: "drafted"
                Layout.fillWidth: true
                lines: root.showsBubbles ? root.bubbles : []
                spacing: 4
                delegate: Component { Bubble { mine: true } }
            }
            RowLayout {
                visible: root.state_ === "ready" && !root.locked
                Layout.alignment: Qt.AlignRight
                spacing: 4
                Symbol { symbol: "pencil"; size: 12 }
                ZibLink {
                    id: editLink
                    objectName: "edit"
                    text: "Edit"
                    Accessible.description: root.card.name
                    onClicked: root.edit()
                }
            }
            ZibText {
                objectName: "delivered"
                visible: root.state_ === "sent"
                Layout.alignment: Qt.AlignRight
                text: "Delivered from your number"
                font.pixelSize: 11
                color: Color.zibMuted
            }
            ZibPrimary {
                objectName: "reply"
                visible: root.state_ === "wroteBack"
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 6
                text: "Reply in Messages"
                Accessible.description: root.card.name
                onClicked: root.openChat()
            }
        }
        // Made only while shown: a hidden editor would lay out a long draft at no width.
        Loader {
            id: editorArea
            objectName: "editorArea"
            active: root.showsEditor
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                readonly property bool typing: editor.activeFocus
                readonly property bool doneHasRing: doneButton.visualFocus
                // Typing goes on from the end of the draft.
                function focusEditor() {
                    editor.cursorPosition = editor.length
                    editor.forceActiveFocus()
                }
                spacing: 6
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(70, Math.min(140, editor.implicitHeight + 20))
                    radius: 14
                    color: Color.zibPage
                    border.color: Color.zibNavy
                    border.width: 1.5
                    C.ScrollView {
                        anchors.fill: parent
                        anchors.margins: 10
                        C.TextArea {
                            id: editor
                            objectName: "editor"
                            text: root.draft
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            color: Color.zibNavy
                            padding: 0
                            background: null
                            // A character no text can carry is refused: the field keeps the card's draft.
                            onTextChanged: if (text !== root.draft && !root.cards.setDraft(root.card.id, text))
                                              text = Qt.binding(() => root.draft)
                            Accessible.name: "Write your text here"
                            Accessible.description: root.card.name
                            // Qt Quick sets a text box's description to its
                            // placeholder once a screen reader listens: take it back.
                            Accessible.onDescriptionChanged: if (Accessible.description !== root.card.name)
                                                                 Accessible.description = Qt.binding(() => root.card.name)
                        }
                    }
                    ZibText {
                        // The editor's name already: read once.
                        Accessible.ignored: true
                        visible: root.draft === ""
                        x: 16
                        y: 12
                        text: "Write your text here"
                        font.pixelSize: 14
                        color: Color.zibMuted
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    ZibText {
                        objectName: "lineHint"
                        visible: root.draft.indexOf("\n") >= 0
                        text: "Each line goes as its own text."
                        font.pixelSize: 11
                        color: Color.zibMuted
                    }
                    Item { Layout.fillWidth: true }
                    ZibSecondary {
                        id: doneButton
                        objectName: "done"
                        compact: true
                        text: "Done"
                        Accessible.description: root.card.name
                        onClicked: root.done()
                    }
                }
            }
        }

        // failed
        RowLayout {
            visible: root.state_ === "failed"
            spacing: 6
            Symbol { symbol: "exclamationmark.circle.fill"; tint: Color.zibDanger; size: 13 }
            ZibText {
                objectName: "failure"
                Layout.fillWidth: true
                text: root.card.stateMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Color.zibDanger
            }
        }

        RowLayout {
            spacing: 8
            Chip { objectName: "whyChip"; visible: root.why !== ""; text: "Why now: " + root.why; fill: Color.zibYellowSoft; ink: Color.zibNavy }
            Chip { objectName: "smsChip"; visible: root.card.sms; text: "Text message"; fill: Color.zibPage; ink: Color.zibMuted }
        }
    }
}
