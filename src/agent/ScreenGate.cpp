#include "agent/ScreenGate.h"

#include "agent/ScreenReader.h"

#include <QUrl>

namespace ScreenGate {

bool withholds(const QString &text)
{
    if (text.isEmpty())
        return false;
    const RulePattern &filter = ScreenReader::textFilter();
    if (filter.search(text))
        return true;
    const QString collapsed = ScreenReader::collapsed(text, text.size());
    return collapsed != text && filter.search(collapsed);
}

QString kept(const QString &text)
{
    return withholds(text) ? QString() : text;
}

bool withholdsAddress(const QString &address)
{
    return withholds(address) || withholds(QUrl::fromPercentEncoding(address.toUtf8()));
}

StepRequest outgoing(StepRequest request)
{
    for (StepRequest::TabInfo &tab : request.tabs) {
        // The title is the app's name, ": " and its window's title; a withheld window title leaves the name.
        if (withholds(tab.title)) {
            const qsizetype colon = tab.title.indexOf(QLatin1String(": "));
            const QString name = colon < 0 ? QString() : tab.title.left(colon);
            tab.title = withholds(name) ? QString() : name;
        }
    }
    if (request.page) {
        ScreenPage &page = *request.page;
        // A withheld title reads as none: the app's name stands, as for a window without a title.
        if (withholds(page.title))
            page.title = page.url.startsWith(QLatin1String("app:")) ? kept(page.url.mid(4)) : QString();
        for (ScreenElement &e : page.elements) {
            e.label = kept(e.label);
            if (e.value && withholds(*e.value))
                e.value.reset();
            if (e.href && withholdsAddress(*e.href))
                e.href.reset();
        }
    }
    for (StepRequest::Done &done : request.history) {
        done.action = kept(done.action);
        done.result = kept(done.result);
    }
    return request;
}

std::optional<QRect> Lines::boxOf(Line &line)
{
    if (!line.framed) {
        line.framed = true;
        if (line.frame)
            line.box = line.frame();
    }
    return line.box;
}

// Side by side on one row: one's middle lies within the other's height, and
// the space between them is no wider than half a line is high (a word's gap, not
// a table's next column).
bool Lines::beside(Line &a, Line &b)
{
    const std::optional<QRect> ra = boxOf(a);
    const std::optional<QRect> rb = boxOf(b);
    if (!ra || !rb || ra->isEmpty() || rb->isEmpty())
        return false;
    const auto within = [](const QRect &r, int y) { return y >= r.top() && y <= r.bottom(); };
    if (!within(*ra, rb->center().y()) && !within(*rb, ra->center().y()))
        return false;
    const int gap = std::max(rb->left() - ra->right(), ra->left() - rb->right()) - 1;
    return gap <= std::max(ra->height(), rb->height()) / 2;
}

// Longer than any phrase the filter names, however it is spelled out.
constexpr qsizetype seamReach = 64;

void Lines::add(int key, QString text, Frame frame)
{
    Line next;
    next.key = key;
    next.text = std::move(text);
    next.frame = std::move(frame);
    next.withheld = withholds(next.text);
    if (m_pending) {
        Line &before = *m_pending;
        if (!before.withheld && !next.withheld) {
            // A phrase split over the two, at a word's end or inside a word.
            // Neither holds one alone, so a match spans the seam: the ends
            // near it are all that need reading.
            const QString end = before.text.right(seamReach);
            const QString start = next.text.left(seamReach);
            if (withholds(end + u' ' + start) || withholds(end + start))
                before.withheld = next.withheld = true;
        } else if (before.withheld != next.withheld && beside(before, next)) {
            before.withheld = next.withheld = true;
        }
        m_settled(before.key, before.text, !before.withheld);
    }
    m_pending = std::move(next);
}

void Lines::finish()
{
    if (m_pending)
        m_settled(m_pending->key, m_pending->text, !m_pending->withheld);
    m_pending.reset();
}

} // namespace ScreenGate
