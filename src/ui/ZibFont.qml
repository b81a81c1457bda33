pragma Singleton
import QtQuick

QtObject {
    readonly property font eyebrow: Qt.font({ pixelSize: 11, weight: Font.DemiBold })
}
