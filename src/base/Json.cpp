#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace json {

bool Reader::has(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

void Reader::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
}

std::optional<QJsonValue> Reader::present(const QString &key, bool required)
{
    if (!ok())
        return std::nullopt;
    if (!has(key)) {
        if (required)
            fail(QStringLiteral("missing \"%1\"").arg(key));
        return std::nullopt;
    }
    return m_object.value(key);
}

namespace {

template<typename T, typename Check, typename Get>
std::optional<T> typed(Reader &r, std::optional<QJsonValue> v, const QString &key, const char *kind,
                       Check check, Get get)
{
    if (!v)
        return std::nullopt;
    if (!check(*v)) {
        r.fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(kind)));
        return std::nullopt;
    }
    return get(*v);
}

bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

} // namespace

#define ZIB_JSON_FIELD(Name, OptName, T, kind, check, get)                                   \
    std::optional<T> Reader::OptName(const QString &key)                                     \
    {                                                                                        \
        return typed<T>(*this, present(key, false), key, kind, check, get);                 \
    }                                                                                        \
    T Reader::Name(const QString &key)                                                       \
    {                                                                                        \
        return typed<T>(*this, present(key, true), key, kind, check, get).value_or(T{});     \
    }

ZIB_JSON_FIELD(text, optText, QString, "a text", [](const QJsonValue &v) { return v.isString(); },
               [](const QJsonValue &v) { return v.toString(); })
ZIB_JSON_FIELD(number, optNumber, double, "a number", [](const QJsonValue &v) { return v.isDouble(); },
               [](const QJsonValue &v) { return v.toDouble(); })
ZIB_JSON_FIELD(integer, optInteger, qint64, "an integer", isInteger,
               [](const QJsonValue &v) { return static_cast<qint64>(v.toDouble()); })
ZIB_JSON_FIELD(boolean, optBoolean, bool, "a boolean", [](const QJsonValue &v) { return v.isBool(); },
               [](const QJsonValue &v) { return v.toBool(); })
ZIB_JSON_FIELD(object, optObject, QJsonObject, "an object", [](const QJsonValue &v) { return v.isObject(); },
               [](const QJsonValue &v) { return v.toObject(); })
ZIB_JSON_FIELD(array, optArray, QJsonArray, "an array", [](const QJsonValue &v) { return v.isArray(); },
               [](const QJsonValue &v) { return v.toArray(); })

#undef ZIB_JSON_FIELD

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace json

namespace json {

QByteArray serialise(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap in an array and strip the brackets, so Qt does the escaping.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

OrderedObject &OrderedObject::add(const QString &key, const QJsonValue &value)
{
    m_fields.emplace_back(key, serialise(value));
    return *this;
}

OrderedObject &OrderedObject::add(const QString &key, const OrderedObject &value)
{
    m_fields.emplace_back(key, value.toJson());
    return *this;
}

OrderedObject &OrderedObject::add(const QString &key, const std::vector<OrderedObject> &values)
{
    QByteArray array = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            array += ',';
        array += values[i].toJson();
    }
    array += ']';
    m_fields.emplace_back(key, array);
    return *this;
}

QByteArray OrderedObject::toJson() const
{
    QByteArray out = "{";
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i)
            out += ',';
        out += serialise(m_fields[i].first);
        out += ':';
        out += m_fields[i].second;
    }
    out += '}';
    return out;
}

} // namespace json
