#pragma once

// A pattern of the agent's safety rules, matched as a person reads the text
// rather than as it is spelled: "Sеnd" with a Cyrillic е, "S͏end" with an
// invisible joiner, "𝐒𝐞𝐧𝐝", "🅢🅔🅝🅓", "S E N D", "Sub-" and "mit" over two
// lines and "SENDnow" all hold the word "send". What is shown or typed is
// never changed: folding is for matching alone.
//
// Every character is folded once, by one table, the same way in the rule's
// words and in the judged text: it becomes the Latin letter its glyph shows
// (its confusable skeleton, Unicode TR39, taken before its case so that a
// capital reads as itself: "Β" is "b", not the "ß" its small form looks
// like), else the letter its case and compatibility forms give, else the
// letter its name gives (small capitals, enclosed letters, regional
// indicators). Letters a person cannot tell apart match each other: "I",
// "l", "i", "1" and "|" are one letter, "O", "o" and "0" another, "m" and
// "rn" one; the pattern spells these as classes, so that plain ASCII text is
// matched as it stands, without a copy.
//
// A text is judged as written, by the pattern as it stands ("Password|hunter2"
// holds the word even though "|" reads as a letter), and in the other ways a
// person may read it:
// with its line breaks (and a hyphen before one) taken out and letters set
// apart by spaces or dots run together ("D.E.L.E.T.E"), and with a word
// ending where a small letter meets a capital ("SendMoney") or a run of
// capitals meets small letters ("SENDnow"). A text holding a bidi control
// that reorders letters matches whatever it spells: what it shows is not
// what it holds ("drowssap" after a right-to-left override shows
// "password").

#include "base/Pattern.h"

#include <QString>
#include <QStringView>

namespace RuleText {

// The text as the rules compare it: each character replaced by its fold
// (see above). Where a character may read as two letters ("ſ" is an "f" to
// the eye and an "s" by its case), this is the letter its glyph shows.
QString folded(QStringView text);
// The same, with every character that may read as two letters taken as its
// other reading; equal to folded() for a text without such characters.
QString foldedOtherwise(QStringView text);
// A character that breaks a line.
bool isLineBreak(QChar c);
// An explicit embedding, override or isolate: it may reorder what is shown.
bool reordersText(QStringView text);

} // namespace RuleText

class RulePattern
{
public:
    // A source in ICU's syntax made of words, "|", groups, ".", "?" and
    // "\b"; matched ignoring case. Its letters are folded like the text.
    explicit RulePattern(const QString &source);

    bool search(const QString &text) const;
    // The same answer, reached without any shortcut: every reading of the
    // text made and folded character by character. For tests that show the
    // shortcuts lose nothing.
    bool searchFully(const QString &text) const;
    const QString &source() const { return m_source; }

private:
    bool searchReading(const QString &reading, const Pattern &pattern) const;

    QString m_source;
    Pattern m_folded;
    Pattern m_runTogether; // for a reading whose spaced letters were run together
    Pattern m_written; // the source as it stands, for the text as written
};
