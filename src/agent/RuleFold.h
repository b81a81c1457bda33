#pragma once

// How the agent's rules fold one character: to the Latin letter its glyph
// shows, else the letter its case, compatibility forms or name give, else a
// space for what ends a word (see RulePattern.h for the whole reading).
// Each fold is computed once per thread and looked up after.

#include <QString>
#include <QStringView>

namespace RuleFold {

// What an ASCII character folds to.
char16_t asciiFold(char16_t c);
// A letter as the rules compare it, whichever of its look-alikes is written.
bool isFoldedLetter(char16_t c);
// The primary fold of one character.
QString foldOf(char32_t c);
// The same, valid until the next character is folded.
QStringView foldView(char32_t c);
// Whether the character may read as two letters.
bool hasOther(char32_t c);
// A letter set in a style of its own, as a capital is: a small capital, an
// enclosed letter or a regional indicator. Where a run of them meets plain
// small letters a person reads a new word ("ꜱᴇɴᴅnow").
bool isStyledLetter(char32_t c);

} // namespace RuleFold
