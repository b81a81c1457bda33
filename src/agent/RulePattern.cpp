#include "agent/RulePattern.h"

#include <QHash>
#include <QtGlobal>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <array>
#include <memory>

namespace {

// Folds one character at a time: the skeleton of a text is, for matching
// words, the skeletons of its characters in a row, and a character's
// skeleton costs far more to compute than to look up. A character folds
// twice, since a skeleton may hold a capital whose small form folds further
// ("M" gives "rn" once it is small).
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
        for (char32_t c = 0; c < m_ascii.size(); ++c)
            m_ascii[c] = twice(c);
    }

    QString fold(const QString &text) const
    {
        thread_local QHash<char32_t, QString> cache;
        QString out;
        out.reserve(text.size());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n;) {
            const QChar unit = text.at(i);
            if (unit.unicode() < m_ascii.size()) {
                out += m_ascii[unit.unicode()];
                ++i;
                continue;
            }
            const bool pair = unit.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate();
            const char32_t c = pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : unit.unicode();
            i += pair ? 2 : 1;
            auto found = cache.constFind(c);
            if (found == cache.cend())
                found = cache.insert(c, twice(c));
            out += *found;
        }
        return out;
    }

private:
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
    std::array<QString, 128> m_ascii;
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

} // namespace

namespace RuleText {

QString folded(const QString &text)
{
    return folder().fold(text);
}

} // namespace RuleText

RulePattern::RulePattern(const QString &source)
    : m_plain(source)
    , m_folded(foldedSource(source))
{}

bool RulePattern::search(const QString &text) const
{
    return m_plain.search(text) || m_folded.search(RuleText::folded(text));
}
