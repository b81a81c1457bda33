#pragma once

// The gate every text from outside passes where it enters: a text field of a
// service's reply, a message of the dashboard page, a sentence of the
// platform. What comes out of it is plain text a view can lay out at once:
//  - held to a length in UTF-16 units, cut only between characters as people
//    see them (a letter with a thousand marks is one character, so no count
//    of such characters bounds the work of laying one out);
//  - without what must never be shown: C0 and C1 controls (the tab and the
//    line breaks aside), NUL, halves of surrogate pairs standing alone,
//    noncharacters, and the embeddings, overrides and isolates that would
//    turn the text, or our words around it, in another direction;
//  - with every run of blanks that holds a line break made one line feed,
//    none at either end, and no more lines than the field takes: the breaks
//    past them become spaces, so that a wall of lines is one paragraph.
// Each reply's shape names the Field of each of its texts.

#include <QString>
#include <QStringView>

#include <optional>

namespace outside {

struct Field
{
    qsizetype limit = 0; // UTF-16 units
    int lines = 1;       // the most lines kept
};

// A field whose lines are not counted: a text that goes on, never shown.
inline constexpr int anyLines = 1 << 30;

// A sentence from outside (an error, a notice): far above any sentence meant
// for a person, and short enough to lay out at once.
inline constexpr Field sentenceField{400, 4};

// The text as it may be shown, cut to the field's limit.
QString text(QStringView s, const Field &field);

// The text as it may be shown, or nothing when even so it is longer than the
// field's limit: for what a cut would change into something else (a version,
// an address, a token, a draft that goes out as it is shown).
std::optional<QString> whole(QStringView s, const Field &field);

// A sentence for the user: as `whole`, and nothing too when it shows nothing
// (only blanks, format characters, fillers, marks without a letter).
std::optional<QString> sentence(QStringView s, const Field &field);

// Whether the text shows something a person can read: a character that is
// not a blank, a control, a format character, a mark (which shows only on a
// letter before it) or a filler that draws nothing (U+115F, U+1160, U+3164,
// U+FFA0, U+2800, U+FFFC).
bool shows(QStringView s);

} // namespace outside
