#include "agent/RulePattern.h"

#include <QHash>
#include <QtGlobal>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The two orders of folding. A skeleton may hold a capital whose small form
// folds further, and a capital's small form may look like no other letter
// where the capital itself does ("I" is "l" to the eye, "i" once small), so a
// text is folded both ways and matches when either fold does.
enum class Order
{
    caseFirst,     // case and compatibility forms, then the skeleton
    skeletonFirst, // the skeleton, then case and compatibility forms
};

// Folds one character at a time: the skeleton of a text is, for matching
// words, the skeletons of its characters in a row, and a character's
// skeleton costs far more to compute than to look up. A character folds
// twice, since a fold may hold a letter that folds further ("M" gives "rn"
// once it is small). Each thread keeps the folds it has computed: a table
// for the characters of the first plane, a hash for the rest.
class Folder
{
public:
    Folder()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_checker.reset(uspoof_open(&status));
        m_casefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        m_decompose = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status) || !m_checker || !m_casefold || !m_decompose)
            qFatal("the confusable data does not load: %s", u_errorName(status));
        // Small capitals ("ꜱᴇɴᴅ") are letters of their own that no fold maps:
        // they are read as the letter their name gives.
        for (const auto &[first, last] : {std::pair{0x0180, 0x02AF}, std::pair{0x1D00, 0x1DBF},
                                          std::pair{0xA720, 0xA7FF}, std::pair{0x1DF00, 0x1DFFF}}) {
            for (UChar32 c = first; c <= last; ++c) {
                char name[128];
                UErrorCode error = U_ZERO_ERROR;
                const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &error);
                static constexpr char prefix[] = "LATIN LETTER SMALL CAPITAL ";
                constexpr int32_t length = sizeof prefix - 1;
                if (U_SUCCESS(error) && n == length + 1 && std::strncmp(name, prefix, length) == 0 &&
                    name[length] >= 'A' && name[length] <= 'Z')
                    m_smallCapitals.insert(char32_t(c), char16_t(name[length] - 'A' + 'a'));
            }
        }
        // "m" folds to "rn" in text and pattern alike: it matters only where
        // an "rn" may stand for it, which the search looks for itself.
        for (char16_t c = 0; c < 0x80; ++c) {
            const QString lower = QString(QChar(c)).toLower();
            m_asciiFolds[c] = lower != u"m" &&
                              (twice(c, Order::caseFirst) != lower || twice(c, Order::skeletonFirst) != lower);
        }
    }

    QString fold(const QString &text, Order order) const
    {
        thread_local Cache caches[2];
        Cache &cache = caches[order == Order::caseFirst ? 0 : 1];
        const qsizetype n = text.size();
        QString out(n, Qt::Uninitialized);
        qsizetype size = 0;
        const auto put = [&](Fold f) {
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
                    f = cache.add(twice(unit.unicode(), order));
                put(f);
                ++i;
                continue;
            }
            const char32_t c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            auto found = cache.others.constFind(c);
            if (found == cache.others.cend())
                found = cache.others.insert(c, cache.add(twice(c, order)));
            put(*found);
            i += 2;
        }
        out.truncate(size);
        return out;
    }

    // Whether an ASCII character folds, either way, to something other than
    // its small letter.
    bool asciiFolds(char16_t c) const { return m_asciiFolds[c]; }

private:
    // Where a fold sits in the pool: offset << 8 | length; never 0 (the pool
    // starts with one unit unused).
    using Fold = quint32;
    static constexpr Fold lengthMask = 0x7F;

    struct Cache
    {
        std::u16string pool = std::u16string(1, u'\0');
        std::vector<Fold> plane = std::vector<Fold>(0x10000, 0);
        QHash<char32_t, Fold> others;

        Fold add(const QString &folded)
        {
            const auto offset = Fold(pool.size());
            const auto length = Fold(std::min<qsizetype>(folded.size(), lengthMask));
            pool.append(reinterpret_cast<const char16_t *>(folded.utf16()), length);
            return offset << 8 | length;
        }
    };

    QString twice(char32_t c, Order order) const
    {
        return once(once(QString::fromUcs4(&c, 1), order), order);
    }

    // What is left of a text once what does not change how it reads is
    // taken out: invisible characters, and the marks set on or around a
    // letter ("é", "e" with a line below, a letter in a circle).
    icu::UnicodeString bare(const icu::UnicodeString &text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString decomposed = m_decompose->normalize(text, status);
        icu::UnicodeString kept;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            i += U16_LENGTH(c);
            const int8_t type = u_charType(c);
            if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_NON_SPACING_MARK ||
                type == U_ENCLOSING_MARK)
                continue;
            const auto small = m_smallCapitals.constFind(char32_t(c));
            kept.append(small != m_smallCapitals.cend() ? UChar32(*small) : c);
        }
        return kept;
    }

    icu::UnicodeString skeleton(const icu::UnicodeString &text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out;
        uspoof_getSkeletonUnicodeString(m_checker.get(), 0, text, out, &status);
        return U_FAILURE(status) ? icu::UnicodeString() : out;
    }

    icu::UnicodeString casefolded(const icu::UnicodeString &text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = m_casefold->normalize(text, status);
        return U_FAILURE(status) ? icu::UnicodeString() : out;
    }

    QString once(const QString &text, Order order) const
    {
        const icu::UnicodeString in(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
        icu::UnicodeString folded = order == Order::caseFirst ? skeleton(bare(casefolded(bare(in))))
                                                              : casefolded(bare(skeleton(bare(in))));
        folded = bare(folded);
        // A digit, an underscore or a dash next to a word ends the word:
        // "Send2" and "Empty-Trash" hold their words.
        for (int32_t i = 0; i < folded.length(); ++i) {
            const char16_t u = folded.charAt(i);
            if ((u >= u'0' && u <= u'9') || u == u'_' || u_charType(u) == U_DASH_PUNCTUATION)
                folded.setCharAt(i, u' ');
        }
        return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
    }

    struct Close
    {
        void operator()(USpoofChecker *checker) const { uspoof_close(checker); }
    };
    std::unique_ptr<USpoofChecker, Close> m_checker;
    const icu::Normalizer2 *m_casefold = nullptr;
    const icu::Normalizer2 *m_decompose = nullptr;
    QHash<char32_t, char16_t> m_smallCapitals;
    bool m_asciiFolds[0x80] = {};
};

const Folder &folder()
{
    static const Folder instance;
    return instance;
}

// The pattern with its words folded as the text will be: escapes and the
// pattern's own syntax stay as written; a dash folds as in the text.
QString foldedSource(const QString &source, Order order)
{
    QString out;
    QString word;
    const auto flush = [&] {
        out += folder().fold(word, order);
        word.clear();
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'\\' && i + 1 < source.size()) {
            flush();
            out += c;
            out += source.at(++i);
        } else if (c.isLetter() || c == u' ' || c == u'-') {
            word += c;
        } else {
            flush();
            out += c;
        }
    }
    flush();
    return out;
}

// Whether a folded text can match where the text as written did not. Most
// ASCII folds to itself but for case (which the patterns ignore): what does
// not (a capital I, "|", a dash...) is known from the folds themselves;
// digits and underscores end words, so they matter only to a pattern with
// word boundaries; and "m" folds to "rn" in text and pattern alike, so an
// "rn" may stand for an "m". Most text is plain, and this spares it the folds.
bool mayFoldDifferently(const QString &text, bool wordBounded)
{
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return true;
        const bool digitOrUnderscore = (u >= u'0' && u <= u'9') || u == u'_';
        if (digitOrUnderscore ? wordBounded : folder().asciiFolds(u))
            return true;
        const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        if (previous == u'r' && lower == u'n')
            return true;
        previous = lower;
    }
    return false;
}

// The ways a person may read the text beside the text itself: with its line
// breaks taken out ("Sub", a newline, "mit"), and with a word ending where a
// small letter meets a capital ("SendMoney").
QStringList readings(const QString &text)
{
    QStringList out{text};
    if (std::any_of(text.cbegin(), text.cend(), RuleText::isLineBreak)) {
        QString unbroken = text;
        unbroken.removeIf(RuleText::isLineBreak);
        out.append(unbroken);
    }
    const qsizetype count = out.size();
    for (qsizetype k = 0; k < count; ++k) {
        const QString &t = out.at(k);
        QString split;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (i > 0 && t.at(i).isUpper() && t.at(i - 1).isLower())
                split += u' ';
            split += t.at(i);
        }
        if (split.size() != t.size())
            out.append(split);
    }
    return out;
}

} // namespace

namespace RuleText {

QString folded(const QString &text)
{
    return folder().fold(text, Order::caseFirst);
}

QString foldedSkeletonFirst(const QString &text)
{
    return folder().fold(text, Order::skeletonFirst);
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

} // namespace RuleText

RulePattern::RulePattern(const QString &source)
    : m_plain(source)
    , m_folded(foldedSource(source, Order::caseFirst))
    , m_skeletonFolded(foldedSource(source, Order::skeletonFirst))
    , m_wordBounded(source.contains(QLatin1String("\\b")))
{}

bool RulePattern::search(const QString &text) const
{
    for (const QString &reading : readings(text)) {
        if (m_plain.search(reading))
            return true;
        if (!mayFoldDifferently(reading, m_wordBounded))
            continue;
        if (m_folded.search(folder().fold(reading, Order::caseFirst)) ||
            m_skeletonFolded.search(folder().fold(reading, Order::skeletonFirst)))
            return true;
    }
    return false;
}
