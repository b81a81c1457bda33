import QtQuick
import QtQuick.Controls as C

// A page's vertical scroll view, as wide as offered. Its scroll indicator
// stays in sight whenever the content is taller than the view, so a page cut
// by a small window shows that it goes on below.
C.ScrollView {
    contentWidth: availableWidth
    C.ScrollBar.vertical.policy: contentHeight > availableHeight ? C.ScrollBar.AlwaysOn : C.ScrollBar.AsNeeded
}
