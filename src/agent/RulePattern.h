#pragma once

// A pattern of the agent's safety rules, matched as a person reads the text
// rather than as it is spelled: "Sеnd" with a Cyrillic е, "S͏end" with an
// invisible joiner, "𝐒𝐞𝐧𝐝" and "Send_now" all hold the word "send". The text
// matches when the pattern finds it as written, or in either folded form
// (below), also read with its line breaks taken out or with a word ending
// where a small letter meets a capital; so the folding only ever makes a
// rule catch more. What is shown or typed is
// never changed: folding is for matching alone.

#include "base/Pattern.h"

#include <QString>

namespace RuleText {

// The text as the rules compare it: default-ignorable code points and the
// marks set on or around letters dropped, small capitals read as their
// letters, case and compatibility forms folded (NFKC casefold), digits,
// underscores and dashes read as spaces so that they end a word, and every
// character replaced by its confusable skeleton (Unicode TR39, ICU's spoof
// checker): letters that look alike fold to one, so "Sеnd" and "send" give
// the same text. The skeleton of a text is not a word a person would write
// ("m" folds to "rn"), which is why patterns are folded the same way before
// they are compared.
QString folded(const QString &text);
// The same, with the skeleton taken before case is folded: a capital that
// looks like another letter ("I" like "l") folds to that letter here, where
// the first fold makes it small first ("i").
QString foldedSkeletonFirst(const QString &text);
// A character that breaks a line.
bool isLineBreak(QChar c);

} // namespace RuleText

class RulePattern
{
public:
    // A source in ICU's syntax, matched ignoring case; its letters are the
    // words to find and are folded like the text.
    explicit RulePattern(const QString &source);

    bool search(const QString &text) const;
    const QString &source() const { return m_plain.source(); }

private:
    Pattern m_plain;
    Pattern m_folded;
    Pattern m_skeletonFolded;
    bool m_wordBounded = false; // the pattern draws word boundaries ("\b")
};
