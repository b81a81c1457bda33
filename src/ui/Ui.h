#pragma once

// What the views need from C++ beyond the models: the symbol images, the
// model's enums by name, the system font, and a few small texts.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace Ui {

// Registers the symbol images and the model's enums, adds our import path,
// has the controls report their true states to assistive technology, and
// lets Return press a focused button and Tab scroll the focus into sight.
void install(QQmlEngine &engine);
// The installed system font: Inter; emoji fall back to Noto Color Emoji.
void useFonts();
// Once the last window is gone, and the models its views showed: lets the
// tasks they woke on their way out end, as no event loop runs after this; and
// frees the textures the software scene graph still holds for those windows
// (Qt 6.4's drops a texture only on a frame drawn after its image has left the
// image cache, so the last window's would outlive it). With a graphics card no
// frame is drawn.
void afterLastWindow();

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

    // Snapshot mode (ZIB_SNAPSHOTS present, whatever its value): pages start
    // no scan, load or poll of their own. Read anew at every call.
    Q_INVOKABLE static bool snapshots();
    // A whole number with the user's locale's digit grouping.
    Q_INVOKABLE static QString grouped(int n);
    // The first `limit` characters as the user sees them, with an ellipsis
    // when there were more.
    Q_INVOKABLE static QString cut(const QString &text, int limit);
    // A draft as the texts that go out: split at line feeds, empty pieces
    // dropped, nothing trimmed. A carriage return before a line feed binds
    // to it as one character and does not split; one alone inside a line
    // is shown as the line break it makes in the text sent.
    Q_INVOKABLE static QStringList bubbleLines(const QString &draft);
    // A text with no place to break a line but its end (one long word): it
    // wraps the same anywhere as at word boundaries, and far faster so, as
    // looking for a word boundary first scans the rest of the word for
    // every line.
    Q_INVOKABLE static bool unbreakable(const QString &text);
    // Outside text (a name, a quote) set into a sentence of ours: isolated,
    // so that its direction cannot turn our words around.
    Q_INVOKABLE static QString isolated(const QString &text);
    // A sentence of ours laid out in the interface's direction, whatever the
    // outside text set into it.
    Q_INVOKABLE static QString directed(const QString &sentence);
    // "quiet since" date: abbreviated month and day in the user's locale.
    Q_INVOKABLE static QString monthDay(const QDateTime &at);
    // The Messages address of a conversation: "imessage:" and the handle
    // percent-encoded as a URL path.
    Q_INVOKABLE static QString chatAddress(const QString &handle);
    // Hands the conversation to Messages; nothing when no address can be made.
    Q_INVOKABLE static void openChat(const QString &handle);
    // Whether this application may use other applications; `prompt` asks the
    // system to allow it first.
    Q_INVOKABLE static bool accessibilityTrusted(bool prompt = false);
    Q_INVOKABLE static void openAccessibilitySettings();
};
