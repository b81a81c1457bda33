// The yardstick: the least a Qt Quick program does to show one window of the
// application's size with a line of text.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(R"(import QtQuick
Rectangle {
    width: 1180; height: 780
    color: "#F5F8FF"
    Text { anchors.centerIn: parent; font.pixelSize: 22; text: "Welcome back. Sign in to keep your clients talking." }
})",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        return 1;
    view.setContent(QUrl(), &component, root);
    view.resize(1180, 780);
    view.show();
    return QGuiApplication::exec();
}
