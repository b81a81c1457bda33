#pragma once

// The operations the screens start and the texts they choose. A control never
// waits for the model: each call starts the model's task and returns; where a
// screen needs the answer it passes a callback, called on the main thread
// unless its owner is gone by then.

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AppModel;
class Updater;

class Actions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Sign-in.
    Q_INVOKABLE static void sendCode(QObject *model, const QString &email, QObject *owner, const QJSValue &then);
    Q_INVOKABLE static void verify(QObject *model, const QString &email, const QString &code);
    Q_INVOKABLE static void clearMessages(QObject *model);
    Q_INVOKABLE static void clearError(QObject *model);

    // Gates and the Full Disk Access page.
    Q_INVOKABLE static void check(QObject *model);
    Q_INVOKABLE static void showSignIn(QObject *model);
    Q_INVOKABLE static void openMessages();
    // Starts a probe unless one runs and the screen is still Full Disk Access.
    Q_INVOKABLE static bool pollAccessOnce(QObject *model);
    // ZIB_SNAPSHOTS is set, whatever its value.
    Q_INVOKABLE static bool snapshots();

    // Settings and the connect sheet.
    Q_INVOKABLE static void refreshChecklist(QObject *model);
    Q_INVOKABLE static void allowMessages(QObject *model);
    Q_INVOKABLE static void showNames(QObject *model);
    Q_INVOKABLE static void askNotifications(QObject *model);
    Q_INVOKABLE static void teach(QObject *model);
    Q_INVOKABLE static void disconnectLine(QObject *model);
    Q_INVOKABLE static void connectLine(QObject *model, const QString &handle, QObject *owner, const QJSValue &then);
    Q_INVOKABLE static void cancelConnect(QObject *model);
    // The login item waits for the user's approval in the system's settings.
    Q_INVOKABLE static bool loginAwaitsApproval();

    // Updates.
    Q_INVOKABLE static void install(QObject *updater);
    Q_INVOKABLE static void hideNote(QObject *updater);

    // The injected clock's moment, in milliseconds since the epoch.
    Q_INVOKABLE static double now();

    // Texts.
    // Exactly six ASCII digits once blanks and line breaks at both ends are gone.
    Q_INVOKABLE static bool codeReady(const QString &code);
    // User-perceived characters of the text trimmed at both ends.
    Q_INVOKABLE static int trimmedGraphemes(const QString &text);
    // The first two user-perceived characters, upper-cased.
    Q_INVOKABLE static QString initialsOf(const QString &name);
    Q_INVOKABLE static QString automationHint(int kind, const QString &message);
    Q_INVOKABLE static QString voiceHint(const QVariant &kept, const QVariant &sent, const QVariant &samples);
    Q_INVOKABLE static QString sendHint(bool hasLine, const QString &problem, const QString &handle,
                                        const QVariant &lastCheck);
    Q_INVOKABLE static QString sendingDetail(bool hasLine, const QString &problem, int sent, const QString &handle);
};
