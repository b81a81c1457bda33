#include "base/SortedJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace json {

namespace {

void writeCodeEscape(QByteArray &out, unsigned char c)
{
    out += "\\u00";
    out += QByteArray::number(c, 16).rightJustified(2, '0');
}

void writeEscaped(QByteArray &out, const QByteArray &utf8)
{
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
            // C0 and C1 controls and DEL go as escapes: printed raw, a
            // terminal would act on them (a CSI or an OSC sequence).
            if (byte < 0x20 || byte == 0x7F) {
                writeCodeEscape(out, byte);
            } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
                writeCodeEscape(out, next);
                ++i;
            } else {
                out += c;
            }
        }
        }
    }
}

void writeString(QByteArray &out, const QString &text)
{
    out += '"';
    // A lone surrogate has no UTF-8 form: it goes as its escape, which reads
    // back as it was.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            writeEscaped(out, QStringView(text).sliced(from, i - from).toUtf8());
            out += "\\u";
            out += QByteArray::number(text[i].unicode(), 16);
            from = i + 1;
        }
    }
    writeEscaped(out, QStringView(text).sliced(from).toUtf8());
    out += '"';
}

bool writeNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        return false;
    constexpr double exactLimit = 9007199254740992.0; // 2^53: every whole double below it is exact
    if (value == std::trunc(value) && std::fabs(value) < exactLimit)
        out += QByteArray::number(static_cast<qint64>(value));
    else
        out += QByteArray::number(value, 'g', 17);
    return true;
}

class Writer
{
public:
    explicit Writer(Layout layout)
        : m_pretty(layout == Layout::pretty)
    {}

    bool write(const QJsonValue &value, int depth)
    {
        switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined: out += "null"; return true;
        case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; return true;
        case QJsonValue::Double: return writeNumber(out, value.toDouble());
        case QJsonValue::String: writeString(out, value.toString()); return true;
        case QJsonValue::Array: return writeArray(value.toArray(), depth);
        case QJsonValue::Object: return writeObject(value.toObject(), depth);
        }
        return false;
    }

    QByteArray out;

private:
    void breakLine(int depth)
    {
        if (!m_pretty)
            return;
        out += '\n';
        out += QByteArray(2 * depth, ' ');
    }

    bool writeArray(const QJsonArray &array, int depth)
    {
        out += '[';
        if (array.isEmpty()) {
            out += ']';
            return true;
        }
        bool first = true;
        for (const QJsonValue &item : array) {
            if (!first)
                out += ',';
            first = false;
            breakLine(depth + 1);
            if (!write(item, depth + 1))
                return false;
        }
        breakLine(depth);
        out += ']';
        return true;
    }

    bool writeObject(const QJsonObject &object, int depth)
    {
        out += '{';
        if (object.isEmpty()) {
            out += '}';
            return true;
        }
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        bool first = true;
        for (const QString &key : std::as_const(keys)) {
            if (!first)
                out += ',';
            first = false;
            breakLine(depth + 1);
            writeString(out, key);
            out += m_pretty ? " : " : ":";
            if (!write(object.value(key), depth + 1))
                return false;
        }
        breakLine(depth);
        out += '}';
        return true;
    }

    bool m_pretty;
};

} // namespace

std::optional<QByteArray> sorted(const QJsonValue &value, Layout layout)
{
    Writer writer(layout);
    if (!writer.write(value, 0))
        return std::nullopt;
    return writer.out;
}

} // namespace json
