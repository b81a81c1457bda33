#include "agent/ScreenReader.h"

#include "base/Text.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool isOneOf(const QString &role, std::initializer_list<QLatin1String> roles)
{
    for (QLatin1String r : roles) {
        if (role == r)
            return true;
    }
    return false;
}

bool labelFromValue(const QString &role)
{
    return isOneOf(role, {QLatin1String("AXButton"), QLatin1String("AXLink"), QLatin1String("AXMenuItem"),
                          QLatin1String("AXRadioButton"), QLatin1String("AXCheckBox"), QLatin1String("AXSegment")});
}

bool reportsValue(const QString &role)
{
    return isOneOf(role, {QLatin1String("AXTextField"), QLatin1String("AXTextArea"), QLatin1String("AXComboBox"),
                          QLatin1String("AXPopUpButton")});
}

const QLatin1String secureSubrole("AXSecureTextField");
const QLatin1String searchSubrole("AXSearchField");

// The text split at white space and joined with single spaces, uncut.
QString collapsedWhole(const QString &s)
{
    return ScreenReader::collapsed(s, s.size());
}

// Collapsed text cut to `max` characters as the user sees them.
QString cutCollapsed(const QString &whole, qsizetype max)
{
    return whole.size() <= max ? whole : text::leftGraphemes(whole, max);
}

// The line a static text or heading shows, collapsed and uncut.
QString lineOf(const UINode &node, bool secure)
{
    QString raw = secure ? QString() : node.value();
    if (raw.isEmpty())
        raw = node.title();
    return collapsedWhole(raw);
}

// A text of the window that may caption a field beside it; its text is
// read only if it sits near such a field.
struct Caption
{
    int node;
    UINodePtr ref;
};

// A listed field whose label the platform does not give.
struct Uncaptioned
{
    qsizetype element;
    int node;
    UINodePtr ref;
};

// Finds the caption of fields that the platform leaves unlabelled: a text in
// the same row left of the field, else one just above it, among the texts
// that share a parent or grandparent with the field (a form's grid or row).
// Frames are read only here, and only for such neighbours.
class Captions
{
public:
    explicit Captions(const std::vector<int> &parents)
        : m_parents(parents)
    {}

    void addText(int node, UINodePtr ref) { m_texts.push_back(Caption{node, std::move(ref)}); }

    std::optional<QString> of(int node, const UINodePtr &field)
    {
        const std::optional<QRect> box = field->frame();
        if (!box || box->isEmpty())
            return std::nullopt;
        const QRect f = *box;
        const Caption *left = nullptr;
        const Caption *above = nullptr;
        int leftGap = 0;
        int aboveGap = 0;
        constexpr int slack = 4; // borders and rounding
        for (const Caption &c : m_texts) {
            if (!related(c.node, node))
                continue;
            const std::optional<QRect> r = frameOf(c);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            const int gapLeft = f.x() - (r->x() + r->width());
            if (gapLeft >= -slack && centre >= f.y() && centre < f.y() + f.height()) {
                if (!left || gapLeft < leftGap) {
                    left = &c;
                    leftGap = gapLeft;
                }
                continue;
            }
            const int gapAbove = f.y() - (r->y() + r->height());
            const bool overField = r->x() >= f.x() - slack && r->x() < f.x() + f.width();
            if (overField && gapAbove >= -slack && gapAbove <= r->height() + 2 * slack) {
                if (!above || gapAbove < aboveGap) {
                    above = &c;
                    aboveGap = gapAbove;
                }
            }
        }
        for (const Caption *found : {left, above}) {
            if (!found)
                continue;
            const QString text = lineOf(*found->ref, found->ref->subrole() == secureSubrole);
            if (!text.isEmpty())
                return text;
        }
        return std::nullopt;
    }

private:
    int parentOf(int node) const { return node < 0 ? -1 : m_parents[size_t(node)]; }

    bool related(int text, int field) const
    {
        const int tp = parentOf(text), tg = parentOf(tp);
        const int fp = parentOf(field), fg = parentOf(fp);
        for (const int a : {tp, tg}) {
            if (a >= 0 && (a == fp || a == fg))
                return true;
        }
        return false;
    }

    std::optional<QRect> frameOf(const Caption &c)
    {
        auto found = m_frames.constFind(c.node);
        if (found == m_frames.cend())
            found = m_frames.insert(c.node, c.ref->frame());
        return *found;
    }

    const std::vector<int> &m_parents;
    std::vector<Caption> m_texts;
    QHash<int, std::optional<QRect>> m_frames;
};

// The page text, gathered line by line. Once it holds more than the limit,
// later lines cannot change what is kept, so they are not even looked at.
class PageText
{
public:
    bool full() const { return m_full; }

    void append(const QString &line)
    {
        if (!m_text.isEmpty())
            m_text += u' ';
        m_text += line;
        // Grapheme count is at most the UTF-16 length, so count only when it may be over; and count
        // again only once the text has doubled, since a page of huge clusters (a letter with
        // thousands of marks) would otherwise be recounted whole on every line.
        if (m_text.size() > m_nextCount) {
            if (text::graphemeCount(m_text) > ScreenReader::textLimit)
                m_full = true;
            else
                m_nextCount = m_text.size() * 2;
        }
    }

    QString result() const { return text::leftGraphemes(m_text, ScreenReader::textLimit); }

private:
    QString m_text;
    qsizetype m_nextCount = ScreenReader::textLimit;
    bool m_full = false;
};

// The node's label, and whether it came from the node's name or the
// platform's label link (the two that name a field for sure).
std::pair<QString, bool> labelOf(const UINode &node)
{
    for (const QString &named : {node.title(), node.labelledBy()}) {
        if (!named.trimmed().isEmpty())
            return {named, true};
    }
    for (const QString &candidate : {node.description(), node.placeholder()}) {
        if (!candidate.trimmed().isEmpty())
            return {candidate, false};
    }
    const QString role = node.role();
    // A secure field's content never stands as a label, whatever the node reports.
    if (labelFromValue(role) && node.subrole() != secureSubrole) {
        const QString value = node.value();
        if (!value.isEmpty())
            return {value, false};
    }
    return {node.identifier(), false};
}

} // namespace

namespace ScreenReader {

const QSet<QString> &interactive()
{
    static const QSet<QString> roles{
        QStringLiteral("AXButton"),      QStringLiteral("AXCheckBox"),           QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"), QStringLiteral("AXMenuButton"),         QStringLiteral("AXComboBox"),
        QStringLiteral("AXTextField"),   QStringLiteral("AXTextArea"),           QStringLiteral("AXLink"),
        QStringLiteral("AXMenuItem"),    QStringLiteral("AXDisclosureTriangle"), QStringLiteral("AXSearchField"),
        QStringLiteral("AXSegment"),
    };
    return roles;
}

const RulePattern &textFilter()
{
    static const RulePattern re(QStringLiteral(
        "\\b(password|one.time code|verification code|security code|routing number|account number|ssn|cvv)\\b"));
    return re;
}

const RulePattern &fieldFilter()
{
    static const RulePattern re(
        QStringLiteral("password|passcode|cc-|card|cvv|cvc|ssn|social security|routing|account.?num|"
                       "one.?time.?code|otp|verification code|security code"));
    return re;
}

bool sensitiveField(const ElementInfo &info)
{
    return info.secure ||
           fieldFilter().search(info.role + u' ' + info.subrole + u' ' + info.identifier + u' ' + info.wholeLabel);
}

QString collapsed(const QString &s, qsizetype max)
{
    const qsizetype n = s.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(s.constData());
    QString out(std::min(n, max * 4 + 1), Qt::Uninitialized);
    char16_t *data = reinterpret_cast<char16_t *>(out.data());
    qsizetype size = 0;
    bool ascii = true; // while the output is ASCII, each unit is one character
    bool pendingSpace = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        const bool space = c < 0x80 ? (c == u' ' || (c >= u'\t' && c <= u'\r')) : QChar(c).isSpace();
        if (space) {
            pendingSpace = size > 0;
            continue;
        }
        // One character past the limit settles where the cut falls.
        if (ascii && size > max)
            break;
        const qsizetype need = size + (pendingSpace ? 2 : 1);
        if (need > out.size()) {
            out.resize(std::max(need, out.size() * 2));
            data = reinterpret_cast<char16_t *>(out.data());
        }
        if (pendingSpace) {
            data[size++] = u' ';
            pendingSpace = false;
        }
        data[size++] = c;
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        out.truncate(std::min(size, max));
        return out;
    }
    out.truncate(size);
    // No text has more characters than UTF-16 units.
    return size <= max ? out : text::leftGraphemes(out, max);
}

QString label(const UINode &node)
{
    return labelOf(node).first;
}

Result read(const UINodePtr &root)
{
    Result result;
    if (!root)
        return result;

    PageText page;
    // Each visit: the node, its depth and the number of the visit that found it.
    struct Visit
    {
        UINodePtr node;
        int depth;
        int parent;
    };
    std::vector<Visit> stack;
    stack.reserve(256);
    stack.push_back(Visit{root, 0, -1});
    std::vector<int> parents; // of every visited node, by visit number
    parents.reserve(512);
    Captions captions(parents);
    std::vector<Uncaptioned> uncaptioned;

    while (!stack.empty()) {
        if (int(parents.size()) >= maxNodes)
            break;
        Visit visit = std::move(stack.back());
        stack.pop_back();
        const int id = int(parents.size());
        parents.push_back(visit.parent);
        const UINodePtr &node = visit.node;
        if (!node)
            continue;

        const QString role = node->role();
        const QString subrole = node->subrole();

        if (!result.url && role == QLatin1String("AXWebArea")) {
            const QString address = node->url();
            if (!address.isEmpty())
                result.url = address;
        }

        const bool secure = subrole == secureSubrole;

        if (role == QLatin1String("AXStaticText") || role == QLatin1String("AXHeading")) {
            if (!page.full()) {
                // The whole line is judged: a word past the cut still drops it.
                // A line that matches as read is dropped without being collapsed.
                QString raw = secure ? QString() : node->value();
                if (raw.isEmpty())
                    raw = node->title();
                if (!textFilter().search(raw)) {
                    const QString whole = collapsedWhole(raw);
                    if (!whole.isEmpty() && (whole == raw || !textFilter().search(whole)))
                        page.append(cutCollapsed(whole, lineLimit));
                }
            }
            captions.addText(id, node);
        }

        if ((interactive().contains(role) || subrole == searchSubrole) && result.elements.size() < maxElements &&
            node->enabled()) {
            const auto [labelText, named] = labelOf(*node);
            const QString wholeLabel = collapsedWhole(labelText);
            const QString cutLabel = cutCollapsed(wholeLabel, labelLimit);
            const ElementInfo info{role, subrole, cutLabel, node->identifier(), secure, wholeLabel};
            std::optional<QString> value;
            if (reportsValue(role) && !sensitiveField(info)) {
                const QString v = node->value();
                if (!v.isEmpty())
                    value = collapsed(v, valueLimit);
            }
            std::optional<QString> href;
            if (role == QLatin1String("AXLink")) {
                const QString address = node->url();
                if (!address.isEmpty())
                    href = text::leftGraphemes(address, hrefLimit);
            }
            if (reportsValue(role) && !named)
                uncaptioned.push_back(Uncaptioned{result.elements.size(), id, node});
            const qint64 ref = result.elements.size() + 1;
            result.elements.append(ScreenElement{ref, role, cutLabel, value, href});
            result.refs.append(node);
            result.infos.append(info);
        }

        if (visit.depth < maxDepth) {
            // Children past the visits left would never be taken, so they are not pushed.
            const QList<UINodePtr> children = node->children();
            const qsizetype taken = std::min<qsizetype>(children.size(), maxNodes - qsizetype(parents.size()));
            for (qsizetype i = taken - 1; i >= 0; --i)
                stack.push_back(Visit{children[i], visit.depth + 1, id});
        }
    }

    // A field's caption may come after it in the tree, so captions are found
    // once the window is read; the caption then stands as the field's label
    // everywhere, and a caption that names a card or code hides its value.
    for (const Uncaptioned &field : uncaptioned) {
        const std::optional<QString> caption = captions.of(field.node, field.ref);
        if (!caption)
            continue;
        ElementInfo &info = result.infos[field.element];
        ScreenElement &element = result.elements[field.element];
        info.wholeLabel = *caption;
        info.label = cutCollapsed(*caption, labelLimit);
        element.label = info.label;
        if (sensitiveField(info))
            element.value.reset();
    }

    result.text = page.result();
    return result;
}

} // namespace ScreenReader
