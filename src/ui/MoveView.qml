import QtQuick
import Zib
import QtQuick.Layouts

// Zib runs from outside the Applications folders: move it, or say it is there.
ColumnLayout {
    id: page
    objectName: "moveView"
    required property var model

    spacing: 24
    Layout.fillWidth: true

    StatusBadge { symbol: "folder.fill"; tint: Color.zibSky }
    StepHeader {
        eyebrow: "Step 1 of 2"
        title: "Move Zib to Applications"
        lead: "macOS only lets Zib read your Messages once it lives in your Applications folder. It takes a second."
    }
    Problem { model: page.model; Layout.fillWidth: true }
    ColumnLayout {
        spacing: 14
        // The model refuses a second move while one runs.
        ZibPrimary { objectName: "moveIt"; large: true; text: "Move it for me"; onClicked: page.model.moveToApplications() }
        ZibLink { objectName: "alreadyThere"; text: "It's already there"; onClicked: page.model.skipMove() }
    }
}
