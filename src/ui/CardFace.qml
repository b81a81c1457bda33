import QtQuick
import Zib

// A card's face: a rounded fill outlined inside its edge, over a soft shadow.
// All three are plain items that every renderer draws, the software one too.
Item {
    id: face
    property real radius: 20
    property color fill: "white"
    property color outline: Color.zibLine
    property color shadowColor: Qt.rgba(11 / 255, 27 / 255, 63 / 255, 0.05)
    property real shadowRadius: 12
    property real shadowY: 4

    SoftGlow {
        objectName: "shadow"
        anchors.fill: parent
        anchors.topMargin: face.shadowY
        anchors.bottomMargin: -face.shadowY
        visible: face.shadowRadius > 0
        glowRadius: face.shadowRadius
        color: face.shadowColor
        cornerRadius: face.radius + face.shadowRadius
    }
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: face.radius
        color: face.fill
        border.color: face.outline
        border.width: 1
    }
}
