import QtQuick
import Zib
import QtQuick.Layouts

// The seat is paused: turn it back on at the site, then check again.
ColumnLayout {
    id: page
    objectName: "pausedView"
    required property var model
    property string accountName

    spacing: 24
    Layout.fillWidth: true

    StatusBadge { symbol: "pause.fill"; tint: Color.zibYellow }
    StepHeader {
        title: "Your Zib seat is paused"
        lead: Views.isolated(page.accountName) + " is paused, so Zib stopped reading and writing on this Mac. Your texts stay in Messages and your leads stay in your CRM. Turn it back on to pick up where you left off."
    }
    RowLayout {
        spacing: 12
        ZibPrimary { objectName: "seatOn"; large: true; text: "Turn my seat back on"; onClicked: Views.openSite("account") }
        ZibSecondary { objectName: "checkAgain"; text: "Check again"; onClicked: Actions.check(page.model) }
    }
}
