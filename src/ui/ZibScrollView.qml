import QtQuick
import QtQuick.Templates as T

// A page's vertical scroll view, as wide as offered. Its scroll indicator
// stays in sight whenever the content is taller than the view, so a page cut
// by a small window shows that it goes on below.
//
// Built on the templates alone, with the basic style's bar drawn here: the
// first screen then loads no control style.
T.ScrollView {
    id: view
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    contentWidth: availableWidth

    T.ScrollBar.vertical: T.ScrollBar {
        id: bar
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
        // A fraction of a point more is nothing to scroll.
        policy: view.contentHeight >= view.availableHeight + 1 ? T.ScrollBar.AlwaysOn : T.ScrollBar.AsNeeded
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
        padding: 2
        minimumSize: width / height

        contentItem: Rectangle {
            implicitWidth: bar.interactive ? 6 : 2
            implicitHeight: bar.interactive ? 6 : 2
            radius: width / 2
            color: bar.pressed ? bar.palette.dark : bar.palette.mid
            opacity: 0.0
            states: State {
                name: "active"
                when: bar.size < 1.0 && (bar.policy === T.ScrollBar.AlwaysOn || bar.active)
                PropertyChanges { bar.contentItem.opacity: 0.75 }
            }
            transitions: Transition {
                from: "active"
                SequentialAnimation {
                    PauseAnimation { duration: 450 }
                    NumberAnimation { target: bar.contentItem; duration: 200; property: "opacity"; to: 0.0 }
                }
            }
        }
    }
}
