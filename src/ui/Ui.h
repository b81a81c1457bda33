#pragma once

// What the views need from C++ beyond the models: the symbol images, the
// model's enums by name, the system font, and a few small texts.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace Ui {

// Registers the symbol images and the model's enums, and adds our import path.
void install(QQmlEngine &engine);
// The installed system font: Inter; emoji fall back to Noto Color Emoji.
void useFonts();

} // namespace Ui

class Views : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
public:
    using QObject::QObject;

    static QString version();
    static QString siteHost();
    // The first letter of each of the first two words, upper-cased.
    Q_INVOKABLE static QString initials(const QString &name);
    // A count as a badge: its digits below 100, else "99+".
    Q_INVOKABLE static QString badgeText(int count);
    // Opens a page of the service's site in the user's browser.
    Q_INVOKABLE static void openSite(const QString &component);
};
