#include "app/Launch.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFileInfo>

namespace Launch {

Mode mode(const QStringList &arguments, const QStringList &toolWords, const QProcessEnvironment &environment)
{
    if (arguments.size() >= 2 && toolWords.contains(arguments.at(1)))
        return Mode::tool;
    if (arguments.contains(QLatin1String("--selftest")))
        return Mode::selfTest;
    if (environment.contains(QStringLiteral("ZIB_SNAPSHOTS")))
        return Mode::snapshot;
    return Mode::normal;
}

bool quitsAfterLastWindow()
{
    return !Line::load().has_value();
}

std::optional<QString> scriptInterpreter(const QString &programFolder)
{
    const QFileInfo beside(QDir(programFolder).filePath(QLatin1String(standinName)));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    // A "tools" folder beside the program is where a build keeps the stand-in.
    const QFileInfo inTools(QDir(programFolder).filePath(QStringLiteral("tools/") + QLatin1String(standinName)));
    if (inTools.isFile() && inTools.isExecutable())
        return inTools.absoluteFilePath();
    if (const auto stored = Defaults::standard().text(QLatin1String(interpreterKey)); stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

} // namespace Launch

namespace MenuContent {

QString summary(const std::optional<LineInfo> &line, const RelayStatus &relay)
{
    if (!line)
        return QStringLiteral("Sending is off");
    if (relay.problem)
        return *relay.problem;
    if (relay.running)
        return QStringLiteral("Sending from this Mac");
    return QStringLiteral("Sending is starting");
}

QString updateItem(const std::optional<QString> &offeredVersion)
{
    if (offeredVersion)
        return QStringLiteral("Update to Zib ") + *offeredVersion;
    return QStringLiteral("Check for Updates…");
}

} // namespace MenuContent
