import QtQuick
import Zib
import QtQuick.Shapes

// A chat bubble's outline: 18 pt corners, the sender's bottom corner 5 pt.
// Radii are never reduced to fit.
Shape {
    id: shape
    property bool mine: false
    property color fill: mine ? Color.zibIMessage : Color.zibBubbleIn
    readonly property string svgPath: outline(width, height, mine)

    function outline(w, h, mine) {
        const r = 18
        const rBR = mine ? 5 : 18
        const rBL = mine ? 18 : 5
        return "M " + r + " 0"
                + " L " + (w - r) + " 0"
                + " A " + r + " " + r + " 0 0 1 " + w + " " + r
                + " L " + w + " " + (h - rBR)
                + " A " + rBR + " " + rBR + " 0 0 1 " + (w - rBR) + " " + h
                + " L " + rBL + " " + h
                + " A " + rBL + " " + rBL + " 0 0 1 0 " + (h - rBL)
                + " L 0 " + r
                + " A " + r + " " + r + " 0 0 1 " + r + " 0 Z"
    }

    layer.enabled: true
    layer.samples: 4
    ShapePath {
        strokeWidth: -1
        fillColor: shape.fill
        PathSvg { path: shape.svgPath }
    }
}
