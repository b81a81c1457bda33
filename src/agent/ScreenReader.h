#pragma once

// Reads one window of another application in a single bounded pass: the
// visible text, the numbered interactive elements the service may name, the
// nodes behind those numbers and the first web area's address. Text that
// names passwords, codes or account numbers, and the values of password, card
// and code fields, stay on this machine.

#include "agent/ScreenRun.h"
#include "agent/RulePattern.h"
#include "agent/StepProtocol.h"
#include "platform/UINode.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace ScreenReader {

inline constexpr int maxNodes = 4000;
inline constexpr int maxDepth = 40; // nodes this deep are read, their children are not
inline constexpr int maxElements = 200;
inline constexpr qsizetype labelLimit = 160;
inline constexpr qsizetype valueLimit = 200;
inline constexpr qsizetype hrefLimit = 300;
inline constexpr qsizetype lineLimit = 400;
inline constexpr qsizetype textLimit = 6000;

struct Result
{
    QString text;
    QList<ScreenElement> elements;
    QList<UINodePtr> refs; // the node of each element, same positions
    QList<ElementInfo> infos;
    // names() of each element's node at the reading, then shownBy() of its sources.
    QList<QStringList> names;
    // The nodes whose text the rules judged for each element besides its own
    // names: the captions beside it and the texts shown inside it.
    QList<QList<UINodePtr>> sources;
    std::optional<QString> url;
    // The window names a secret somewhere: a line, label, caption or column
    // head the rules withhold, or a field whose value they keep back. The
    // gate then withholds every token shaped like a secret (see ScreenGate).
    bool namesSecret = false;
};

// The roles whose nodes become numbered elements.
const QSet<QString> &interactive();
// Page text lines matching this are left out whole (ICU's word rules).
const RulePattern &textFilter();
// Elements whose role, subrole, identifier and label match this never show their value.
const RulePattern &fieldFilter();
// A password, card or code field: secure, named so by its role, subrole,
// identifier or any of its names, or known by a label that names a secret.
// Its value is never read, typed or picked.
bool sensitiveField(const ElementInfo &info);

Result read(const UINodePtr &root);
// What the node is called now: its role and subrole, and each name it goes
// by (title, linked label, description, placeholder, identifier, and the
// value of a button-like node). Read again right before an action, so that
// a node renamed since the reading ("Next" become "Place order") is not
// acted on under its old name.
QStringList names(const UINode &node);
// The titles and values of the nodes that caption an element or show text
// inside it, read now: compared before an action with what they were at the
// reading, so that a field whose caption beside it became "Card number" is
// not typed into under its old one.
QStringList shownBy(const QList<UINodePtr> &sources);
// The node's own label: its title, the label the platform links to it, its
// description or placeholder, the value of a button-like node, else its
// identifier. A field with none of the first two takes the text beside it
// in a reading (see read()).
QString label(const UINode &node);

// The text split at white space, empty pieces dropped, joined with one space,
// then cut to its first `max` characters.
QString collapsed(const QString &s, qsizetype max);

} // namespace ScreenReader
