#pragma once

// The desktop's accessibility service over AT-SPI: the helpers around
// libatspi and the node type, shared by the reading side (Accessibility.cpp)
// and the acting side (AccessibilityActions.cpp), which alone include it.

#include "platform/UINode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace atspi {

template<typename T>
struct GUnref
{
    void operator()(T *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template<typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// Runs a libatspi call that reports failure through a GError: its result,
// or nothing when it failed.
template<typename Call>
auto attempt(Call &&call)
{
    GError *error = nullptr;
    auto result = call(&error);
    using Result = decltype(result);
    if (error) {
        g_error_free(error);
        return std::optional<Result>();
    }
    return std::optional<Result>(result);
}

// The text a libatspi call allocated; a failed read is the empty text.
template<typename Call>
QString textOf(Call &&call)
{
    gchar *s = attempt(std::forward<Call>(call)).value_or(nullptr);
    if (!s)
        return QString();
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// The children an object reports, each owned; those that fail to read are left out.
std::vector<GPtr<AtspiAccessible>> childrenOf(AtspiAccessible *a);
GPtr<AtspiStateSet> states(AtspiAccessible *a);
bool hasState(AtspiStateSet *set, AtspiStateType state);
// Whether the object is on screen now. What is not (a closed menu, a hidden
// popover, another page of a stack, a row scrolled out of view) is not part
// of the window. An object whose states cannot be read at all is kept.
bool isShowing(AtspiAccessible *a);
AtspiRole roleOf(AtspiAccessible *a);
bool isWindowRole(AtspiRole role);
bool isMenuRole(AtspiRole role);

bool synthesizeKey(glong symbol);
// X key symbols of the virtual keys the agent posts.
std::optional<glong> keySymbol(int virtualKey);

class AtspiNode final : public UINode
{
public:
    // `inMenu`: the node lies inside a menu or a combo box's list, where list
    // entries are menu entries.
    AtspiNode(AtspiAccessible *adopted, bool inMenu);
    QString role() const override;
    QString subrole() const override;
    QString title() const override;
    QString description() const override;
    QString placeholder() const override;
    QString identifier() const override;
    QString labelledBy() const override;
    std::optional<QRect> frame() const override;
    bool showing() const override;
    bool enabled() const override;
    QString value() const override;
    QString url() const override;
    QList<UINodePtr> children() const override;
    std::optional<double> numericValue() const override;
    // The first vertical scroll bar among the children, or inside a child
    // container that holds nothing but scroll bars.
    UINodePtr verticalScrollBar() const override;
    UINodePtr focusedWindow() const override;
    UINodePtr mainWindow() const override;
    QList<UINodePtr> windows() const override;
    std::optional<qint32> pid() const override;
    bool press() override;
    bool setFocused(bool focused) override;
    bool setValue(const QString &value) override;
    bool setNumericValue(double value) override;

private:
    std::optional<AtspiRect> extents(AtspiCoordType coordinates) const;
    bool selectInParent() const;
    // An object keeps its role for life, so it is asked once.
    AtspiRole rawRole() const;
    // Orientation from the states, else from the shape.
    bool vertical() const;
    bool editable() const;
    QStringList actionNames() const;
    // A button that opens a menu when pressed.
    bool opensMenu() const;
    // Some toolkits show a button's menu as a window of its own; it is read
    // as the button's child, where the other platform puts it.
    void appendOpenMenus(QList<UINodePtr> &out) const;
    QString attribute(const char *key) const;
    static std::pair<double, double> range(AtspiValue *v);
    GPtr<AtspiAccessible> m_a;
    bool m_inMenu = false;
    mutable std::optional<AtspiRole> m_role;
};

} // namespace atspi
