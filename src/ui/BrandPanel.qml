import QtQuick
import Zib
import QtQuick.Layouts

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
    // Two soft colour discs behind the content, each centred in a frame as
    // tall as the panel and moved off it, so mostly a glow at the edges.
    Disc {
        objectName: "warmDisc"
        centerX: 180 + 420 / 2
        centerY: panel.height / 2 + 420
        diameter: Math.min(420, panel.height)
        blur: 40
        tint: Qt.rgba(1, 200 / 255, 61 / 255, 0.25)
    }
    Disc {
        objectName: "skyDisc"
        centerX: -80 + 260 / 2
        centerY: panel.height / 2 - 40
        diameter: Math.min(260, panel.height)
        blur: 50
        tint: Qt.rgba(227 / 255, 236 / 255, 1, 0.8)
    }

    ColumnLayout {
        id: column
        objectName: "brandColumn"
        anchors.fill: parent
        anchors.margins: 36
        // Closer together in a short window, so the line on privacy stays in it.
        spacing: panel.height < 720 ? 14 : 28

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Image {
                source: "image://icon/zib"
                sourceSize: Qt.size(76, 76)
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                Accessible.ignored: true
            }
            ZibText {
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
        ZibText {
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
            objectName: "footnote"
            spacing: 8
            Symbol { symbol: "lock.fill"; tint: Color.zibMuted; size: 11 }
            ZibText {
                text: "Your texts stay on this Mac until you choose otherwise."
                font.pixelSize: 12
                color: Color.zibMuted
            }
        }
    }

    // A blurred disc, a picture drawn once: the same on every renderer, and no
    // shader of its own on the first screen.
    component Disc: SoftDisc {
        property real centerX
        property real centerY
        property real diameter
        readonly property real reach: diameter / 2 + blur
        x: centerX - reach
        y: centerY - reach
        width: 2 * reach
        height: 2 * reach
    }
}
