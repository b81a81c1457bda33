#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

#include <sys/stat.h>

namespace {

const char *typeName(Defaults::Type t)
{
    switch (t) {
    case Defaults::Type::Text: return "text";
    case Defaults::Type::Integer: return "integer";
    case Defaults::Type::Double: return "double";
    case Defaults::Type::Bool: return "bool";
    case Defaults::Type::Date: return "date";
    case Defaults::Type::List: return "list";
    case Defaults::Type::Dictionary: return "dictionary";
    }
    return "";
}

std::optional<Defaults::Type> typeFromName(const QString &name)
{
    for (auto t : {Defaults::Type::Text, Defaults::Type::Integer, Defaults::Type::Double, Defaults::Type::Bool,
                   Defaults::Type::Date, Defaults::Type::List, Defaults::Type::Dictionary}) {
        if (name == QLatin1String(typeName(t)))
            return t;
    }
    return std::nullopt;
}

QString formatDouble(double d)
{
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    // The shortest text that reads back the same: 0.1 gives "0.1".
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<QString> Defaults::text(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    switch (v->type) {
    case Type::Text: return v->data.toString();
    case Type::Integer: return v->data.toString();
    case Type::Double: return formatDouble(v->data.toDouble());
    default: return std::nullopt;
    }
}

std::optional<qint64> Defaults::integer(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    if (v->type == Type::Integer) {
        bool ok = false;
        const qint64 n = v->data.toString().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    if (v->type == Type::Double) {
        const double d = v->data.toDouble();
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    return std::nullopt;
}

std::optional<double> Defaults::number(const QString &key) const
{
    const auto v = raw(key);
    if (!v)
        return std::nullopt;
    if (v->type == Type::Double)
        return v->data.toDouble();
    if (v->type == Type::Integer)
        return v->data.toString().toDouble();
    return std::nullopt;
}

std::optional<bool> Defaults::boolean(const QString &key) const
{
    const auto v = raw(key);
    if (v && v->type == Type::Bool)
        return v->data.toBool();
    return std::nullopt;
}

std::optional<QDateTime> Defaults::date(const QString &key) const
{
    const auto v = raw(key);
    if (!v || v->type != Type::Date)
        return std::nullopt;
    QDateTime t = QDateTime::fromString(v->data.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional(t.toUTC()) : std::nullopt;
}

std::optional<QJsonArray> Defaults::list(const QString &key) const
{
    const auto v = raw(key);
    if (v && v->type == Type::List)
        return v->data.toArray();
    return std::nullopt;
}

std::optional<QJsonObject> Defaults::dictionary(const QString &key) const
{
    const auto v = raw(key);
    if (v && v->type == Type::Dictionary)
        return v->data.toObject();
    return std::nullopt;
}

void Defaults::setText(const QString &key, const QString &value)
{
    store(key, Value{Type::Text, value});
}
void Defaults::setInteger(const QString &key, qint64 value)
{
    store(key, Value{Type::Integer, QString::number(value)});
}
void Defaults::setNumber(const QString &key, double value)
{
    store(key, Value{Type::Double, value});
}
void Defaults::setBoolean(const QString &key, bool value)
{
    store(key, Value{Type::Bool, value});
}
void Defaults::setDate(const QString &key, const QDateTime &value)
{
    store(key, Value{Type::Date, value.toUTC().toString(Qt::ISODateWithMs)});
}
void Defaults::setList(const QString &key, const QJsonArray &value)
{
    store(key, Value{Type::List, value});
}
void Defaults::setDictionary(const QString &key, const QJsonObject &value)
{
    store(key, Value{Type::Dictionary, value});
}

template<>
Defaults &Replaceable<Defaults>::systemInstance()
{
    static FileDefaults system(FileDefaults::standardPath());
    return system;
}

std::optional<Defaults::Value> MemoryDefaults::raw(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void MemoryDefaults::store(const QString &key, std::optional<Value> value)
{
    QMutexLocker lock(&m_mutex);
    if (value)
        m_values.insert_or_assign(key, std::move(*value));
    else
        m_values.erase(key);
}

FileDefaults::FileDefaults(QString path)
    : m_path(std::move(path))
{}

QString FileDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zib/defaults.json");
}

FileDefaults::Stamp FileDefaults::stamp() const
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return {};
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

void FileDefaults::refresh() const
{
    const Stamp now = stamp();
    if (m_seen == now)
        return;
    m_seen = now;
    if (!now.exists) {
        m_values.clear(); // removed from outside: nothing is set
        return;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A half-made edit: keep what was known rather than forget every setting.
        qWarning("The settings file %s is not valid JSON: %s", qPrintable(m_path), qPrintable(error.errorString()));
        return;
    }
    const QJsonObject root = doc.object();
    m_values.clear();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject entry = it->toObject();
        if (const auto type = typeFromName(entry.value(QStringLiteral("type")).toString()))
            m_values.insert_or_assign(it.key(), Value{*type, entry.value(QStringLiteral("value"))});
    }
}

std::optional<Defaults::Value> FileDefaults::raw(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    refresh();
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void FileDefaults::store(const QString &key, std::optional<Value> value)
{
    QMutexLocker lock(&m_mutex);
    // Another of our processes may be writing too; without the lock (a folder we
    // cannot write) the write is still atomic, only a concurrent change could be lost.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile fileLock(m_path + QStringLiteral(".lock"));
    fileLock.tryLock(2000);
    refresh();
    if (value)
        m_values.insert_or_assign(key, std::move(*value));
    else if (m_values.erase(key) == 0)
        return;
    save();
    m_seen.reset(); // the next read looks again, in case someone wrote right after us
}

void FileDefaults::save() const
{
    QJsonObject root;
    for (const auto &[key, value] : m_values) {
        root.insert(key, QJsonObject{{QStringLiteral("type"), QLatin1String(typeName(value.type))},
                                     {QStringLiteral("value"), value.data}});
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    file.commit();
}
