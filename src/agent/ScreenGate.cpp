#include "agent/ScreenGate.h"

#include "agent/ScreenReader.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <vector>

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

namespace {

// A run of digits of any script, four or more, with up to three spaces,
// dashes, dots or invisible characters between groups.
const QRegularExpression &digitRun()
{
    static const QRegularExpression re(QStringLiteral("\\p{N}(?:[\\s\\p{Pd}.\\x{00B7}\\p{Cf}]{0,3}\\p{N}){3,}"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// An IBAN: country, check digits, then groups of four.
const QRegularExpression &iban()
{
    static const QRegularExpression re(QStringLiteral("\\b[A-Z]{2}\\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\\b"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A word of letters and digits, its pieces joined by dashes, underscores or dots.
const QRegularExpression &word()
{
    static const QRegularExpression re(
        QStringLiteral("[\\p{L}\\p{N}\\p{M}\\p{Cf}]+(?:[\\p{Pd}_.][\\p{L}\\p{N}\\p{M}\\p{Cf}]+)*"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A code-like word: four or more letters and digits, with both.
bool codeLike(QStringView w)
{
    qsizetype letters = 0;
    qsizetype digits = 0;
    for (const QChar c : w) {
        letters += c.isLetter();
        digits += c.isNumber();
    }
    return letters > 0 && digits > 0 && letters + digits >= 4;
}

// Calls `use` with each token of the text that could be a secret, as (start, length), in order; tokens may overlap.
template<typename Use>
void eachSecretShape(const QString &text, Use use)
{
    // Every shape holds a digit: a text without one is let through unsearched.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isNumber(); }))
        return;
    for (const QRegularExpression *re : {&digitRun(), &iban()}) {
        for (auto it = re->globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!use(m.capturedStart(), m.capturedLength()))
                return;
        }
    }
    for (auto it = word().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (codeLike(m.capturedView()) && !use(m.capturedStart(), m.capturedLength()))
            return;
    }
}

} // namespace

QString withheldMark()
{
    return QStringLiteral("(withheld)");
}

bool holdsSecretShape(const QString &text)
{
    bool found = false;
    eachSecretShape(text, [&](qsizetype, qsizetype) {
        found = true;
        return false;
    });
    return found;
}

QString masked(const QString &text)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans; // begin, end
    eachSecretShape(text, [&](qsizetype start, qsizetype length) {
        spans.emplace_back(start, start + length);
        return true;
    });
    if (spans.empty())
        return text;
    std::sort(spans.begin(), spans.end());
    QString out;
    qsizetype from = 0;
    for (const auto &[begin, end] : spans) {
        if (end <= from)
            continue;
        if (begin >= from) {
            out += QStringView(text).mid(from, begin - from);
            out += withheldMark();
        }
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

namespace {

// The request with every token shaped like a secret withheld.
void maskAll(StepRequest &request)
{
    for (StepRequest::TabInfo &tab : request.tabs) {
        tab.url = masked(tab.url);
        tab.title = masked(tab.title);
    }
    if (request.page) {
        ScreenPage &page = *request.page;
        page.url = masked(page.url);
        page.title = masked(page.title);
        page.text = masked(page.text);
        for (ScreenElement &e : page.elements) {
            e.label = masked(e.label);
            if (e.value)
                e.value = masked(*e.value);
            // An address is the service's to follow as written: one holding such a token is left out whole.
            if (e.href && (holdsSecretShape(*e.href) || holdsSecretShape(QUrl::fromPercentEncoding(e.href->toUtf8()))))
                e.href.reset();
        }
    }
    for (StepRequest::Done &done : request.history) {
        done.action = masked(done.action);
        done.result = masked(done.result);
    }
}

} // namespace

StepRequest outgoing(StepRequest request, bool namesSecret)
{
    for (StepRequest::TabInfo &tab : request.tabs) {
        // The title is the app's name, ": " and its window's title; a withheld window title leaves the name.
        if (withholds(tab.title)) {
            namesSecret = true;
            const qsizetype colon = tab.title.indexOf(QLatin1String(": "));
            const QString name = colon < 0 ? QString() : tab.title.left(colon);
            tab.title = withholds(name) ? QString() : name;
        }
    }
    if (request.page) {
        ScreenPage &page = *request.page;
        // A withheld title reads as none: the app's name stands, as for a window without a title.
        if (withholds(page.title)) {
            namesSecret = true;
            page.title = page.url.startsWith(QLatin1String("app:")) ? kept(page.url.mid(4)) : QString();
        }
        for (ScreenElement &e : page.elements) {
            if (withholds(e.label)) {
                namesSecret = true;
                e.label.clear();
            }
            if (e.value && withholds(*e.value)) {
                namesSecret = true;
                e.value.reset();
            }
            if (e.href && withholdsAddress(*e.href)) {
                namesSecret = true;
                e.href.reset();
            }
        }
    }
    for (StepRequest::Done &done : request.history) {
        for (QString *text : {&done.action, &done.result}) {
            if (withholds(*text)) {
                namesSecret = true;
                text->clear();
            }
        }
    }
    if (namesSecret)
        maskAll(request);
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

void Lines::add(int key, QString text, Frame frame, const QString &written)
{
    Line next;
    next.key = key;
    next.text = std::move(text);
    next.frame = std::move(frame);
    next.withheld = withholds(next.text) || (!written.isEmpty() && written != next.text && withholds(written));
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
