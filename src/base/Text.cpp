#include "base/Text.h"

#include <QTextBoundaryFinder>

namespace text {

namespace {

// Qt 6.4's grapheme rules see a boundary inside a surrogate pair when some
// Indic or Thai letters stand before it; a pair is never split, whatever the
// finder says.
bool splitsPair(const QString &s, qsizetype pos)
{
    return pos > 0 && pos < s.size() && s[pos - 1].isHighSurrogate() && s[pos].isLowSurrogate();
}

qsizetype nextBoundary(QTextBoundaryFinder &finder, const QString &s)
{
    qsizetype pos;
    do
        pos = finder.toNextBoundary();
    while (splitsPair(s, pos));
    return pos;
}

// Position just after the `count`-th character, or -1 when the text has fewer.
qsizetype boundaryAfter(const QString &s, qsizetype count)
{
    if (count <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while ((pos = nextBoundary(finder, s)) != -1) {
        if (++seen == count)
            return pos;
    }
    return -1;
}

bool isAscii(const QString &s)
{
    for (QChar c : s) {
        // CR LF is one cluster, so carriage returns take the slow path too.
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

} // namespace

qsizetype graphemeCount(const QString &s)
{
    if (isAscii(s))
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (nextBoundary(finder, s) != -1)
        ++n;
    return n;
}

QString leftGraphemes(const QString &s, qsizetype max)
{
    if (s.size() <= max)
        return s; // never more characters than UTF-16 units
    if (isAscii(s))
        return s.left(max);
    const qsizetype end = boundaryAfter(s, max);
    return end < 0 ? s : s.left(end);
}

QString clipped(const QString &s, qsizetype max, const QString &suffix)
{
    const QString kept = leftGraphemes(s, max);
    return kept.size() == s.size() ? s : kept + suffix;
}

QString prefixWithinUtf16(const QString &s, qsizetype limit)
{
    if (s.size() <= limit)
        return s;
    if (limit <= 0)
        return QString();
    // Whether `limit` is a boundary depends on what stands before it and the
    // character after it: the finder reads that much, not the whole text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.left(limit + 2));
    finder.setPosition(limit);
    if (finder.isAtBoundary() && !splitsPair(s, limit))
        return s.left(limit);
    qsizetype pos;
    do
        pos = finder.toPreviousBoundary();
    while (splitsPair(s, pos));
    return s.left(pos < 0 ? 0 : pos);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString withoutFormatCharacters(const QString &s)
{
    QString out;
    bool copying = false; // only texts that hold one are copied, and the rules' texts seldom do
    for (qsizetype i = 0; i < s.size();) {
        // No format character lies below the soft hyphen: most text is passed over at one compare.
        if (s[i].unicode() < 0xAD) {
            if (copying)
                out += s[i];
            ++i;
            continue;
        }
        const bool pair = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(s[i], s[i + 1]) : s[i].unicode();
        const qsizetype length = pair ? 2 : 1;
        if (QChar::category(c) == QChar::Other_Format) {
            if (!copying)
                out = s.left(i);
            copying = true;
        } else if (copying) {
            out += QStringView(s).sliced(i, length);
        }
        i += length;
    }
    return copying ? out : s;
}

bool hasVisibleText(const QString &s)
{
    for (QChar c : s) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

namespace {

// Characters that end a line or a paragraph where text is laid out.
bool breaksLine(char16_t c)
{
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> readable(const QString &s)
{
    return outside::sentence(s, outside::sentenceField);
}

QString sentenceOr(const std::optional<QString> &outside, const QString &standard)
{
    if (outside) {
        if (auto sentence = readable(*outside))
            return *sentence;
    }
    return standard;
}

QString isolated(const QString &s)
{
    constexpr char16_t lri = 0x2066, rli = 0x2067, fsi = 0x2068, pdi = 0x2069;
    QString out;
    out.reserve(s.size() + 2);
    out += QChar(fsi);
    int open = 0;
    for (const QChar c : s) {
        if (c == QChar(lri) || c == QChar(rli) || c == QChar(fsi)) {
            ++open;
        } else if (c == QChar(pdi)) {
            if (open == 0)
                continue;
            --open;
        }
        out += breaksLine(c.unicode()) ? QChar(u' ') : c;
    }
    out += QString(open + 1, QChar(pdi));
    return out;
}

QString directed(const QString &sentence, Qt::LayoutDirection direction)
{
    // A mark of the direction first: it is the paragraph's first strong letter.
    constexpr char16_t lrm = 0x200E, rlm = 0x200F;
    return QChar(direction == Qt::RightToLeft ? rlm : lrm) + sentence;
}

} // namespace text
