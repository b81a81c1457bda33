import QtQuick
import Zib
import QtQuick.Layouts

// The left column of the Bring back page: what the scan found, at a glance.
ColumnLayout {
    id: hook
    objectName: "hook"
    required property var reveal
    property bool voiceTaught: false
    signal openSettings()

    readonly property var topLead: reveal.all.length ? reveal.all[0] : null
    readonly property bool quoteCase: topLead !== null && topLead.lastFromThem != null && topLead.theyWroteLast
    readonly property string quote: quoteCase ? Views.cut(topLead.lastFromThem, 70) : ""
    readonly property string count: Views.grouped(reveal.all.length)
    readonly property string moreText: reveal.all.length > 5 ? "and " + Views.grouped(reveal.all.length - 5) + " more" : ""
    // The rise index of each item, in order, for tests and the layout.
    readonly property var riseIndexes: items.filter(i => i.visible).map(i => i.index)
    readonly property var items: [caption, headline, faces, counts, voice, privacy]

    spacing: 26

    Rise {
        id: caption
        index: 0
        Eyebrow { text: "Bring back" }
    }
    Rise {
        id: headline
        index: 1
        ColumnLayout {
            spacing: 10
            Marked {
                objectName: "headline"
                Layout.fillWidth: true
                before: hook.quoteCase ? Views.isolated(hook.topLead.name) + " wrote \u201C" + Views.isolated(hook.quote) + "\u201D "
                                       : hook.count + " people "
                marked: hook.quoteCase ? hook.topLead.quietDays + " days ago." : "went quiet."
                size: hook.quoteCase ? 26 : 30
            }
            ZibText {
                visible: hook.quoteCase
                Layout.fillWidth: true
                text: "Nobody answered. Zib already wrote back for you."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Color.zibMuted
            }
        }
    }
    Rise {
        id: faces
        index: 2
        Row {
            spacing: -10
            Repeater {
                objectName: "faces"
                model: hook.reveal.all.slice(0, 5)
                delegate: Rise {
                    id: face
                    required property var modelData
                    required index
                    Avatar { initials: face.modelData.initials; size: 40; index: face.index }
                }
            }
            ZibText {
                objectName: "more"
                visible: hook.moreText !== ""
                leftPadding: 18
                anchors.verticalCenter: parent.verticalCenter
                text: hook.moreText
                font.pixelSize: 13
                color: Color.zibMuted
            }
        }
    }
    Rise {
        id: counts
        index: 3
        ZibCard {
            padding: 18
            fill: "white"
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                ZibText { text: "Went quiet in the last year"; font.pixelSize: 13; color: Color.zibMuted }
                ZibText {
                    objectName: "count"
                    text: hook.count
                    font.pixelSize: 46
                    font.bold: true
                    color: Color.zibNavy
                }
                RowLayout {
                    visible: hook.reveal.unansweredCount > 0
                    spacing: 6
                    Layout.fillWidth: true
                    Rectangle { width: 7; height: 7; radius: 3.5; color: Color.zibRed }
                    ZibText {
                        objectName: "unanswered"
                        Layout.fillWidth: true
                        text: Views.grouped(hook.reveal.unansweredCount) + " asked you something and never got an answer."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Color.zibNavy
                    }
                }
            }
        }
    }
    Rise {
        id: voice
        index: 4
        visible: !hook.voiceTaught
        ZibCard {
            padding: 16
            fill: Color.zibYellowSoft
            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true
                ZibText { text: "Teach Zib your voice first"; font.pixelSize: 14; font.weight: Font.DemiBold; color: Color.zibNavy }
                ZibText {
                    Layout.fillWidth: true
                    text: "Drafts sound like you once Zib has read a few of your own texts."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Color.zibMuted
                }
                ZibSecondary {
                    objectName: "openSettings"
                    compact: true
                    text: "Open Settings"
                    onClicked: hook.openSettings()
                }
            }
        }
    }
    Rise {
        id: privacy
        index: 5
        RowLayout {
            spacing: 8
            Symbol { symbol: "lock.fill"; tint: Color.zibMuted; size: 11 }
            ZibText {
                Layout.fillWidth: true
                text: "Found on your Mac. Only the ones you pick go to Zib, as their last few texts with numbers hidden, and Zib doesn't keep them."
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Color.zibMuted
            }
        }
    }
}
