#include "agent/ScreenApps.h"

#include "base/Failure.h"

namespace ScreenApps {

const QStringList &folders()
{
    static const QStringList list;
    return list;
}

std::optional<QUrl> find(const QString &)
{
    return std::nullopt;
}

QCoro::Task<Opened> open(QString, Wakeup *)
{
    throw ZibError(QStringLiteral("Opening applications is not built yet."));
    co_return Opened{};
}

QString displayName(const RunningApp &app)
{
    return app.name.isEmpty() ? QStringLiteral("app") : app.name;
}

} // namespace ScreenApps
