pragma Singleton
import QtQuick

// Spacing steps; there is none between md and xl.
QtObject {
    readonly property int xs: 4
    readonly property int sm: 8
    readonly property int md: 12
    readonly property int xl: 20
    readonly property int xxl: 24
    readonly property int section: 32
}
