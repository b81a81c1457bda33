#include "base/Outside.h"

#include "base/Text.h"

namespace outside {

namespace {

enum class Kind { keep, blank, lineBreak, drop };

Kind kindOf(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return c == u' ' ? Kind::blank : Kind::keep;
    switch (c) {
    case u'\n': case u'\r': case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
        return Kind::lineBreak;
    case u'\t':
        return Kind::blank;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return Kind::drop;
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return Kind::drop;
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return Kind::drop;
    return QChar::isSpace(c) ? Kind::blank : Kind::keep;
}

// The next code point of `s` from `i`, and its length; a surrogate alone is
// its own code point, which kindOf drops.
char32_t codePoint(QStringView s, qsizetype i, qsizetype &length)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    length = 1;
    return s[i].unicode();
}

// The cleaned text, stopped as soon as it is longer than `limit`: the work is
// bounded by the field, not by what was sent.
QString cleaned(QStringView s, const Field &field)
{
    const qsizetype stopAt = field.limit + 1;
    QString out;
    out.reserve(std::min(s.size(), stopAt + 2));
    QString blanks; // a run of blanks not yet written: dropped at either end
    bool broken = false;
    int lines = 1;
    for (qsizetype i = 0; i < s.size() && out.size() < stopAt;) {
        qsizetype length = 1;
        const char32_t c = codePoint(s, i, length);
        switch (kindOf(c)) {
        case Kind::drop:
            break;
        case Kind::lineBreak:
            broken = true;
            break;
        case Kind::blank:
            if (blanks.size() < stopAt)
                blanks += s.sliced(i, length);
            break;
        case Kind::keep:
            if (!out.isEmpty()) {
                if (broken && lines < field.lines) {
                    out += u'\n';
                    ++lines;
                } else if (broken) {
                    out += u' ';
                } else {
                    out += blanks;
                }
            }
            blanks.clear();
            broken = false;
            out += s.sliced(i, length);
            break;
        }
        i += length;
    }
    return out;
}

QString withoutTrailingBlanks(QString s)
{
    qsizetype end = s.size();
    while (end > 0 && QChar::isSpace(s[end - 1].unicode()))
        --end;
    s.truncate(end);
    return s;
}

bool fillsNothing(char32_t c)
{
    switch (c) {
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0: case 0x2800: case 0xFFFC:
        return true;
    default:
        return false;
    }
}

} // namespace

QString text(QStringView s, const Field &field)
{
    QString out = cleaned(s, field);
    if (out.size() > field.limit)
        out = withoutTrailingBlanks(text::prefixWithinUtf16(out, field.limit));
    return out;
}

std::optional<QString> whole(QStringView s, const Field &field)
{
    QString out = cleaned(s, field);
    if (out.size() > field.limit)
        return std::nullopt;
    return out;
}

std::optional<QString> sentence(QStringView s, const Field &field)
{
    std::optional<QString> out = whole(s, field);
    if (out && !shows(*out))
        return std::nullopt;
    return out;
}

bool shows(QStringView s)
{
    for (qsizetype i = 0; i < s.size();) {
        qsizetype length = 1;
        const char32_t c = codePoint(s, i, length);
        i += length;
        if (kindOf(c) != Kind::keep || fillsNothing(c))
            continue;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            return true;
        }
    }
    return false;
}

} // namespace outside
