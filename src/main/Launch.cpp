#include "main/Launch.h"

#include "account/Config.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace Launch {

namespace {

const QString appearanceKey = QStringLiteral("AppleInterfaceStyle");

QString &isolatedRoot()
{
    static QString root;
    return root;
}

} // namespace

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

std::optional<QString> isolate()
{
    // Read what is carried over while the user's folders are still in place.
    const FileDefaults user(FileDefaults::standardPath());
    const auto site = user.text(QLatin1String(Config::siteOverrideKey));
    const auto appearance = user.text(appearanceKey);

    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/zib-isolated-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    const QString root = QFile::decodeName(pattern);
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = root + u'/' + QLatin1String(name);
        if (!QDir().mkdir(path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return std::nullopt;
        qputenv(variable, QFile::encodeName(path));
    }

    static MemoryDefaults defaults;
    if (site)
        defaults.setText(QLatin1String(Config::siteOverrideKey), *site);
    if (appearance)
        defaults.setText(appearanceKey, *appearance);
    Defaults::setStandard(&defaults);
    static MemorySecretStore secrets;
    SecretStore::setStandard(&secrets);

    isolatedRoot() = root;
    std::atexit([] { QDir(isolatedRoot()).removeRecursively(); });
    return root;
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
