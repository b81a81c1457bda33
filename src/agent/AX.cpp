#include "agent/AX.h"

#include "agent/ScreenReader.h"
#include "base/Clock.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace {

// Looks at up to `limit` nodes, always taking the last of a list that starts
// with `first` and gains each node's children, so the last child comes first.
// Stops at the first node `found` accepts and answers it.
template<typename Found>
UINodePtr searchFromLast(QList<UINodePtr> first, int limit, Found found)
{
    std::vector<UINodePtr> list(first.begin(), first.end());
    int taken = 0;
    while (!list.empty() && taken < limit) {
        UINodePtr node = std::move(list.back());
        list.pop_back();
        ++taken;
        if (!node)
            continue;
        if (found(*node))
            return node;
        for (const UINodePtr &child : node->children())
            list.push_back(child);
    }
    return nullptr;
}

} // namespace

namespace AX {

std::optional<QString> openSettings()
{
    return Workspace::standard().openSettingsPane(QString::fromLatin1(settingsAddress));
}

bool trusted(bool prompt)
{
    return Accessibility::standard().trusted(prompt);
}

QString string(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QUrl: return value.toUrl().toString(QUrl::FullyEncoded);
    default: return QString();
    }
}

UINodePtr window(qint32 pid)
{
    const UINodePtr app = Accessibility::standard().application(pid);
    if (!app)
        return nullptr;
    if (UINodePtr w = app->focusedWindow())
        return w;
    if (UINodePtr w = app->mainWindow())
        return w;
    const QList<UINodePtr> all = app->windows();
    return all.isEmpty() ? nullptr : all.first();
}

} // namespace AX

namespace AXActor {

Typed type(const UINodePtr &element, const QString &text, bool submit, qint32 pid)
{
    if (!element)
        return Typed::refused;
    element->setFocused(true);
    if (!element->setValue(text))
        return Typed::refused;
    if (submit && !Accessibility::standard().postKey(pid, VirtualKey::returnKey))
        return Typed::keyRefused;
    return Typed::typed;
}

QCoro::Task<bool> select(UINodePtr element, QString value, Wakeup *wakeup)
{
    if (!element)
        co_return false;
    if (element->role() == QLatin1String("AXComboBox"))
        co_return element->setValue(value);
    if (!element->press())
        co_return false;
    // Menus open asynchronously; a pause cut short counts as finished.
    co_await Clock::standard().sleep(std::chrono::milliseconds(300), wakeup);

    // Entries are named as the service saw them: collapsed, so that padding
    // ("Find      ") does not hide the entry it asks for.
    const QString target = ScreenReader::collapsed(value, ScreenReader::labelLimit).toLower();
    if (const UINodePtr entry = searchFromLast(element->children(), menuSearchLimit, [&](const UINode &node) {
            return node.role() == QLatin1String("AXMenuItem") &&
                   ScreenReader::collapsed(ScreenReader::label(node), ScreenReader::labelLimit).toLower() == target;
        })) {
        if (entry->press())
            co_return true;
    }
    if (const std::optional<qint32> pid = element->pid())
        Accessibility::standard().postKey(*pid, VirtualKey::escape);
    co_return false;
}

bool scroll(const UINodePtr &window, bool down)
{
    if (!window)
        return false;
    UINodePtr bar;
    double before = 0.0;
    searchFromLast({window}, scrollSearchLimit, [&](const UINode &node) {
        if (node.role() != QLatin1String("AXScrollArea"))
            return false;
        // A bar with no position is one whose content fits: nothing there moves.
        const UINodePtr candidate = node.verticalScrollBar();
        const std::optional<double> position = candidate ? candidate->numericValue() : std::nullopt;
        if (!position)
            return false;
        bar = candidate;
        before = *position;
        return true;
    });
    if (!bar)
        return false;
    const double target = std::clamp(before + (down ? scrollStep : -scrollStep), 0.0, 1.0);
    if (qFuzzyCompare(1.0 + target, 1.0 + before) || !bar->setNumericValue(target))
        return false;
    // Done only when the position really moved: a bar may take a value and stay put.
    const std::optional<double> after = bar->numericValue();
    return after && !qFuzzyCompare(1.0 + *after, 1.0 + before);
}

} // namespace AXActor
