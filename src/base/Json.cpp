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

// How one kind of value is recognised and taken out of JSON.
template<typename T>
struct Kind
{
    const char *name;
    bool (*accepts)(const QJsonValue &);
    T (*take)(const QJsonValue &);
};

namespace {

bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

const Kind<QString> textKind{"a text", [](const QJsonValue &v) { return v.isString(); },
                             [](const QJsonValue &v) { return v.toString(); }};
const Kind<double> numberKind{"a number", [](const QJsonValue &v) { return v.isDouble(); },
                              [](const QJsonValue &v) { return v.toDouble(); }};
const Kind<qint64> integerKind{"an integer", isInteger,
                               [](const QJsonValue &v) { return static_cast<qint64>(v.toDouble()); }};
const Kind<bool> booleanKind{"a boolean", [](const QJsonValue &v) { return v.isBool(); },
                             [](const QJsonValue &v) { return v.toBool(); }};
const Kind<QJsonObject> objectKind{"an object", [](const QJsonValue &v) { return v.isObject(); },
                                   [](const QJsonValue &v) { return v.toObject(); }};
const Kind<QJsonArray> arrayKind{"an array", [](const QJsonValue &v) { return v.isArray(); },
                                 [](const QJsonValue &v) { return v.toArray(); }};

} // namespace

template<typename T>
std::optional<T> Reader::read(const QString &key, bool required, const Kind<T> &kind)
{
    const std::optional<QJsonValue> v = present(key, required);
    if (!v)
        return std::nullopt;
    if (!kind.accepts(*v)) {
        fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(kind.name)));
        return std::nullopt;
    }
    return kind.take(*v);
}

QString Reader::text(const QString &key)
{
    return read(key, true, textKind).value_or(QString());
}
std::optional<QString> Reader::optText(const QString &key)
{
    return read(key, false, textKind);
}
double Reader::number(const QString &key)
{
    return read(key, true, numberKind).value_or(0.0);
}
std::optional<double> Reader::optNumber(const QString &key)
{
    return read(key, false, numberKind);
}
qint64 Reader::integer(const QString &key)
{
    return read(key, true, integerKind).value_or(0);
}
std::optional<qint64> Reader::optInteger(const QString &key)
{
    return read(key, false, integerKind);
}
bool Reader::boolean(const QString &key)
{
    return read(key, true, booleanKind).value_or(false);
}
std::optional<bool> Reader::optBoolean(const QString &key)
{
    return read(key, false, booleanKind);
}
QJsonObject Reader::object(const QString &key)
{
    return read(key, true, objectKind).value_or(QJsonObject());
}
std::optional<QJsonObject> Reader::optObject(const QString &key)
{
    return read(key, false, objectKind);
}
QJsonArray Reader::array(const QString &key)
{
    return read(key, true, arrayKind).value_or(QJsonArray());
}
std::optional<QJsonArray> Reader::optArray(const QString &key)
{
    return read(key, false, arrayKind);
}

QString Reader::shown(const QString &key, const outside::Field &field)
{
    return outside::text(text(key), field);
}
std::optional<QString> Reader::optShown(const QString &key, const outside::Field &field)
{
    const std::optional<QString> raw = optText(key);
    return raw ? std::optional(outside::text(*raw, field)) : std::nullopt;
}
QString Reader::whole(const QString &key, const outside::Field &field)
{
    const QString raw = text(key);
    std::optional<QString> kept = outside::whole(raw, field);
    if (!kept)
        fail(QStringLiteral("\"%1\" is longer than %2").arg(key).arg(field.limit));
    return kept.value_or(QString());
}
std::optional<QString> Reader::optWhole(const QString &key, const outside::Field &field)
{
    const std::optional<QString> raw = optText(key);
    return raw ? outside::whole(*raw, field) : std::nullopt;
}
std::optional<QString> Reader::optSentence(const QString &key, const outside::Field &field)
{
    const std::optional<QString> raw = optText(key);
    return raw ? std::optional(outside::sentence(*raw, field).value_or(QString())) : std::nullopt;
}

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
