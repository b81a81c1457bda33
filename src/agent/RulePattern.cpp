#include "agent/RulePattern.h"

#include "agent/RuleFold.h"

#include <QList>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace {

using RuleFold::asciiFold;
using RuleFold::isFoldedLetter;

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

// The pattern with its words folded as the text will be, the letters a
// person cannot tell apart spelled as classes; escapes and the pattern's own
// syntax stay as written.
QString foldedSource(const QString &source, bool runTogether = false)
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
            // "Empty-Trash" reads as "Empty Trash"; so does "EMPTYTRASH" when its letters were run together.
            out += runTogether ? QLatin1String("[ \\-]?") : QLatin1String("[ \\-]");
            continue;
        }
        if (c == u'.' && runTogether) {
            out += QLatin1String(".?");
            if (i + 1 < source.size() && source.at(i + 1) == u'?')
                ++i;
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
        const QString folded = RuleFold::foldOf(c.unicode());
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

// The source for a reading whose spaced letters were run together: the
// spaces between a phrase's words may be gone ("ONETIMECODE"), and with them
// the word ends around it ("YOURONETIMECODEIS"), so a phrase of several words
// is also sought unbounded. A phrase is distinct enough for that; one word is not.
QString runTogetherSource(const QString &source)
{
    const QLatin1String open("\\b(");
    const QLatin1String close(")\\b");
    if (!source.startsWith(open) || !source.endsWith(close))
        return source;
    const QString inner = source.mid(open.size(), source.size() - open.size() - close.size());
    if (inner.contains(u'(') || inner.contains(u')'))
        return source;
    QStringList phrases;
    for (const QString &word : inner.split(u'|')) {
        if (word.contains(u' ') || word.contains(u'.'))
            phrases.append(word);
    }
    return phrases.isEmpty() ? source : source + u'|' + phrases.join(u'|');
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
    const QStringView f = RuleFold::foldView(c);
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

// Letters set apart one by one ("S E N D", "S    E    N    D", "D.E.L.E.T.E",
// "🅢 🅔 🅝 🅓") run together: the separators between two letters that stand
// alone, however many, are left out. Answers the text unchanged, and `ran`
// false, when there are none.
QString spacedRunTogether(const QString &text, bool &ran)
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
        while (s < units.size() && units[s].kind == Kind::separator)
            ++s;
        if (s > k + 1 && s < units.size() && alone(s)) {
            run.push_back(Gap{units[k + 1].begin, units[s - 1].end});
            k = s - 1;
        } else {
            endRun();
        }
    }
    endRun();
    ran = !gaps.empty();
    if (!ran)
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

// Case as a person sees it: a small capital or an enclosed letter stands out
// from small letters as a capital does ("ꜱᴇɴᴅnow" reads "SENDnow").
inline bool readsUpper(char32_t c)
{
    return QChar::isUpper(c) || RuleFold::isStyledLetter(c);
}

inline bool readsLower(char32_t c)
{
    return QChar::isLower(c) && !RuleFold::isStyledLetter(c);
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
            const bool upper = readsUpper(c);
            if (upper && readsLower(before))
                out += u' ';
            else if (i > 1 && readsUpper(codes[i - 2]) && readsUpper(before)) {
                // A plural "s" after capitals ("CVVs", "URLs") belongs to its word.
                const bool plural = c == u's' && (i + 1 == codes.size() || !QChar::isLetter(codes[i + 1]));
                if (!beforeLastCapital && readsLower(c) && !plural)
                    out += u' ';
                else if (beforeLastCapital && upper && i + 1 < codes.size() && readsLower(codes[i + 1]))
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
    // Each character's case is looked up once: the two before it are carried.
    const bool anyStyled = RuleFold::hasStyledLetter(text);
    bool upperA = false;
    bool upperB = false;
    bool lowerB = false;
    bool changes = false;
    eachCodePoint(text, [&](char32_t c) {
        const bool styled = anyStyled && RuleFold::isStyledLetter(c);
        const bool upper = QChar::isUpper(c) || styled;
        const bool lower = !styled && QChar::isLower(c);
        changes = changes || (upper && lowerB) || (upperA && upperB && (lower || upper));
        upperA = upperB;
        upperB = upper;
        lowerB = lower;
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
    eachCodePoint(text, [&](char32_t c) { found = found || (c >= 0x80 && RuleFold::hasOther(c)); });
    return found;
}

} // namespace

namespace RuleText {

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
    , m_runTogether(foldedSource(runTogetherSource(source), true))
    , m_written(source)
{}

bool RulePattern::searchReading(const QString &reading, const Pattern &pattern) const
{
    // Plain ASCII folds to itself but for case, which the pattern ignores.
    if (foldsToItself(reading) ? pattern.search(reading) : pattern.search(RuleText::folded(reading)))
        return true;
    return hasOtherReading(reading) && pattern.search(RuleText::foldedOtherwise(reading));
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
    if (searchReading(text, m_folded))
        return true;
    if (mayMatchOnlyAsWritten(text) && m_written.search(text))
        return true;
    // The other readings, each made only when it differs from the text.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    QString joined = hasLineBreak(text) ? unbroken(text) : text;
    bool ran = false;
    if (!ascii || maySpaceLetters(joined))
        joined = spacedRunTogether(joined, ran);
    const Pattern &pattern = ran ? m_runTogether : m_folded;
    if (joined != text && searchReading(joined, pattern))
        return true;
    if (!changesAtCase(joined))
        return false;
    for (const bool beforeLastCapital : {false, true}) {
        const QString split = splitAtCase(joined, beforeLastCapital);
        if (split != joined && (ran || split != text) && searchReading(split, pattern))
            return true;
    }
    return false;
}

bool RulePattern::searchFully(const QString &text) const
{
    if (RuleText::reordersText(text) || m_written.search(text))
        return true;
    bool ran = false;
    const QString joined = spacedRunTogether(unbroken(text), ran);
    const Pattern &pattern = ran ? m_runTogether : m_folded;
    if (m_folded.search(RuleText::folded(text)) || m_folded.search(RuleText::foldedOtherwise(text)))
        return true;
    for (const QString &reading : {joined, splitAtCase(joined, false), splitAtCase(joined, true)}) {
        if (pattern.search(RuleText::folded(reading)) || pattern.search(RuleText::foldedOtherwise(reading)))
            return true;
    }
    return false;
}
