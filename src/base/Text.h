#pragma once

// Text measured as people see it. A "character" is a grapheme cluster; limits
// in UTF-16 units are QString lengths cut only at a cluster boundary.

#include "base/Outside.h"

#include <QString>

#include <optional>

namespace text {

// Number of characters as the user sees them.
qsizetype graphemeCount(const QString &s);

// The first `max` characters (all of `s` when it has no more).
QString leftGraphemes(const QString &s, qsizetype max);

// Cut to at most `max` characters; when something was cut, `suffix` is appended
// to the kept part (so the result holds max characters plus the suffix).
QString clipped(const QString &s, qsizetype max, const QString &suffix = QString());

// The longest prefix of whole characters whose UTF-16 length is at most `limit`.
QString prefixWithinUtf16(const QString &s, qsizetype limit);

// Equal under canonical equivalence (NFC), so composed and decomposed forms match.
bool canonicallyEqual(const QString &a, const QString &b);

// The text without its format characters (Unicode category Cf: zero-width
// joiners, the word joiner, the soft hyphen, tags...), which show as nothing.
QString withoutFormatCharacters(const QString &s);

// True when the text holds something besides white space.
bool hasVisibleText(const QString &s);

// The longest sentence from outside shown as it stands, in UTF-16 units.
inline constexpr qsizetype sentenceLimit = outside::sentenceField.limit;

// A sentence or a name from outside as it may be shown: through the gate of
// base/Outside.h, within the limit and with something to see. Anything else
// is no sentence.
std::optional<QString> readable(const QString &s);

// The outside sentence when it is readable, else our own standard one.
QString sentenceOr(const std::optional<QString> &outside, const QString &standard);

// Outside text set into a sentence of our own, between U+2068 and U+2069, so
// that its direction stays inside it. A paragraph break would end the isolate
// and start a paragraph of the text's own direction: line and paragraph
// breaks become spaces. Isolates it leaves open are closed, and one it closes
// without having opened is dropped: neither reaches our words.
QString isolated(const QString &s);

// Our own sentence, laid out in `direction` (the interface's) whatever the
// outside text in it: the paragraph would otherwise take the direction of
// its first strong letter, which may be a name's.
QString directed(const QString &sentence, Qt::LayoutDirection direction);

} // namespace text
