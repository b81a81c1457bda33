import QtQuick
import Zib
import QtQuick.Controls as C
import QtQuick.Layouts
import Zib.Model

// The Bring back page: waiting while the scan runs, its failure, nobody to
// bring back, or the headline column beside the cards and the send bar.
Item {
    id: page
    objectName: "bringBackView"
    required property var reveal
    // The application model: whether the voice was taught, and the page switch.
    property var model: null

    readonly property bool wide: width > 900
    readonly property bool locked: reveal.countdown != null || reveal.sendPending
    readonly property string view: reveal.phase === "failed" ? "failed"
                                   : reveal.phase !== "ready" ? "scanning"
                                   : reveal.all.length === 0 ? "allCaughtUp" : "ready"
    readonly property alias hookColumnWidth: hookScroll.width
    readonly property alias listPadding: list.sidePadding

    // The first showing of an idle model scans; snapshots set the model themselves.
    function start() {
        if (reveal.phase !== "idle" || Views.snapshots())
            return
        reveal.scan()
    }
    onVisibleChanged: if (visible) start()
    Component.onCompleted: if (visible) start()

    Item {
        objectName: "scanning"
        anchors.fill: parent
        visible: page.view === "scanning"
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            ZibDots { Layout.alignment: Qt.AlignHCenter; size: 11; animated: parent.visible }
            ZibText {
                Layout.alignment: Qt.AlignHCenter
                text: "Finding the people who went quiet"
                font.pixelSize: 18
                font.weight: Font.Medium
                color: Color.zibNavy
            }
            ZibText {
                Layout.alignment: Qt.AlignHCenter
                text: "This happens on your Mac. Nothing leaves it."
                font.pixelSize: 13
                color: Color.zibMuted
            }
        }
    }

    Failed {
        anchors.fill: parent
        visible: page.view === "failed"
        why: page.reveal.phaseMessage
        onRetry: page.reveal.scan()
    }

    Item {
        objectName: "allCaughtUp"
        anchors.fill: parent
        visible: page.view === "allCaughtUp"
        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(420, parent.width)
            spacing: 16
            StatusBadge { Layout.alignment: Qt.AlignHCenter; symbol: "hand.thumbsup.fill"; tint: Color.zibYellowSoft }
            ZibText {
                Layout.alignment: Qt.AlignHCenter
                text: "Nobody's gone quiet"
                font.pixelSize: 26
                font.weight: Font.Medium
                color: Color.zibNavy
            }
            ZibText {
                Layout.fillWidth: true
                text: "Everyone you texted this year heard from you in the last 3 weeks. Nice work."
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 15
                color: Color.zibMuted
            }
        }
    }

    RowLayout {
        objectName: "ready"
        anchors.fill: parent
        visible: page.view === "ready"
        spacing: 0

        C.ScrollView {
            id: hookScroll
            Layout.preferredWidth: page.wide ? 380 : 310
            Layout.fillHeight: true
            contentWidth: availableWidth
            C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded
            background: Rectangle {
                gradient: Gradient {
                    GradientStop { position: 0; color: Color.zibCream }
                    GradientStop { position: 1; color: "white" }
                }
            }
            Item {
                width: hookScroll.availableWidth
                implicitHeight: hook.implicitHeight + 80
                Hook {
                    id: hook
                    x: page.wide ? 40 : 28
                    y: 40
                    width: parent.width - 2 * x
                    reveal: page.reveal
                    voiceTaught: page.model !== null && page.model.kept != null
                    onOpenSettings: if (page.model) page.model.tab = TabKind.Tab.mac
                }
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Color.zibLine
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            C.ScrollView {
                id: listScroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                Item {
                    width: listScroll.availableWidth
                    implicitHeight: list.implicitHeight + 32 + 24
                    ColumnLayout {
                        id: list
                        readonly property real sidePadding: page.wide ? 36 : 24
                        x: sidePadding
                        y: 32
                        width: parent.width - 2 * sidePadding
                        spacing: 14

                        RowLayout {
                            id: heading
                            Layout.fillWidth: true
                            ZibText {
                                id: title
                                text: "Zib's best 5 to bring back"
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                color: Color.zibNavy
                            }
                            Item { Layout.fillWidth: true; visible: subtitle.visible }
                            ZibText {
                                id: subtitle
                                objectName: "subtitle"
                                // Only when both fit on the row.
                                visible: title.implicitWidth + heading.spacing + implicitWidth <= list.width
                                text: "each in your voice, from your last chat"
                                font.pixelSize: 12
                                color: Color.zibMuted
                            }
                        }
                        NamesBanner {
                            visible: !page.reveal.namesAllowed
                            reveal: page.reveal
                        }
                        NoteBanner {
                            visible: page.reveal.note != null
                            text: page.reveal.note ?? ""
                        }
                        Repeater {
                            objectName: "cards"
                            model: page.reveal.cards
                            delegate: Rise {
                                id: slot
                                required property var model
                                required index
                                DraftCard {
                                    card: slot.model
                                    cards: page.reveal.cards
                                    locked: page.locked
                                    writerOff: page.reveal.writerOff
                                    index: slot.index
                                }
                            }
                        }
                    }
                }
            }
            SendBar {
                reveal: page.reveal
            }
        }
    }
}
