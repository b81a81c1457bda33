#pragma once

// Small settings and state, kept with their type, like the platform's user
// defaults. Safe to use from any thread.

#include "base/Replaceable.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>

class Defaults : public Replaceable<Defaults>
{
public:
    enum class Type { Text, Integer, Double, Bool, Date, List, Dictionary };

    struct Value
    {
        Type type;
        QJsonValue data; // Integer as decimal text, Date as ISO 8601 with milliseconds
        bool operator==(const Value &) const = default;
    };

    virtual ~Defaults() = default;

    // Typed readers. A number read as text gives its decimal text; a text read as a
    // number gives nothing; any other mismatch gives nothing.
    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QJsonArray> list(const QString &key) const;
    std::optional<QJsonObject> dictionary(const QString &key) const;
    bool contains(const QString &key) const { return raw(key).has_value(); }

    void setText(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setNumber(const QString &key, double value);
    void setBoolean(const QString &key, bool value);
    void setDate(const QString &key, const QDateTime &value);
    void setList(const QString &key, const QJsonArray &value);
    void setDictionary(const QString &key, const QJsonObject &value);
    void remove(const QString &key) { store(key, std::nullopt); }

    virtual std::optional<Value> raw(const QString &key) const = 0;

protected:
    virtual void store(const QString &key, std::optional<Value> value) = 0;
};

template<>
Defaults &Replaceable<Defaults>::systemInstance();

// Kept in memory only; for tests.
class MemoryDefaults : public Defaults
{
public:
    std::optional<Value> raw(const QString &key) const override;

protected:
    void store(const QString &key, std::optional<Value> value) override;
    mutable QMutex m_mutex;
    std::map<QString, Value> m_values;
};

// One JSON file, rewritten atomically after every change.
class FileDefaults final : public MemoryDefaults
{
public:
    explicit FileDefaults(QString path);
    const QString &path() const { return m_path; }

    // "<XDG config>/zib/defaults.json"
    static QString standardPath();

protected:
    void store(const QString &key, std::optional<Value> value) override;

private:
    void load();
    void save() const; // holds m_mutex
    QString m_path;
};
