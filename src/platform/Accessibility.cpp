#include "platform/Accessibility.h"
#include "platform/AtspiNode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// The desktop's accessibility service is AT-SPI: every node is an object of
// another process reached over the accessibility bus through libatspi. Its
// roles, states and interfaces are mapped here to the role names and
// attributes the agent reads.

namespace atspi {

std::vector<GPtr<AtspiAccessible>> childrenOf(AtspiAccessible *a)
{
    std::vector<GPtr<AtspiAccessible>> out;
    const gint count = attempt([&](GError **e) { return atspi_accessible_get_child_count(a, e); }).value_or(0);
    out.reserve(std::max(count, 0));
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child =
            attempt([&](GError **e) { return atspi_accessible_get_child_at_index(a, i, e); }).value_or(nullptr);
        if (child)
            out.emplace_back(child);
    }
    return out;
}

GPtr<AtspiStateSet> states(AtspiAccessible *a)
{
    return GPtr<AtspiStateSet>(atspi_accessible_get_state_set(a));
}

bool hasState(AtspiStateSet *set, AtspiStateType state)
{
    return set && atspi_state_set_contains(set, state);
}

bool isShowing(AtspiAccessible *a)
{
    const GPtr<AtspiStateSet> set = states(a);
    if (!set || atspi_state_set_is_empty(set.get()))
        return true;
    return atspi_state_set_contains(set.get(), ATSPI_STATE_SHOWING) &&
           !atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT);
}

AtspiRole roleOf(AtspiAccessible *a)
{
    return attempt([&](GError **e) { return atspi_accessible_get_role(a, e); }).value_or(ATSPI_ROLE_INVALID);
}

bool isWindowRole(AtspiRole role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

bool isMenuRole(AtspiRole role)
{
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_COMBO_BOX ||
           role == ATSPI_ROLE_MENU_BAR;
}

AtspiNode::AtspiNode(AtspiAccessible *adopted, bool inMenu)
    : m_a(adopted)
    , m_inMenu(inMenu)
{}

QString AtspiNode::role() const
{
    switch (const AtspiRole r = rawRole()) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return opensMenu() ? QStringLiteral("AXMenuButton") : QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_PAGE_TAB: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_COMBO_BOX: return editable() ? QStringLiteral("AXComboBox") : QStringLiteral("AXPopUpButton");
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON: return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        return hasState(states(m_a.get()).get(), ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                                         : QStringLiteral("AXTextField");
    case ATSPI_ROLE_LINK: return QStringLiteral("AXLink");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LIST_ITEM: return m_inMenu ? QStringLiteral("AXMenuItem") : QStringLiteral("AXStaticText");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TREE_ITEM:
    // A column's head is read with the rest: it says what the column holds.
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER: return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_HEADING: return QStringLiteral("AXHeading");
    case ATSPI_ROLE_DOCUMENT_WEB: return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_SCROLL_PANE: return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_SCROLL_BAR: return QStringLiteral("AXScrollBar");
    case ATSPI_ROLE_SLIDER: return QStringLiteral("AXSlider");
    case ATSPI_ROLE_MENU:
        // An entry of a menu bar or menu that opens a menu of its own.
        return m_inMenu ? QStringLiteral("AXMenuItem") : QStringLiteral("AXMenu");
    case ATSPI_ROLE_POPUP_MENU: return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_BAR: return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return QStringLiteral("AXList");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE: return QStringLiteral("AXTable");
    case ATSPI_ROLE_TREE: return QStringLiteral("AXOutline");
    case ATSPI_ROLE_PAGE_TAB_LIST: return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_TOOL_BAR: return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return QStringLiteral("AXImage");
    case ATSPI_ROLE_PROGRESS_BAR: return QStringLiteral("AXProgressIndicator");
    case ATSPI_ROLE_APPLICATION: return QStringLiteral("AXApplication");
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
        // Some toolkits show a scrolling area as a plain container that
        // takes focus and holds its scroll bars.
        if (hasState(states(m_a.get()).get(), ATSPI_STATE_FOCUSABLE) && verticalScrollBar())
            return QStringLiteral("AXScrollArea");
        return QStringLiteral("AXGroup");
    case ATSPI_ROLE_INVALID: return QString();
    default: return isWindowRole(r) ? QStringLiteral("AXWindow") : QStringLiteral("AXGroup");
    }
}

QString AtspiNode::subrole() const
{
    switch (rawRole()) {
    case ATSPI_ROLE_PASSWORD_TEXT: return QStringLiteral("AXSecureTextField");
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT: return QStringLiteral("AXDialog");
    case ATSPI_ROLE_PAGE_TAB: return QStringLiteral("AXTabButton");
    default: return QString();
    }
}

QString AtspiNode::title() const
{
    return textOf([&](GError **e) { return atspi_accessible_get_name(m_a.get(), e); });
}

QString AtspiNode::description() const
{
    return textOf([&](GError **e) { return atspi_accessible_get_description(m_a.get(), e); });
}

QString AtspiNode::placeholder() const
{
    return attribute("placeholder-text");
}

QString AtspiNode::identifier() const
{
    return textOf([&](GError **e) { return atspi_accessible_get_accessible_id(m_a.get(), e); });
}

QString AtspiNode::labelledBy() const
{
    GArray *relations =
        attempt([&](GError **e) { return atspi_accessible_get_relation_set(m_a.get(), e); }).value_or(nullptr);
    if (!relations)
        return QString();
    QList<accessibility::LabelTarget> targets;
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation *relation = g_array_index(relations, AtspiRelation *, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
            for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
                const GPtr<AtspiAccessible> target{atspi_relation_get_target(relation, t)};
                if (!target)
                    continue;
                const bool showing = isShowing(target.get());
                targets.append({showing ? textOf([&](GError **e) {
                    return atspi_accessible_get_name(target.get(), e);
                })
                                        : QString(),
                                showing});
            }
        }
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return accessibility::linkedLabel(targets);
}

std::optional<QRect> AtspiNode::frame() const
{
    const std::optional<AtspiRect> box = extents(ATSPI_COORD_TYPE_SCREEN);
    // Toolkits place what they do not show at the far corner of the plane.
    if (!box || box->width <= 0 || box->height <= 0 || box->x == G_MININT32 || box->y == G_MININT32)
        return std::nullopt;
    return QRect(box->x, box->y, box->width, box->height);
}

bool AtspiNode::showing() const
{
    const GPtr<AtspiStateSet> set = states(m_a.get());
    return hasState(set.get(), ATSPI_STATE_SHOWING) && !hasState(set.get(), ATSPI_STATE_DEFUNCT);
}

bool AtspiNode::enabled() const
{
    const GPtr<AtspiStateSet> set = states(m_a.get());
    if (!set || atspi_state_set_is_empty(set.get()))
        return true;
    return hasState(set.get(), ATSPI_STATE_ENABLED) || hasState(set.get(), ATSPI_STATE_SENSITIVE);
}

QString AtspiNode::value() const
{
    const AtspiRole r = rawRole();
    if (r == ATSPI_ROLE_PASSWORD_TEXT)
        return QString(); // read back as bullets at best; never read
    if (r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_RADIO_BUTTON || r == ATSPI_ROLE_TOGGLE_BUTTON)
        return hasState(states(m_a.get()).get(), ATSPI_STATE_CHECKED) ? QStringLiteral("1") : QStringLiteral("0");
    if (GPtr<AtspiText> text{atspi_accessible_get_text_iface(m_a.get())}) {
        return textOf([&](GError **e) { return atspi_text_get_text(text.get(), 0, -1, e); });
    }
    if (GPtr<AtspiValue> v{atspi_accessible_get_value_iface(m_a.get())}) {
        if (const std::optional<double> n = numericValue())
            return QString::number(*n, 'g', QLocale::FloatingPointShortest);
        return QString();
    }
    if (r == ATSPI_ROLE_COMBO_BOX)
        return title(); // a closed combo box names its current entry
    return QString();
}

QString AtspiNode::url() const
{
    const AtspiRole r = rawRole();
    if (r == ATSPI_ROLE_DOCUMENT_WEB || r == ATSPI_ROLE_DOCUMENT_FRAME) {
        GPtr<AtspiDocument> doc{atspi_accessible_get_document_iface(m_a.get())};
        if (!doc)
            return QString();
        for (const char *key : {"DocURL", "URI"}) {
            const QString address = textOf([&](GError **e) {
                return atspi_document_get_document_attribute_value(doc.get(), const_cast<gchar *>(key), e);
            });
            if (!address.isEmpty())
                return address;
        }
        return QString();
    }
    if (r != ATSPI_ROLE_LINK)
        return QString();
    if (GPtr<AtspiHyperlink> link{atspi_accessible_get_hyperlink(m_a.get())}) {
        const QString address = textOf([&](GError **e) { return atspi_hyperlink_get_uri(link.get(), 0, e); });
        if (!address.isEmpty())
            return address;
    }
    // Toolkits without hyperlinks may describe a link by its address;
    // any other description is not one.
    const QString described = description();
    const QUrl address(described, QUrl::StrictMode);
    const bool isAddress = address.isValid() && !address.scheme().isEmpty() && !described.contains(u' ') &&
                           (!address.host().isEmpty() || address.scheme() == QLatin1String("mailto"));
    return isAddress ? described : QString();
}

QList<UINodePtr> AtspiNode::children() const
{
    QList<UINodePtr> out;
    const bool menu = m_inMenu || isMenuRole(rawRole());
    for (GPtr<AtspiAccessible> &child : childrenOf(m_a.get())) {
        // Closed menus, hidden popovers and the lists of closed combo
        // boxes stay in the tree; the agent reads and acts only on what shows.
        if (!isShowing(child.get()))
            continue;
        out.append(std::make_shared<AtspiNode>(child.release(), menu));
    }
    if (opensMenu())
        appendOpenMenus(out);
    return out;
}

std::optional<double> AtspiNode::numericValue() const
{
    GPtr<AtspiValue> v{atspi_accessible_get_value_iface(m_a.get())};
    if (!v)
        return std::nullopt;
    const std::optional<double> read =
        attempt([&](GError **e) { return atspi_value_get_current_value(v.get(), e); });
    if (!read)
        return std::nullopt;
    const double now = *read;
    if (rawRole() != ATSPI_ROLE_SCROLL_BAR)
        return now;
    // A scroll bar's position counts from 0 (top) to 1 (bottom); a bar
    // whose content fits has no position to move.
    const auto [low, high] = range(v.get());
    if (high <= low)
        return std::nullopt;
    return (now - low) / (high - low);
}

UINodePtr AtspiNode::verticalScrollBar() const
{
    for (const UINodePtr &child : children()) {
        auto *node = static_cast<AtspiNode *>(child.get());
        const AtspiRole r = node->rawRole();
        if (r == ATSPI_ROLE_SCROLL_BAR && node->vertical())
            return child;
        if (r != ATSPI_ROLE_FILLER && r != ATSPI_ROLE_PANEL)
            continue;
        const QList<UINodePtr> inner = node->children();
        UINodePtr found;
        bool onlyBars = !inner.isEmpty();
        for (const UINodePtr &candidate : inner) {
            auto *bar = static_cast<AtspiNode *>(candidate.get());
            if (bar->rawRole() != ATSPI_ROLE_SCROLL_BAR) {
                onlyBars = false;
                break;
            }
            if (!found && bar->vertical())
                found = candidate;
        }
        if (onlyBars && found)
            return found;
    }
    return nullptr;
}

UINodePtr AtspiNode::focusedWindow() const
{
    for (const UINodePtr &w : windows()) {
        if (hasState(states(static_cast<AtspiNode *>(w.get())->m_a.get()).get(), ATSPI_STATE_ACTIVE))
            return w;
    }
    return nullptr;
}

UINodePtr AtspiNode::mainWindow() const
{
    return nullptr;
}

QList<UINodePtr> AtspiNode::windows() const
{
    if (rawRole() != ATSPI_ROLE_APPLICATION)
        return {};
    // An application's children are its top-level windows: frames and
    // dialogs, or, where a toolkit gives its windows no such role, all of them.
    const QList<UINodePtr> all = children();
    QList<UINodePtr> frames;
    for (const UINodePtr &child : all) {
        if (isWindowRole(static_cast<const AtspiNode &>(*child).rawRole()))
            frames.append(child);
    }
    return frames.isEmpty() ? all : frames;
}

std::optional<qint32> AtspiNode::pid() const
{
    const std::optional<guint> pid =
        attempt([&](GError **e) { return atspi_accessible_get_process_id(m_a.get(), e); });
    if (!pid)
        return std::nullopt;
    return static_cast<qint32>(*pid);
}

std::optional<AtspiRect> AtspiNode::extents(AtspiCoordType coordinates) const
{
    GPtr<AtspiComponent> component{atspi_accessible_get_component_iface(m_a.get())};
    if (!component)
        return std::nullopt;
    AtspiRect *box = attempt([&](GError **e) {
                         return atspi_component_get_extents(component.get(), coordinates, e);
                     }).value_or(nullptr);
    if (!box)
        return std::nullopt;
    const AtspiRect out = *box;
    g_free(box);
    return out;
}

AtspiRole AtspiNode::rawRole() const
{
    if (!m_role)
        m_role = roleOf(m_a.get());
    return *m_role;
}

bool AtspiNode::vertical() const
{
    const GPtr<AtspiStateSet> set = states(m_a.get());
    if (hasState(set.get(), ATSPI_STATE_VERTICAL))
        return true;
    if (hasState(set.get(), ATSPI_STATE_HORIZONTAL))
        return false;
    const std::optional<AtspiRect> box = extents(ATSPI_COORD_TYPE_WINDOW);
    return box && box->height > box->width;
}

bool AtspiNode::editable() const
{
    GPtr<AtspiEditableText> text{atspi_accessible_get_editable_text_iface(m_a.get())};
    return text || hasState(states(m_a.get()).get(), ATSPI_STATE_EDITABLE);
}

QStringList AtspiNode::actionNames() const
{
    QStringList names;
    GPtr<AtspiAction> action{atspi_accessible_get_action_iface(m_a.get())};
    if (!action)
        return names;
    const gint count = attempt([&](GError **e) { return atspi_action_get_n_actions(action.get(), e); }).value_or(0);
    for (gint i = 0; i < count; ++i)
        names.append(
            textOf([&](GError **e) { return atspi_action_get_action_name(action.get(), i, e); }).toLower());
    return names;
}

bool AtspiNode::opensMenu() const
{
    const AtspiRole r = rawRole();
    if (r != ATSPI_ROLE_PUSH_BUTTON && r != ATSPI_ROLE_TOGGLE_BUTTON)
        return false;
    return hasState(states(m_a.get()).get(), ATSPI_STATE_HAS_POPUP) ||
           actionNames().contains(QLatin1String("showmenu"));
}

void AtspiNode::appendOpenMenus(QList<UINodePtr> &out) const
{
    const GPtr<AtspiAccessible> app{
        attempt([&](GError **e) { return atspi_accessible_get_application(m_a.get(), e); }).value_or(nullptr)};
    if (!app)
        return;
    for (GPtr<AtspiAccessible> &top : childrenOf(app.get())) {
        const AtspiRole r = roleOf(top.get());
        if ((r == ATSPI_ROLE_MENU || r == ATSPI_ROLE_POPUP_MENU) &&
            hasState(states(top.get()).get(), ATSPI_STATE_SHOWING))
            out.append(std::make_shared<AtspiNode>(top.release(), true));
    }
}

QString AtspiNode::attribute(const char *key) const
{
    GHashTable *attributes =
        attempt([&](GError **e) { return atspi_accessible_get_attributes(m_a.get(), e); }).value_or(nullptr);
    if (!attributes)
        return QString();
    const auto *found = static_cast<const gchar *>(g_hash_table_lookup(attributes, key));
    QString out = found ? QString::fromUtf8(found) : QString();
    g_hash_table_unref(attributes);
    return out;
}

std::pair<double, double> AtspiNode::range(AtspiValue *v)
{
    const std::optional<double> low = attempt([&](GError **e) { return atspi_value_get_minimum_value(v, e); });
    const std::optional<double> high = attempt([&](GError **e) { return atspi_value_get_maximum_value(v, e); });
    if (!low || !high)
        return {0.0, 0.0};
    return {*low, *high};
}

} // namespace atspi

namespace {

using namespace atspi;

class AtspiAccessibility final : public Accessibility
{
public:
    bool trusted(bool prompt) override
    {
        // The session's accessibility bus serves other applications' trees only
        // while it is switched on; asking for it switches it on.
        // Plain calls: an interface object would introspect the bus first, and
        // Qt keeps what it learns until the process ends.
        const auto call = [](const QString &method, const QVariantList &arguments) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), method);
            message.setArguments(arguments);
            return QDBusConnection::sessionBus().call(message);
        };
        const QVariantList property{QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")};
        if (prompt)
            call(QStringLiteral("Set"), property + QVariantList{QVariant::fromValue(QDBusVariant(true))});
        const QDBusReply<QDBusVariant> reply = call(QStringLiteral("Get"), property);
        return reply.isValid() && reply.value().variant().toBool();
    }

    UINodePtr application(qint32 pid) override
    {
        if (pid <= 0 || !ready())
            return nullptr;
        GPtr<AtspiAccessible> desktop{atspi_get_desktop(0)};
        if (!desktop)
            return nullptr;
        // Other processes (a desktop portal, say) show up too: the process decides.
        for (GPtr<AtspiAccessible> &app : childrenOf(desktop.get())) {
            const std::optional<guint> appPid =
                attempt([&](GError **e) { return atspi_accessible_get_process_id(app.get(), e); });
            if (appPid && static_cast<qint32>(*appPid) == pid)
                return std::make_shared<AtspiNode>(app.release(), false);
        }
        return nullptr;
    }

    bool postKey(qint32 pid, int virtualKey) override
    {
        // Synthesized keys go to whatever window has the keyboard, so they are
        // sent only while the process's own window is the active one.
        const std::optional<glong> symbol = keySymbol(virtualKey);
        if (!symbol)
            return false;
        const UINodePtr app = application(pid);
        if (!app || !app->focusedWindow())
            return false;
        return synthesizeKey(*symbol);
    }

private:
    static bool ready()
    {
        static const bool initialised = [] {
            const int result = atspi_init();
            return result == 0 || result == 1; // 1: already initialised
        }();
        return initialised;
    }
};

} // namespace

QString accessibility::linkedLabel(const QList<LabelTarget> &targets)
{
    QStringList names;
    for (const LabelTarget &target : targets) {
        if (target.showing && !target.name.trimmed().isEmpty())
            names.append(target.name);
    }
    return names.join(u' ');
}

template<>
Accessibility &Replaceable<Accessibility>::systemInstance()
{
    static AtspiAccessibility system;
    return system;
}
