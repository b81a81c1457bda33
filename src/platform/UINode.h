#pragma once

// One node of another application's accessibility tree, as the screen agent
// sees it: the attributes it reads and the few actions it performs. Every
// property is read anew on each call; an attribute that cannot be read is the
// empty text (enabled: true), children that cannot be read are an empty list,
// and an action that fails answers false. Role names are the platform's
// ("AXButton", "AXStaticText", ...): an implementation maps its own roles to them.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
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
    // False only when the node says so; unknown counts as enabled.
    virtual bool enabled() const = 0;
    // The node's value as text; always empty for a secure text field, whose
    // content must never be read.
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

// A node held in memory: trees built by tests and benchmarks, from code or
// from a small JSON fixture.
class MemoryNode final : public UINode
{
public:
    struct Attributes
    {
        QString role;
        QString subrole;
        QString title;
        QString description;
        QString placeholder;
        QString identifier;
        bool enabled = true;
        QString value; // as stored; value() still hides a secure field's
        QString url;
        std::optional<double> number;
        std::optional<qint32> pid;
    };

    MemoryNode() = default;
    explicit MemoryNode(Attributes attributes)
        : attrs(std::move(attributes))
    {}

    static std::shared_ptr<MemoryNode> make(const QString &role, const QString &title = QString());

    // Builds a tree from an object with the keys "role", "subrole", "title",
    // "description", "placeholder", "identifier", "value", "url" (texts),
    // "enabled" (yes/no), "number", "pid" (numbers), "children" (a list of such
    // objects), "scrollBar", "focusedWindow", "mainWindow" (one such object)
    // and "windows" (a list). Values of another type are ignored.
    static std::shared_ptr<MemoryNode> fromJson(const QJsonObject &fixture);

    std::shared_ptr<MemoryNode> add(std::shared_ptr<MemoryNode> child); // returns the child

    Attributes attrs;
    QList<UINodePtr> childNodes;
    UINodePtr scrollBar;
    UINodePtr focusedWindowNode;
    UINodePtr mainWindowNode;
    QList<UINodePtr> windowNodes;

    // Whether actions succeed, and what they did.
    bool accepts = true;
    int presses = 0;
    bool focused = false;
    std::function<void(MemoryNode &)> onPress; // runs on a successful press (to open a menu, say)

    QString role() const override { return attrs.role; }
    QString subrole() const override { return attrs.subrole; }
    QString title() const override { return attrs.title; }
    QString description() const override { return attrs.description; }
    QString placeholder() const override { return attrs.placeholder; }
    QString identifier() const override { return attrs.identifier; }
    bool enabled() const override { return attrs.enabled; }
    QString value() const override;
    QString url() const override { return attrs.url; }
    QList<UINodePtr> children() const override { return childNodes; }
    std::optional<double> numericValue() const override { return attrs.number; }
    UINodePtr verticalScrollBar() const override { return scrollBar; }
    UINodePtr focusedWindow() const override { return focusedWindowNode; }
    UINodePtr mainWindow() const override { return mainWindowNode; }
    QList<UINodePtr> windows() const override { return windowNodes; }
    std::optional<qint32> pid() const override { return attrs.pid; }

    bool press() override;
    bool setFocused(bool focused) override;
    bool setValue(const QString &value) override;
    bool setNumericValue(double value) override;
};
