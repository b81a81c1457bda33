#pragma once

// One node of another application's accessibility tree, as the screen agent
// sees it: the attributes it reads and the few actions it performs. Every
// property is read anew on each call; an attribute that cannot be read is the
// empty text (enabled: true), children that cannot be read are an empty list,
// and an action that fails answers false. Role names are the platform's
// ("AXButton", "AXStaticText", ...): an implementation maps its own roles to them.

#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class UINode;
using UINodePtr = std::shared_ptr<UINode>;

class UINode
{
public:
    virtual ~UINode() = default;

    // Reading.
    virtual QString role() const = 0;
    virtual QString subrole() const = 0;
    virtual QString title() const = 0;
    virtual QString description() const = 0;
    virtual QString placeholder() const = 0;
    virtual QString identifier() const = 0;
    // The text of the nodes the platform names as this node's label (a
    // field's caption elsewhere on screen); empty when it names none.
    virtual QString labelledBy() const = 0;
    // Where the node is on screen; nothing when it has no place there.
    virtual std::optional<QRect> frame() const = 0;
    // False only when the node says so; unknown counts as enabled.
    virtual bool enabled() const = 0;
    // Whether the node is on screen now: false once it was hidden (another
    // page of its window shows, its menu closed) or is gone.
    virtual bool showing() const = 0;
    // The node's value as text. Implementations over a real tree answer empty
    // for a secure text field; readers still never rely on it.
    virtual QString value() const = 0;
    virtual QString url() const = 0;
    virtual QList<UINodePtr> children() const = 0;

    // The value as a number (a scroll bar's position), when it is one.
    virtual std::optional<double> numericValue() const = 0;
    // A scroll area's vertical scroll bar.
    virtual UINodePtr verticalScrollBar() const = 0;
    // On an application node: its focused window, main window and all windows.
    virtual UINodePtr focusedWindow() const = 0;
    virtual UINodePtr mainWindow() const = 0;
    virtual QList<UINodePtr> windows() const = 0;
    // The process the node belongs to.
    virtual std::optional<qint32> pid() const = 0;

    // Acting. Each answers whether the application accepted it.
    virtual bool press() = 0;
    virtual bool setFocused(bool focused) = 0;
    virtual bool setValue(const QString &value) = 0;
    virtual bool setNumericValue(double value) = 0;
};
