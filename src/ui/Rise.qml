import QtQuick
import Zib
import QtQuick.Layouts

// The entrance: the content starts transparent 12 pt below its place and
// rises into view 60 ms after the element before it; at once when motion is off.
Item {
    id: rise
    property int index: 0
    property bool shown: false
    default property Item content
    readonly property bool settled: shown || Motion.off

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0
    Layout.fillWidth: true

    onContentChanged: {
        if (!content)
            return
        content.parent = rise
        content.width = Qt.binding(() => rise.width)
    }
    Component.onCompleted: {
        if (Motion.off)
            shown = true
        else
            delay.start()
    }

    Timer {
        id: delay
        interval: rise.index * 60
        onTriggered: rise.shown = true
    }

    opacity: settled ? 1 : 0
    transform: Translate { y: rise.settled ? 0 : 12; Behavior on y { enabled: !Motion.off; NumberAnimation { duration: 550; easing.type: Easing.OutBack; easing.overshoot: 0.6 } } }
    Behavior on opacity { enabled: !Motion.off; NumberAnimation { duration: 550; easing.type: Easing.OutCubic } }
}
