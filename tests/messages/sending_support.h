#pragma once

// Shared set-up of the sending tests: a private runtime folder for the script
// files, and the Messages stand-in with its settings in a scratch folder.

#include "messages/Script.h"
#include "platform/StandinSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class StandinSetup
{
public:
    StandinSetup()
    {
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_settingsVariable = qgetenv(StandinSettings::environmentVariable);
        qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
        qputenv(StandinSettings::environmentVariable, settingsPath().toUtf8());
        QDir().mkpath(runtimeDir());
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Script::setInterpreter(tool());
    }
    ~StandinSetup()
    {
        Script::setInterpreter(QString());
        restore("XDG_RUNTIME_DIR", m_runtime);
        restore(StandinSettings::environmentVariable, m_settingsVariable);
    }

    static QString tool() { return qEnvironmentVariable("ZIB_TOOLS_DIR") + QStringLiteral("/zib-messages-standin"); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString runtimeDir() const { return path(QStringLiteral("run")); }
    QString settingsPath() const { return path(QStringLiteral("standin.json")); }
    QString databasePath() const { return path(QStringLiteral("chat.db")); }
    QString scriptsDir() const { return runtimeDir() + QStringLiteral("/zib-scripts"); }

    // Writes the stand-in's settings; the database is ours unless given.
    void settings(QJsonObject values) const
    {
        if (!values.contains(QLatin1String("database")))
            values.insert(QStringLiteral("database"), databasePath());
        QFile file(settingsPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(values).toJson());
    }

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir m_dir;
    QByteArray m_runtime, m_settingsVariable;
};

// Readable values in failed comparisons.
namespace Script {
inline char *toString(const Result &r)
{
    return QTest::toString(
        QStringLiteral("{ok %1, output \"%2\", error \"%3\"}")
            .arg(r.ok ? QStringLiteral("yes") : QStringLiteral("no"), r.output.left(200), r.error.left(200)));
}
} // namespace Script
