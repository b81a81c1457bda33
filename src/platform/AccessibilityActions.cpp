#include "platform/Accessibility.h"
#include "platform/AtspiNode.h"

// The acting side of the AT-SPI nodes: pressing, focusing, setting values
// and synthesizing keys.

namespace atspi {

constexpr glong returnSymbol = 0xff0d;
constexpr glong escapeSymbol = 0xff1b;

bool synthesizeKey(glong symbol)
{
    return attempt([&](GError **e) { return atspi_generate_keyboard_event(symbol, nullptr, ATSPI_KEY_SYM, e); })
        .value_or(false);
}

bool AtspiNode::press()
{
    GPtr<AtspiAction> action{atspi_accessible_get_action_iface(m_a.get())};
    if (!action)
        return false;
    // The toolkits name the primary action differently; a list entry only toggles.
    static const QStringList preferred{QStringLiteral("press"),    QStringLiteral("click"),
                                       QStringLiteral("activate"), QStringLiteral("jump"),
                                       QStringLiteral("showmenu"), QStringLiteral("toggle")};
    int best = -1;
    qsizetype bestRank = preferred.size();
    const QStringList names = actionNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const qsizetype rank = preferred.indexOf(names.at(i));
        if (rank >= 0 && rank < bestRank) {
            best = int(i);
            bestRank = rank;
        }
    }
    if (best < 0)
        return false;
    // An entry of a list that can only be toggled is chosen by selecting
    // it in its list; where the list offers no selection it cannot be
    // chosen without the user's pointer, which the agent never moves.
    if (m_inMenu && preferred.at(bestRank) == QLatin1String("toggle"))
        return selectInParent();
    return attempt([&](GError **e) { return atspi_action_do_action(action.get(), best, e); }).value_or(false);
}

bool AtspiNode::setFocused(bool focused)
{
    if (!focused)
        return false;
    GPtr<AtspiComponent> component{atspi_accessible_get_component_iface(m_a.get())};
    if (!component)
        return false;
    return attempt([&](GError **e) { return atspi_component_grab_focus(component.get(), e); }).value_or(false);
}

bool AtspiNode::setValue(const QString &value)
{
    if (GPtr<AtspiEditableText> text{atspi_accessible_get_editable_text_iface(m_a.get())}) {
        const QByteArray utf8 = value.toUtf8();
        return attempt([&](GError **e) {
                   return atspi_editable_text_set_text_contents(text.get(), utf8.constData(), e);
               })
            .value_or(false);
    }
    bool isNumber = false;
    const double n = value.toDouble(&isNumber);
    return isNumber && setNumericValue(n);
}

bool AtspiNode::setNumericValue(double value)
{
    GPtr<AtspiValue> v{atspi_accessible_get_value_iface(m_a.get())};
    if (!v)
        return false;
    if (rawRole() == ATSPI_ROLE_SCROLL_BAR) {
        const auto [low, high] = range(v.get());
        value = low + value * (high - low);
    }
    return attempt([&](GError **e) { return atspi_value_set_current_value(v.get(), value, e); }).value_or(false);
}

bool AtspiNode::selectInParent() const
{
    const GPtr<AtspiAccessible> parent{
        attempt([&](GError **e) { return atspi_accessible_get_parent(m_a.get(), e); }).value_or(nullptr)};
    if (!parent)
        return false;
    GPtr<AtspiSelection> selection{atspi_accessible_get_selection_iface(parent.get())};
    const std::optional<gint> index =
        attempt([&](GError **e) { return atspi_accessible_get_index_in_parent(m_a.get(), e); });
    if (!selection || !index || *index < 0)
        return false;
    return attempt([&](GError **e) {
               return atspi_selection_select_child(selection.get(), *index, e);
           }).value_or(false);
}

// X key symbols of the virtual keys the agent posts.
std::optional<glong> keySymbol(int virtualKey)
{
    switch (virtualKey) {
    case VirtualKey::returnKey: return returnSymbol;
    case VirtualKey::escape: return escapeSymbol;
    default: return std::nullopt;
    }
}

} // namespace atspi
