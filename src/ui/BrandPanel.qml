import QtQuick
import Zib
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// The onboarding frame's left column: the name, a headline, what Zib does, a
// chat that plays itself and a line on privacy, over a warm gradient.
Item {
    id: panel
    clip: true
    implicitWidth: 460

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Color.zibCream }
            GradientStop { position: 1; color: "#FFF1CC" }
        }
    }
    // Two soft colour discs behind the content.
    Item {
        width: 420
        height: panel.height
        x: 180
        y: 420
        Rectangle {
            id: warm
            anchors.centerIn: parent
            width: Math.min(420, panel.height)
            height: width
            radius: width / 2
            color: Qt.rgba(1, 200 / 255, 61 / 255, 0.25)
            layer.enabled: true
            layer.effect: FastBlur { radius: 80; transparentBorder: true }
        }
    }
    Item {
        width: 260
        height: panel.height
        x: -80
        y: -40
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(260, panel.height)
            height: width
            radius: width / 2
            color: Qt.rgba(227 / 255, 236 / 255, 1, 0.8)
            layer.enabled: true
            layer.effect: FastBlur { radius: 100; transparentBorder: true }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 36
        spacing: 28

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Image {
                source: "qrc:/zib/icons/zib.svg"
                sourceSize: Qt.size(76, 76)
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                Accessible.ignored: true
            }
            Text {
                text: "Zib"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Color.zibNavy
            }
            Item { Layout.fillWidth: true }
            ZibDots { size: 6; animated: false }
        }
        Item { Layout.fillHeight: true }
        Marked {
            Layout.fillWidth: true
            before: "Every lead that went quiet, "
            marked: "texting you back."
            after: ""
            size: 34
        }
        Text {
            Layout.fillWidth: true
            text: "Zib reads your texts on this Mac, finds who you lost, and writes to them the way you would."
            font.pixelSize: 15
            color: Color.zibMuted
            wrapMode: Text.Wrap
        }
        LiveConversation {
            objectName: "liveConversation"
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            spacing: 8
            Symbol { symbol: "lock.fill"; tint: Color.zibMuted; size: 11 }
            Text {
                text: "Your texts stay on this Mac until you choose otherwise."
                font.pixelSize: 12
                color: Color.zibMuted
            }
        }
    }
}
