#pragma once

// Strict reading of wire records: a required key must be present with the
// right kind of value; for an optional key, absent and null mean the same;
// a value of the wrong kind fails the whole record; unknown keys are ignored.

#include "base/Outside.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace json {

template<typename T>
struct Kind;

// Reads fields of one object. The first failure sticks: later reads return
// defaults and ok() stays false, so a record reads all its fields and checks once.
class Reader
{
public:
    explicit Reader(QJsonObject object)
        : m_object(std::move(object))
    {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const; // present and not null

    QString text(const QString &key);
    std::optional<QString> optText(const QString &key);
    double number(const QString &key);
    std::optional<double> optNumber(const QString &key);
    qint64 integer(const QString &key); // a number without a fraction
    std::optional<qint64> optInteger(const QString &key);
    bool boolean(const QString &key);
    std::optional<bool> optBoolean(const QString &key);
    QJsonObject object(const QString &key);
    std::optional<QJsonObject> optObject(const QString &key);
    QJsonArray array(const QString &key);
    std::optional<QJsonArray> optArray(const QString &key);

    // Text fields from outside, read through its gate (base/Outside.h).
    // Cut to the field's limit:
    QString shown(const QString &key, const outside::Field &field);
    std::optional<QString> optShown(const QString &key, const outside::Field &field);
    // Whole: longer than the field's limit, the record cannot be read...
    QString whole(const QString &key, const outside::Field &field);
    // ...or the key reads as absent.
    std::optional<QString> optWhole(const QString &key, const outside::Field &field);
    // A sentence for the user; when present but no sentence a person could
    // read, the empty text: the reply still said something went wrong.
    std::optional<QString> optSentence(const QString &key, const outside::Field &field = outside::sentenceField);

    // Marks the record unreadable with a reason of the caller's (a nested record failed, say).
    void fail(const QString &why);

private:
    std::optional<QJsonValue> present(const QString &key, bool required);
    template<typename T>
    std::optional<T> read(const QString &key, bool required, const Kind<T> &kind);
    QJsonObject m_object;
    QString m_error;
};

std::optional<QJsonObject> parseObject(const QByteArray &bytes);
std::optional<QJsonArray> parseArray(const QByteArray &bytes);

// Reads every element of an array as a record; one unreadable element fails the whole list.
template<typename T>
std::optional<std::vector<T>> readList(const QJsonArray &array,
                                       const std::function<std::optional<T>(const QJsonValue &)> &read)
{
    std::vector<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        auto item = read(v);
        if (!item)
            return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

// Compact serialisation, keys as the object holds them.
QByteArray compact(const QJsonObject &object);

} // namespace json

namespace json {

// An object that keeps its keys in the order they were added, for wire
// records whose key order is part of their form. QJsonObject sorts its keys.
class OrderedObject
{
public:
    OrderedObject &add(const QString &key, const QJsonValue &value);
    OrderedObject &add(const QString &key, const OrderedObject &value);
    OrderedObject &add(const QString &key, const std::vector<OrderedObject> &values); // an array
    QByteArray toJson() const;                                                        // compact

private:
    std::vector<std::pair<QString, QByteArray>> m_fields; // key, serialised value
};

QByteArray serialise(const QJsonValue &value); // compact text of any value

} // namespace json
