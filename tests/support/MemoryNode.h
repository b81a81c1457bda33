#pragma once

// A node held in memory, for tests and benchmarks: trees built from code or
// from a small JSON fixture. It reports exactly what the tree holds, a secure
// field's value included, so that readers must withhold it themselves.

#include "platform/UINode.h"

#include <QJsonObject>

#include <functional>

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
        QString labelledBy;
        std::optional<QRect> frame;
        bool enabled = true;
        bool showing = true;
        QString value;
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
    // "description", "placeholder", "identifier", "labelledBy", "value", "url"
    // (texts), "enabled", "showing" (yes/no), "number", "pid" (numbers), "frame" (a list
    // of x, y, width and height), "children" (a list of such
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
    bool keepsValue = false; // answers yes to a new value and keeps the old one
    int presses = 0;
    bool focused = false;
    std::function<void(MemoryNode &)> onPress; // runs on a successful press (to open a menu, say)

    QString role() const override { return attrs.role; }
    QString subrole() const override { return attrs.subrole; }
    QString title() const override { return attrs.title; }
    QString description() const override { return attrs.description; }
    QString placeholder() const override { return attrs.placeholder; }
    QString identifier() const override { return attrs.identifier; }
    QString labelledBy() const override { return attrs.labelledBy; }
    std::optional<QRect> frame() const override { return attrs.frame; }
    bool enabled() const override { return attrs.enabled; }
    bool showing() const override { return attrs.showing; }
    QString value() const override { return attrs.value; }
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
