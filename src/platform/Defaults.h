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

// Kept in memory only: for tests, and for the test modes, which must not touch the user's file.
class MemoryDefaults : public Defaults
{
public:
    std::optional<Value> raw(const QString &key) const override;

protected:
    void store(const QString &key, std::optional<Value> value) override;
    mutable QMutex m_mutex;
    std::map<QString, Value> m_values;
};

// One JSON file shared with whoever else edits it (a developer's editor, a
// script, another of our processes): read again whenever it changed on disk,
// and each change written onto the file's current contents, atomically, so an
// edit made from outside in the meantime survives.
class FileDefaults final : public Defaults
{
public:
    explicit FileDefaults(QString path);
    const QString &path() const { return m_path; }

    std::optional<Value> raw(const QString &key) const override;

    // "<XDG config>/zib/defaults.json"
    static QString standardPath();

protected:
    void store(const QString &key, std::optional<Value> value) override;

private:
    // What identifies one version of the file; a replaced or rewritten file differs.
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stamp() const;
    void refresh() const; // holds m_mutex
    void save() const;    // holds m_mutex

    QString m_path;
    mutable QMutex m_mutex;
    mutable std::map<QString, Value> m_values;
    mutable std::optional<Stamp> m_seen; // none: read it before trusting m_values
};
