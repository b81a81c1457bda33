#pragma once

// How the agent's rules fold one character: to the Latin letter its glyph
// shows, else the letter its case, compatibility forms or name give, else a
// space for what ends a word (see RulePattern.h for the whole reading).
// Each fold is computed once per thread and looked up after.

#include <QString>
#include <QStringView>

namespace RuleFold {

// What an ASCII character folds to: its small letter, or a space for what
// ends a word as a person reads it (a digit other than 0 and 1, which look
// like letters; an underscore; a tab or line break).
inline char16_t asciiFold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if ((c >= u'2' && c <= u'9') || c == u'_' || (c >= u'\t' && c <= u'\r'))
        return u' ';
    if (c == u'|') // a letter that is no word character: "Paypa|" ends in a word
        return u'l';
    return c;
}

// A letter as the rules compare it, whichever of its look-alikes is written.
inline bool isFoldedLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || c == u'0' || c == u'1' || c == u'|';
}

// The primary fold of one character.
QString foldOf(char32_t c);
// The same, valid until the next character is folded.
QStringView foldView(char32_t c);
// Whether the character may read as two letters.
bool hasOther(char32_t c);
// A letter set in a style of its own, as a capital is: a small capital, an
// enclosed letter or a regional indicator. Where a run of them meets plain
// small letters a person reads a new word ("ꜱᴇɴᴅnow").
bool isStyledLetterAbove(char32_t c); // c past ASCII
inline bool isStyledLetter(char32_t c)
{
    return c >= 0x80 && isStyledLetterAbove(c);
}
// Whether the text holds such a letter, looked up in one pass.
bool hasStyledLetter(QStringView text);

} // namespace RuleFold
