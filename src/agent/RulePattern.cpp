#include "agent/RulePattern.h"

#include <QHash>
#include <QtGlobal>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Folds one character at a time: the skeleton of a text is, for matching
// words, the skeletons of its characters in a row, and a character's
// skeleton costs far more to compute than to look up. A character folds
// twice, since a skeleton may hold a capital whose small form folds further
// ("M" gives "rn" once it is small). Each thread keeps the folds it has
// computed: a table for the characters of the first plane, a hash for the rest.
class Folder
{
public:
    Folder()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_checker.reset(uspoof_open(&status));
        m_casefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        if (U_FAILURE(status) || !m_checker || !m_casefold)
            qFatal("the confusable data does not load: %s", u_errorName(status));
    }

    // The folded text; `changed` tells whether any character folded to
    // something other than itself in small letters.
    QString fold(const QString &text, bool &changed) const
    {
        thread_local Cache cache;
        const qsizetype n = text.size();
        QString out(n, Qt::Uninitialized);
        qsizetype size = 0;
        changed = false;
        const auto put = [&](Fold f) {
            changed = changed || (f & differs);
            const qsizetype length = f & lengthMask;
            if (size + length > out.size())
                out.resize(std::max(size + length, out.size() * 2));
            std::copy_n(cache.pool.data() + (f >> 8), length, reinterpret_cast<char16_t *>(out.data()) + size);
            size += length;
        };
        for (qsizetype i = 0; i < n;) {
            const QChar unit = text.at(i);
            const bool pair = unit.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate();
            if (!pair) {
                Fold &f = cache.plane[unit.unicode()];
                if (!f)
                    f = cache.add(unit.unicode(), twice(unit.unicode()));
                put(f);
                ++i;
                continue;
            }
            const char32_t c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            auto found = cache.others.constFind(c);
            if (found == cache.others.cend())
                found = cache.others.insert(c, cache.add(c, twice(c)));
            put(*found);
            i += 2;
        }
        out.truncate(size);
        return out;
    }

private:
    // Where a fold sits in the pool: offset << 8 | whether it differs from the
    // character | length; never 0 (the pool starts with one unit unused).
    using Fold = quint32;
    static constexpr Fold differs = 0x80;
    static constexpr Fold lengthMask = 0x7F;

    struct Cache
    {
        std::u16string pool = std::u16string(1, u'\0');
        std::vector<Fold> plane = std::vector<Fold>(0x10000, 0);
        QHash<char32_t, Fold> others;

        Fold add(char32_t c, const QString &folded)
        {
            const auto offset = Fold(pool.size());
            const auto length = Fold(std::min<qsizetype>(folded.size(), lengthMask));
            pool.append(reinterpret_cast<const char16_t *>(folded.utf16()), length);
            const bool same = folded == QString::fromUcs4(&c, 1).toLower();
            return offset << 8 | (same ? 0 : differs) | length;
        }
    };

    QString twice(char32_t c) const { return once(once(QString::fromUcs4(&c, 1))); }

    QString once(const QString &text) const
    {
        icu::UnicodeString kept;
        for (qsizetype i = 0; i < text.size();) {
            const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                   ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                   : text.at(i).unicode();
            i += c > 0xFFFF ? 2 : 1;
            // Invisible characters fold to nothing, wherever they sit.
            if (!u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
                kept.append(UChar32(c));
        }
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString folded = m_casefold->normalize(kept, status);
        // A digit or an underscore next to a word ends the word: "Send2" sends.
        for (int32_t i = 0; i < folded.length(); ++i) {
            const char16_t u = folded.charAt(i);
            if ((u >= u'0' && u <= u'9') || u == u'_')
                folded.setCharAt(i, u' ');
        }
        icu::UnicodeString skeleton;
        uspoof_getSkeletonUnicodeString(m_checker.get(), 0, folded, skeleton, &status);
        if (U_FAILURE(status))
            return QString();
        return QString(reinterpret_cast<const QChar *>(skeleton.getBuffer()), skeleton.length());
    }

    struct Close
    {
        void operator()(USpoofChecker *checker) const { uspoof_close(checker); }
    };
    std::unique_ptr<USpoofChecker, Close> m_checker;
    const icu::Normalizer2 *m_casefold = nullptr;
};

const Folder &folder()
{
    static const Folder instance;
    return instance;
}

// The pattern with its words folded as the text will be: escapes and the
// pattern's own syntax stay as written.
QString foldedSource(const QString &source)
{
    QString out;
    QString word;
    const auto flush = [&] {
        out += RuleText::folded(word);
        word.clear();
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'\\' && i + 1 < source.size()) {
            flush();
            out += c;
            out += source.at(++i);
        } else if (c.isLetter() || c == u' ') {
            word += c;
        } else {
            flush();
            out += c;
        }
    }
    flush();
    return out;
}

// Whether the folded text can match where the text as written did not. Plain
// ASCII folds to itself but for case (which the patterns ignore), digits and
// underscores (which end words, so they matter only to a pattern with word
// boundaries), a few marks that fold to letters, and "m", which folds to
// "rn" in text and pattern alike: so without those and without an "rn" to
// stand for an "m", the folded search finds nothing new. Most text is such,
// and this spares it a second search.
bool mayFoldDifferently(const QString &text, bool wordBounded)
{
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return true;
        if (wordBounded && ((u >= u'0' && u <= u'9') || u == u'_'))
            return true;
        if (u == u'|' || u == u'"' || u == u'%' || u == u'`')
            return true;
        const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        if (previous == u'r' && lower == u'n')
            return true;
        previous = lower;
    }
    return false;
}

} // namespace

namespace RuleText {

QString folded(const QString &text)
{
    bool changed = false;
    return folder().fold(text, changed);
}

} // namespace RuleText

RulePattern::RulePattern(const QString &source)
    : m_plain(source)
    , m_folded(foldedSource(source))
    , m_wordBounded(source.contains(QLatin1String("\\b")))
{}

bool RulePattern::search(const QString &text) const
{
    if (m_plain.search(text))
        return true;
    if (!mayFoldDifferently(text, m_wordBounded))
        return false;
    bool changed = false;
    const QString folded = folder().fold(text, changed);
    // Folded only to small letters, the text matches as it did written, unless an
    // "rn" in it may stand for an "m" or a digit or underscore ends a word.
    if (!changed && !text.contains(QLatin1String("rn"), Qt::CaseInsensitive) &&
        !(m_wordBounded && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || c == u'_'; })))
        return false;
    return m_folded.search(folded);
}
