#include "agent/RuleFold.h"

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

using RuleFold::asciiFold;
using RuleFold::isFoldedLetter;

bool allFoldedLetters(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return isFoldedLetter(c.unicode()); });
}

bool allAscii(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Two folds a person cannot tell apart ("l" and "1", "rn" and "m") are one reading.
QString readingClass(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        if (c == u'i' || c == u'1' || c == u'|')
            c = u'l';
        else if (c == u'0')
            c = u'o';
    }
    out.replace(QLatin1String("rn"), QLatin1String("m"));
    return out;
}

// Folds one character at a time, each once: a character's fold costs far
// more to compute than to look up. Each thread keeps the folds it has
// computed: a table for the characters of the first plane, a hash for the rest.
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
    }

    QString fold(QStringView text, bool otherwise) const
    {
        Cache &cache = threadCache();
        const qsizetype n = text.size();
        QString out(n, Qt::Uninitialized);
        qsizetype size = 0;
        const auto put = [&](const Entry &e) {
            const Ref f = otherwise && e.other ? e.other : e.fold;
            const qsizetype length = f & lengthMask;
            if (size + length > out.size())
                out.resize(std::max(size + length, out.size() * 2));
            std::copy_n(cache.pool.data() + (f >> 8), length, reinterpret_cast<char16_t *>(out.data()) + size);
            size += length;
        };
        for (qsizetype i = 0; i < n;) {
            const QChar unit = text.at(i);
            const bool pair = unit.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate();
            const char32_t c = pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode();
            put(entry(cache, c));
            i += pair ? 2 : 1;
        }
        out.truncate(size);
        return out;
    }

    // The primary fold of one character, as text.
    QString foldOf(char32_t c) const { return foldView(c).toString(); }

    // The same, valid until the next character is folded.
    QStringView foldView(char32_t c) const
    {
        Cache &cache = threadCache();
        const Ref f = entry(cache, c).fold;
        return QStringView(cache.pool.data() + (f >> 8), qsizetype(f & lengthMask));
    }

    // Whether the character may read as two letters.
    bool hasOther(char32_t c) const { return entry(threadCache(), c).other != 0; }

    bool styled(char32_t c) const { return entry(threadCache(), c).styled; }

    bool anyStyled(QStringView text) const
    {
        Cache &cache = threadCache();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar unit = text.at(i);
            if (unit.unicode() < 0x80)
                continue;
            const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            if (entry(cache, pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode()).styled)
                return true;
            i += pair ? 1 : 0;
        }
        return false;
    }

private:
    // Where a fold sits in the pool: offset << 8 | length; never 0 (the pool
    // starts with one unit unused).
    using Ref = quint32;
    static constexpr Ref lengthMask = 0x7F;

    struct Entry
    {
        Ref fold = 0;
        Ref other = 0; // a second reading, or 0
        bool styled = false;
    };

    struct Cache
    {
        std::u16string pool = std::u16string(1, u'\0');
        std::vector<Entry> plane = std::vector<Entry>(0x10000);
        QHash<char32_t, Entry> others;

        Ref add(const QString &folded)
        {
            const auto offset = Ref(pool.size());
            const auto length = Ref(std::min<qsizetype>(folded.size(), lengthMask));
            pool.append(reinterpret_cast<const char16_t *>(folded.utf16()), length);
            return offset << 8 | length;
        }
    };

    static Cache &threadCache()
    {
        thread_local Cache cache;
        return cache;
    }

    const Entry &entry(Cache &cache, char32_t c) const
    {
        if (c < 0x10000) {
            Entry &e = cache.plane[c];
            if (!e.fold)
                e = make(cache, c);
            return e;
        }
        auto found = cache.others.constFind(c);
        if (found == cache.others.cend())
            found = cache.others.insert(c, make(cache, c));
        return *found;
    }

    Entry make(Cache &cache, char32_t c) const
    {
        const auto [fold, other] = compute(c, 0);
        return Entry{cache.add(fold), other.isEmpty() ? 0 : cache.add(other), c >= 0x80 && namedLetter(UChar32(c)).styled};
    }

    static QString text(const icu::UnicodeString &s)
    {
        return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
    }

    // The primary folds of a text's characters, in a row.
    QString foldText(const icu::UnicodeString &s, int depth) const
    {
        QString out;
        for (int32_t i = 0; i < s.length();) {
            const UChar32 c = s.char32At(i);
            i += U16_LENGTH(c);
            out += compute(char32_t(c), depth).first;
        }
        return out;
    }

    // The fold of a character and, when it may read as another letter too,
    // that reading.
    std::pair<QString, QString> compute(char32_t c, int depth) const
    {
        if (c < 0x80)
            return {QString(QChar(asciiFold(char16_t(c)))), QString()};
        const UChar32 u = UChar32(c);
        const int8_t type = u_charType(u);
        if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_NON_SPACING_MARK ||
            type == U_ENCLOSING_MARK)
            return {};
        if (u_isUWhiteSpace(u) || u == 0x2800) // the braille blank shows as a space
            return {QStringLiteral(" "), QString()};
        if (type == U_DASH_PUNCTUATION)
            return {QStringLiteral("-"), QString()};
        const icu::UnicodeString in(u);
        QStringList candidates;
        if (depth < 4) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString skeleton;
            uspoof_getSkeletonUnicodeString(m_checker.get(), 0, in, skeleton, &status);
            if (U_SUCCESS(status) && skeleton != in)
                candidates.append(foldText(skeleton, depth + 1));
            // A number set apart by its form ("¹", "①", "½") ends a word, as a
            // digit does, unless its glyph is a letter's.
            if (type == U_OTHER_NUMBER) {
                const bool letters = !candidates.isEmpty() &&
                                     std::all_of(candidates.first().cbegin(), candidates.first().cend(),
                                                 [](QChar l) { return l >= u'a' && l <= u'z'; });
                return {letters ? candidates.first() : QStringLiteral(" "), QString()};
            }
            status = U_ZERO_ERROR;
            const icu::UnicodeString casefolded = m_casefold->normalize(in, status);
            if (U_SUCCESS(status) && casefolded != in)
                candidates.append(foldText(casefolded, depth + 1));
            status = U_ZERO_ERROR;
            const icu::UnicodeString decomposed = m_decompose->normalize(in, status);
            if (U_SUCCESS(status) && decomposed != in)
                candidates.append(foldText(decomposed, depth + 1));
        }
        if (const char16_t letter = namedLetter(u).letter)
            candidates.append(QString(QChar(letter)));
        // The first reading made of letters, else the first in ASCII.
        const auto letters = std::find_if(candidates.cbegin(), candidates.cend(), allFoldedLetters);
        if (letters != candidates.cend()) {
            const QString kind = readingClass(*letters);
            for (auto other = letters + 1; other != candidates.cend(); ++other) {
                if (allFoldedLetters(*other) && readingClass(*other) != kind)
                    return {*letters, *other};
            }
            return {*letters, QString()};
        }
        const auto ascii = std::find_if(candidates.cbegin(), candidates.cend(), allAscii);
        if (ascii != candidates.cend())
            return {*ascii, QString()};
        // A digit of another script ends a word, as an ASCII one does.
        if (type == U_DECIMAL_DIGIT_NUMBER)
            return {QStringLiteral(" "), QString()};
        return {candidates.isEmpty() ? QString::fromUcs4(&c, 1) : candidates.first(), QString()};
    }

    // The letter a character's name gives when it is a Latin letter set in a
    // circle, square or parentheses, a regional indicator or a small capital,
    // or a Latin letter with a hook, stroke, flourish, descender and the like
    // ("LATIN CAPITAL LETTER P WITH FLOURISH"): letters of their own that no
    // fold maps, read as the plain letter.
    // Styled: set apart by its form, not only by its letter (a small capital,
    // an enclosed letter, a regional indicator).
    struct Named
    {
        char16_t letter = 0;
        bool styled = false;
    };

    static Named namedLetter(UChar32 c)
    {
        char name[128];
        UErrorCode error = U_ZERO_ERROR;
        int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &error);
        if (U_FAILURE(error) || n < 3)
            return {};
        if (const char *with = std::strstr(name, " WITH "))
            n = int32_t(with - name);
        if (name[n - 2] != ' ' || name[n - 1] < 'A' || name[n - 1] > 'Z')
            return {};
        const std::string_view whole(name, size_t(n));
        const std::string_view head = whole.substr(0, whole.size() - 1);
        const bool latin = head.ends_with("LATIN CAPITAL LETTER ") || head.ends_with("LATIN SMALL LETTER ") ||
                           head == "LATIN LETTER SMALL CAPITAL " || head == "REGIONAL INDICATOR SYMBOL LETTER ";
        if (!latin || whole.starts_with("TAG ") || whole.starts_with("COMBINING "))
            return {};
        const bool plain = head == "LATIN CAPITAL LETTER " || head == "LATIN SMALL LETTER ";
        return {char16_t(name[n - 1] - 'A' + 'a'), !plain};
    }

    struct Close
    {
        void operator()(USpoofChecker *checker) const { uspoof_close(checker); }
    };
    std::unique_ptr<USpoofChecker, Close> m_checker;
    const icu::Normalizer2 *m_casefold = nullptr;
    const icu::Normalizer2 *m_decompose = nullptr;
};

const Folder &folder()
{
    static const Folder instance;
    return instance;
}

} // namespace

namespace RuleFold {

QString foldOf(char32_t c)
{
    return folder().foldOf(c);
}

QStringView foldView(char32_t c)
{
    return folder().foldView(c);
}

bool hasOther(char32_t c)
{
    return folder().hasOther(c);
}

bool isStyledLetterAbove(char32_t c)
{
    return folder().styled(c);
}

bool hasStyledLetter(QStringView text)
{
    return folder().anyStyled(text);
}

} // namespace RuleFold

namespace RuleText {

QString folded(QStringView text)
{
    return folder().fold(text, false);
}

QString foldedOtherwise(QStringView text)
{
    return folder().fold(text, true);
}

} // namespace RuleText
