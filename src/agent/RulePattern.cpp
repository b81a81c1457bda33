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

// What an ASCII character folds to: its small letter, or a space for what
// ends a word as a person reads it (a digit other than 0 and 1, which look
// like letters; an underscore; a tab or line break).
char16_t asciiFold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if ((c >= u'2' && c <= u'9') || c == u'_' || (c >= u'\t' && c <= u'\r'))
        return u' ';
    if (c == u'|') // a letter that is no word character: "Paypa|" ends in a word
        return u'l';
    return c;
}

// Whether a text of ASCII folds to itself but for case, so that the folded
// pattern (which ignores case) may search it as it stands.
bool foldsToItself(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (asciiFold(u) != u && !(u >= u'A' && u <= u'Z')))
            return false;
    }
    return true;
}

// A letter as the rules compare it, whichever of its look-alikes is written.
bool isFoldedLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || c == u'0' || c == u'1' || c == u'|';
}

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

private:
    // Where a fold sits in the pool: offset << 8 | length; never 0 (the pool
    // starts with one unit unused).
    using Ref = quint32;
    static constexpr Ref lengthMask = 0x7F;

    struct Entry
    {
        Ref fold = 0;
        Ref other = 0; // a second reading, or 0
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
        return Entry{cache.add(fold), other.isEmpty() ? 0 : cache.add(other)};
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
        if (u_isUWhiteSpace(u))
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
        if (const char16_t letter = nameLetter(u))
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
    static char16_t nameLetter(UChar32 c)
    {
        char name[128];
        UErrorCode error = U_ZERO_ERROR;
        int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &error);
        if (U_FAILURE(error) || n < 3)
            return 0;
        if (const char *with = std::strstr(name, " WITH "))
            n = int32_t(with - name);
        if (name[n - 2] != ' ' || name[n - 1] < 'A' || name[n - 1] > 'Z')
            return 0;
        const std::string_view whole(name, size_t(n));
        const std::string_view head = whole.substr(0, whole.size() - 1);
        const bool latin = head.ends_with("LATIN CAPITAL LETTER ") || head.ends_with("LATIN SMALL LETTER ") ||
                           head == "LATIN LETTER SMALL CAPITAL " || head == "REGIONAL INDICATOR SYMBOL LETTER ";
        if (!latin || whole.starts_with("TAG ") || whole.starts_with("COMBINING "))
            return 0;
        return char16_t(name[n - 1] - 'A' + 'a');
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

// The pattern with its words folded as the text will be, the letters a
// person cannot tell apart spelled as classes; escapes and the pattern's own
// syntax stay as written.
QString foldedSource(const QString &source)
{
    QString out;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'\\' && i + 1 < source.size()) {
            out += c;
            out += source.at(++i);
            continue;
        }
        if (c == u' ') {
            out += QLatin1String("[ \\-]"); // "Empty-Trash" reads as "Empty Trash"
            continue;
        }
        if (c == u'-') {
            out += QLatin1String("\\-");
            continue;
        }
        if (!c.isLetter()) {
            out += c;
            continue;
        }
        const QString folded = folder().foldOf(c.unicode());
        for (qsizetype k = 0; k < folded.size(); ++k) {
            const QChar f = folded.at(k);
            const QChar next = k + 1 < folded.size() ? folded.at(k + 1) : (i + 1 < source.size() ? source.at(i + 1).toLower() : QChar());
            if (f == u'i' || f == u'l' || f == u'1' || f == u'|')
                out += QLatin1String("[il1|]");
            else if (f == u'o' || f == u'0')
                out += QLatin1String("[o0]");
            else if (f == u'm')
                out += QLatin1String("(?:m|rn)");
            else if (f == u'r' && next == u'n') {
                out += QLatin1String("(?:rn|m)");
                if (k + 1 < folded.size())
                    ++k;
                else
                    ++i;
            } else if (isFoldedLetter(f.unicode()))
                out += f;
            else
                out += u'\\' + QString(f);
        }
    }
    return out;
}

// A letter as the spaced-out runs count it: a character whose fold is
// letters, with the marks and invisible characters after it.
enum class Kind { letter, none, separator, other };

Kind kindOf(char32_t c)
{
    if (c < 0x80) {
        const char16_t f = asciiFold(char16_t(c));
        if (isFoldedLetter(f))
            return Kind::letter;
        if (f == u' ' || f == u'-' || f == u'.' || f == u'*' || f == u',' || f == u'/' || f == u':')
            return Kind::separator;
        return Kind::other;
    }
    if (c == 0xB7 || c == 0x2022 || c == 0x2027 || c == 0x2219 || c == 0x22C5 || c == 0x30FB)
        return Kind::separator;
    const QStringView f = folder().foldView(c);
    if (f.isEmpty())
        return Kind::none;
    if (std::all_of(f.cbegin(), f.cend(), [](QChar l) { return isFoldedLetter(l.unicode()); }))
        return Kind::letter;
    if (f == u" " || f == u"-" || f == u"." || f == u"*" || f == u"," || f == u"/" || f == u":")
        return Kind::separator;
    return Kind::other;
}

struct Unit
{
    qsizetype begin;
    qsizetype end;
    Kind kind;
};

// Letters set apart one by one ("S E N D", "D.E.L.E.T.E", "🅢 🅔 🅝 🅓")
// run together: the separators between two letters that stand alone, one to
// three of them, are left out. Answers the text unchanged when there are none.
QString spacedRunTogether(const QString &text)
{
    std::vector<Unit> units;
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text.at(i);
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode();
        const qsizetype next = i + (pair ? 2 : 1);
        const Kind kind = kindOf(c);
        if (kind == Kind::none && !units.empty())
            units.back().end = next; // a mark belongs to what it sits on
        else
            units.push_back(Unit{i, next, kind == Kind::none ? Kind::other : kind});
        i = next;
    }
    // A letter standing alone: no letter right before or after it.
    const auto alone = [&](size_t k) {
        return units[k].kind == Kind::letter && (k == 0 || units[k - 1].kind != Kind::letter) &&
               (k + 1 == units.size() || units[k + 1].kind != Kind::letter);
    };
    // Each run of such letters: the gaps between them, the narrowest left
    // out and any wider one read as a space between words ("O N E   T I M E").
    struct Gap
    {
        qsizetype begin;
        qsizetype end;
        bool wide = false;
    };
    std::vector<Gap> gaps;
    std::vector<Gap> run;
    const auto endRun = [&] {
        if (run.empty())
            return;
        const auto narrowest = std::min_element(run.begin(), run.end(), [](const Gap &a, const Gap &b) {
            return a.end - a.begin < b.end - b.begin;
        });
        const qsizetype width = narrowest->end - narrowest->begin;
        for (Gap &gap : run) {
            gap.wide = gap.end - gap.begin > width;
            gaps.push_back(gap);
        }
        run.clear();
    };
    for (size_t k = 0; k < units.size(); ++k) {
        if (!alone(k)) {
            endRun();
            continue;
        }
        size_t s = k + 1;
        while (s < units.size() && s - k <= 3 && units[s].kind == Kind::separator)
            ++s;
        if (s > k + 1 && s - k <= 4 && s < units.size() && alone(s)) {
            run.push_back(Gap{units[k + 1].begin, units[s - 1].end});
            k = s - 1;
        } else {
            endRun();
        }
    }
    endRun();
    if (gaps.empty())
        return text;
    QString out;
    qsizetype from = 0;
    for (const Gap &gap : gaps) {
        out += QStringView(text).mid(from, gap.begin - from);
        if (gap.wide)
            out += u' ';
        from = gap.end;
    }
    out += QStringView(text).mid(from);
    return out;
}

// The text with its line breaks taken out, with a hyphen before a break and
// the blanks around one ("Sub-", a newline, "mit" reads "Submit").
QString unbroken(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!RuleText::isLineBreak(text.at(i))) {
            out += text.at(i);
            continue;
        }
        while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
            out.chop(1);
        if (!out.isEmpty() && (out.back() == u'-' || out.back().category() == QChar::Punctuation_Dash))
            out.chop(1);
        while (i + 1 < text.size() && (RuleText::isLineBreak(text.at(i + 1)) || text.at(i + 1) == u' ' ||
                                       text.at(i + 1) == u'\t'))
            ++i;
    }
    return out;
}

// The text with a word ending where a small letter meets a capital
// ("SendMoney"), and where a run of capitals meets small letters: after the
// run ("SENDnow", but not a plural "CVVs") or, the other way, before its last
// capital ("PAYMENTSend").
QString splitAtCase(const QString &text, bool beforeLastCapital)
{
    const QList<uint> codes = text.toUcs4();
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (i > 0) {
            const char32_t before = codes[i - 1];
            const bool upper = QChar::isUpper(c);
            if (upper && QChar::isLower(before))
                out += u' ';
            else if (i > 1 && QChar::isUpper(codes[i - 2]) && QChar::isUpper(before)) {
                // A plural "s" after capitals ("CVVs", "URLs") belongs to its word.
                const bool plural = c == u's' && (i + 1 == codes.size() || !QChar::isLetter(codes[i + 1]));
                if (!beforeLastCapital && QChar::isLower(c) && !plural)
                    out += u' ';
                else if (beforeLastCapital && upper && i + 1 < codes.size() && QChar::isLower(codes[i + 1]))
                    out += u' ';
            }
        }
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Calls `use` with each code point of the text, a pair of surrogates as one.
template<typename Use>
void eachCodePoint(QStringView text, Use use)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        use(pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : char32_t(unit.unicode()));
        i += pair ? 1 : 0;
    }
}

// Whether splitting at case may change the text, looked at without a copy.
bool changesAtCase(QStringView text)
{
    char32_t a = 0;
    char32_t b = 0;
    bool changes = false;
    eachCodePoint(text, [&](char32_t c) {
        changes = changes || (QChar::isUpper(c) && QChar::isLower(b)) ||
                  (QChar::isUpper(a) && QChar::isUpper(b) && (QChar::isLower(c) || QChar::isUpper(c)));
        a = b;
        b = c;
    });
    return changes;
}

// Whether an ASCII text may hold letters set apart one by one: a letter
// standing alone, then a separator. Only a text that does is looked at closely.
bool maySpaceLetters(QStringView text)
{
    const auto letter = [](char16_t c) { return c < 0x80 && kindOf(c) == Kind::letter; };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80)
            return true;
        if (letter(c) && (i == 0 || !letter(text.at(i - 1).unicode())) &&
            kindOf(text.at(i + 1).unicode()) == Kind::separator)
            return true;
    }
    return false;
}

bool hasLineBreak(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), RuleText::isLineBreak);
}

bool hasOtherReading(QStringView text)
{
    bool found = false;
    eachCodePoint(text, [&](char32_t c) { found = found || (c >= 0x80 && folder().hasOther(c)); });
    return found;
}

} // namespace

namespace RuleText {

QString folded(QStringView text)
{
    return folder().fold(text, false);
}

QString foldedOtherwise(QStringView text)
{
    return folder().fold(text, true);
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

bool reordersText(QStringView text)
{
    // Every bidi control: the marks (U+200E, U+200F, U+061C) reorder neutral text as embeddings do.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x61C && u_hasBinaryProperty(UChar32(u), UCHAR_BIDI_CONTROL);
    });
}

} // namespace RuleText

RulePattern::RulePattern(const QString &source)
    : m_source(source)
    , m_folded(foldedSource(source))
    , m_written(source)
{}

bool RulePattern::searchReading(const QString &reading) const
{
    // Plain ASCII folds to itself but for case, which the pattern ignores.
    if (foldsToItself(reading) ? m_folded.search(reading) : m_folded.search(RuleText::folded(reading)))
        return true;
    return hasOtherReading(reading) && m_folded.search(RuleText::foldedOtherwise(reading));
}

// Whether the text holds a character that ends a word as written but reads as
// a letter ("|", "¢", a regional indicator): only then may the text as
// written match where its folded reading does not.
static bool mayMatchOnlyAsWritten(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80 || c == u'|'; });
}

bool RulePattern::search(const QString &text) const
{
    if (RuleText::reordersText(text))
        return true;
    if (searchReading(text))
        return true;
    if (mayMatchOnlyAsWritten(text) && m_written.search(text))
        return true;
    // The other readings, each made only when it differs from the text.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    QString joined = hasLineBreak(text) ? unbroken(text) : text;
    if (!ascii || maySpaceLetters(joined))
        joined = spacedRunTogether(joined);
    if (joined != text && searchReading(joined))
        return true;
    if (!changesAtCase(joined))
        return false;
    for (const bool beforeLastCapital : {false, true}) {
        const QString split = splitAtCase(joined, beforeLastCapital);
        if (split != joined && split != text && searchReading(split))
            return true;
    }
    return false;
}

bool RulePattern::searchFully(const QString &text) const
{
    if (RuleText::reordersText(text) || m_written.search(text))
        return true;
    const QString joined = spacedRunTogether(unbroken(text));
    for (const QString &reading :
         {text, joined, splitAtCase(joined, false), splitAtCase(joined, true)}) {
        if (m_folded.search(RuleText::folded(reading)) || m_folded.search(RuleText::foldedOtherwise(reading)))
            return true;
    }
    return false;
}
