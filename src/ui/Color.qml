pragma Singleton
import QtQuick

// The palette: fixed sRGB colours, fully opaque.
QtObject {
    readonly property color zibYellow: "#FFC83D"
    readonly property color zibYellowSoft: "#FFF4D6"
    readonly property color zibCream: "#FFF8E6"
    readonly property color zibNavy: "#0B1B3F"
    readonly property color zibMuted: "#5B6785"
    readonly property color zibLine: "#DCE4F5"
    readonly property color zibPage: "#F5F8FF"
    readonly property color zibBlue: "#2F6BFF"
    readonly property color zibIMessage: "#0A84FF"
    readonly property color zibBubbleIn: "#E9E9EB"
    readonly property color zibRed: "#FF4B3E"
    readonly property color zibSky: "#E3ECFF"
    readonly property color zibBlush: "#FFE6E3"
    readonly property color zibDanger: "#C8213A"
}
