// Teaching the service how the user writes: reading the Messages database and
// uploading its voice samples.

#include "app/AppModel.h"
#include "messages/Upload.h"
#include "platform/Defaults.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString reconnect = QStringLiteral("Reconnect to the internet to continue.");

struct ScanEnd
{
    std::optional<MessagesScan> scan;
    QString failure;
};

} // namespace

QCoro::Task<std::optional<MessagesScan>> AppModel::readMessages()
{
    QPointer<AppModel> self(this);
    const quint64 generation = m_sessionGeneration;
    const ScanEnd end = co_await QtConcurrent::run([]() -> ScanEnd {
        try {
            return {MessagesDB::scan(), {}};
        } catch (const ZibError &error) {
            return {std::nullopt, error.message};
        } catch (...) {
            return {std::nullopt, QStringLiteral("Zib couldn't read your Messages.")};
        }
    });
    if (self && inSession(generation) && !end.scan)
        setError(end.failure); // a failure for a session that ended is nobody's
    co_return end.scan;
}

void AppModel::rescan()
{
    setBusy(true);
    setError(std::nullopt);
    // A reading that lands after the session ended shows nothing to the next one.
    [](QPointer<AppModel> self, quint64 generation) -> QCoro::Task<void> {
        const std::optional<MessagesScan> scan = co_await self->readMessages();
        if (!self)
            co_return;
        self->setBusy(false);
        if (scan && self->inSession(generation))
            self->setScan(scan);
    }(QPointer<AppModel>(this), m_sessionGeneration);
}

QCoro::Task<void> AppModel::teach()
{
    QPointer<AppModel> self(this);
    setBusy(true);
    setError(std::nullopt);
    // What comes back after the session ended (a sign-out meanwhile) is dropped:
    // another user signed in by then never teaches on this one's word, and the
    // next sign-in, by any user, must not open as taught.
    const quint64 generation = m_sessionGeneration;
    co_await check(true);
    if (!self)
        co_return;
    if (!inSession(generation)) {
        setBusy(false);
        co_return;
    }
    if (!m_session || !m_screen.is(Screen::Kind::ready)) {
        if (!m_error)
            setError(reconnect);
        setBusy(false);
        co_return;
    }
    if (m_accountId.isEmpty()) {
        setError(reconnect);
        setBusy(false);
        co_return;
    }
    const QString accountId = m_accountId;
    const std::optional<MessagesScan> scan = co_await readMessages();
    if (!self)
        co_return;
    if (!inSession(generation)) {
        setBusy(false);
        co_return;
    }
    if (!scan) {
        setBusy(false);
        co_return;
    }
    setScan(scan); // before the upload, so the new counts show even when it fails

    std::optional<qint64> kept;
    std::optional<QString> failure;
    try {
        std::function<QCoro::Task<qint64>(Session)> upload = [scan = *scan, accountId](Session session) {
            return Upload::send(scan, accountId, session);
        };
        kept = co_await signedInCall<qint64>(std::move(upload));
    } catch (const ZibError &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("Zib couldn't reach the internet. Nothing was sent.");
    }
    if (!self)
        co_return;
    if (!inSession(generation)) {
        setBusy(false);
        co_return;
    }
    if (failure) {
        setError(failure);
    } else {
        setKept(kept);
        Defaults::standard().setInteger(QStringLiteral("lastKept"), *kept);
        setTab(Tab::reveal);
    }
    setBusy(false);
}
