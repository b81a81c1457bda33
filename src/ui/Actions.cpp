#include "ui/Actions.h"

#include "app/AppModel.h"
#include "app/Updater.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace {

AppModel *app(QObject *model)
{
    return qobject_cast<AppModel *>(model);
}

// Calls back only while the view that asked is still there.
void answer(const QPointer<QObject> &owner, QJSValue then, bool ok)
{
    if (owner && then.isCallable())
        then.call({QJSValue(ok)});
}

QCoro::Task<void> sendCodeTask(QPointer<AppModel> model, QString email, QPointer<QObject> owner, QJSValue then)
{
    const bool ok = co_await model->sendCode(email);
    answer(owner, then, ok);
}

QCoro::Task<void> connectTask(QPointer<AppModel> model, QString handle, QPointer<QObject> owner, QJSValue then)
{
    const bool ok = co_await model->connectLine(handle);
    answer(owner, then, ok);
}

} // namespace

void Actions::sendCode(QObject *model, const QString &email, QObject *owner, const QJSValue &then)
{
    if (AppModel *m = app(model))
        sendCodeTask(m, email, owner, then);
}

void Actions::verify(QObject *model, const QString &email, const QString &code)
{
    if (AppModel *m = app(model))
        m->verify(email, code);
}

void Actions::clearMessages(QObject *model)
{
    if (AppModel *m = app(model))
        m->clearMessages(true, true);
}

void Actions::clearError(QObject *model)
{
    if (AppModel *m = app(model))
        m->clearMessages(true, false);
}

void Actions::check(QObject *model)
{
    if (AppModel *m = app(model))
        m->check(false);
}

void Actions::showSignIn(QObject *model)
{
    if (AppModel *m = app(model))
        m->setScreen(Screen::signIn());
}

void Actions::openMessages()
{
    Workspace::standard().open(QUrl::fromLocalFile(QStringLiteral("/System/Applications/Messages.app")));
}

bool Actions::pollAccessOnce(QObject *model)
{
    AppModel *m = app(model);
    if (!m || !m->screen().is(Screen::Kind::fullDiskAccess) || m->readingAccess)
        return false;
    m->pollAccess(); // raises readingAccess itself until its probe answers
    return true;
}

bool Actions::snapshots()
{
    return qEnvironmentVariableIsSet("ZIB_SNAPSHOTS");
}

void Actions::refreshChecklist(QObject *model)
{
    if (AppModel *m = app(model))
        m->refreshChecklist();
}

void Actions::allowMessages(QObject *model)
{
    if (AppModel *m = app(model))
        m->allowMessages();
}

void Actions::showNames(QObject *model)
{
    if (AppModel *m = app(model))
        m->reveal()->showNames();
}

void Actions::askNotifications(QObject *model)
{
    if (AppModel *m = app(model))
        m->askNotifications();
}

void Actions::teach(QObject *model)
{
    if (AppModel *m = app(model))
        m->teach();
}

void Actions::disconnectLine(QObject *model)
{
    if (AppModel *m = app(model))
        m->disconnectLine();
}

void Actions::connectLine(QObject *model, const QString &handle, QObject *owner, const QJSValue &then)
{
    if (AppModel *m = app(model))
        connectTask(m, handle, owner, then);
}

void Actions::cancelConnect(QObject *model)
{
    if (AppModel *m = app(model))
        m->cancelConnect();
}

bool Actions::loginAwaitsApproval()
{
    return LoginItem::standard().awaitsApproval();
}

void Actions::install(QObject *updater)
{
    if (auto *u = qobject_cast<Updater *>(updater))
        u->install();
}

void Actions::hideNote(QObject *updater)
{
    if (auto *u = qobject_cast<Updater *>(updater))
        u->hideNote();
}

double Actions::now()
{
    return double(Clock::standard().now().toMSecsSinceEpoch());
}

bool Actions::codeReady(const QString &code)
{
    const QByteArray bytes = code.trimmed().toUtf8();
    return bytes.size() == 6 && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Actions::trimmedGraphemes(const QString &text)
{
    return int(text::graphemeCount(text.trimmed()));
}

QString Actions::initialsOf(const QString &name)
{
    return text::leftGraphemes(name, 2).toUpper();
}

QString Actions::automationHint(int kind, const QString &message)
{
    switch (AutomationState::Kind(kind)) {
    case AutomationState::Kind::unknown:
        return QStringLiteral("macOS asks once. Click OK when it says Zib wants to control Messages.");
    case AutomationState::Kind::allowed: return QStringLiteral("Zib can send through Messages when you say so.");
    case AutomationState::Kind::denied:
        return QStringLiteral("macOS is blocking it. In Privacy & Security, Automation, turn on Messages under Zib.");
    case AutomationState::Kind::failed: break;
    }
    return QStringLiteral("Messages didn't answer (") + text::leftGraphemes(message, 60) +
           QStringLiteral("). Open Messages, then try again.");
}

QString Actions::voiceHint(const QVariant &kept, const QVariant &sent, const QVariant &samples)
{
    const QLocale locale;
    if (kept.isValid())
        return QStringLiteral("Learned from ") + locale.toString(kept.toLongLong()) +
               QStringLiteral(" of your texts. Only texts you sent, numbers and emails hidden.");
    if (!sent.isValid())
        return QStringLiteral("Reading your texts on this Mac.");
    return QStringLiteral("You sent ") + locale.toString(sent.toLongLong()) +
           QStringLiteral(" texts from this Mac. Zib learns from your newest ") +
           locale.toString(samples.toLongLong()) + QStringLiteral(".");
}

QString Actions::sendHint(bool hasLine, const QString &problem, const QString &handle, const QVariant &lastCheck)
{
    if (!hasLine)
        return QStringLiteral("Zib sends the texts you approve from your own number, blue, through Messages.");
    if (!problem.isEmpty())
        return problem;
    QString hint = QStringLiteral("On for ") + handle + QStringLiteral(".");
    if (lastCheck.isValid())
        hint += QStringLiteral(" Checked in at ") +
                QLocale().toString(lastCheck.toDateTime().toLocalTime().time(), QLocale::ShortFormat) +
                QStringLiteral(".");
    return hint + QStringLiteral(" Keep this Mac on and plugged in.");
}

QString Actions::sendingDetail(bool hasLine, const QString &problem, int sent, const QString &handle)
{
    if (!hasLine)
        return QStringLiteral("Turn it on in Settings to send from your own number.");
    if (!problem.isEmpty())
        return problem;
    if (sent <= 0)
        return QStringLiteral("From ") + handle;
    return QString::number(sent) + QStringLiteral(" sent from ") + handle;
}
