// The yardstick: the least a Qt Quick program does to show one window of the
// application's size with a line of text; with --pulse, also the one status dot
// whose halo grows and fades over and over, as the application's does.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool pulse = QCoreApplication::arguments().contains(QStringLiteral("--pulse"));
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(R"(import QtQuick
Rectangle {
    property bool pulse: false
    width: 1180; height: 780
    color: "#F5F8FF"
    Text { anchors.centerIn: parent; font.pixelSize: 22; text: "Welcome back. Sign in to keep your clients talking." }
    Item {
        visible: parent.pulse
        x: 40; y: 40; width: 16; height: 16
        Rectangle {
            id: halo
            anchors.centerIn: parent
            width: 16; height: 16; radius: 8
            color: Qt.rgba(0.13, 0.4, 0.95, 0.35)
            scale: 0.4
            ParallelAnimation {
                running: halo.parent.visible
                loops: Animation.Infinite
                NumberAnimation { target: halo; property: "scale"; from: 0.4; to: 1.0; duration: 1600; easing.type: Easing.OutQuad }
                NumberAnimation { target: halo; property: "opacity"; from: 1.0; to: 0.0; duration: 1600; easing.type: Easing.OutQuad }
            }
        }
        Rectangle { anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: "#2166F2" }
    }
})",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{QStringLiteral("pulse"), pulse}}));
    if (!root)
        return 1;
    view.setContent(QUrl(), &component, root);
    view.resize(1180, 780);
    view.show();
    return QGuiApplication::exec();
}
