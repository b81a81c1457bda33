#include "agent/ScreenReader.h"

#include "agent/ScreenGate.h"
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

// A listed field: a caption beside it labels it when the platform does not,
// and every caption beside it counts for the rules.
struct Field
{
    qsizetype element;
    int node;
    UINodePtr ref;
    bool named; // the platform names it (its title or a label link)
};

// Finds the captions beside a field: the nearest text left or right of it in
// its row, and above or below it in its column, among the texts that share
// an ancestor with it close by (a form's grid or row, with the field a few
// boxes deep in its cell). Frames are read only here, and only for such
// neighbours.
class Captions
{
public:
    explicit Captions(const std::vector<int> &parents)
        : m_parents(parents)
    {}

    void addText(int node, UINodePtr ref)
    {
        m_textsIn[parentOf(node)].push_back(m_texts.size());
        m_texts.push_back(Caption{node, std::move(ref)});
    }
    // `named`: the platform names the field itself (its title or a label link).
    void addField(int node, UINodePtr ref, bool named)
    {
        if (named)
            m_named.insert(node);
        m_fields.push_back(Caption{node, std::move(ref)});
    }
    // A container that may caption what it holds: a frame or an expander, by its name.
    void addBox(int node, UINodePtr ref) { m_boxes.insert(node, std::move(ref)); }

    struct Found
    {
        QString text;
        bool withheld = false;     // it holds a line kept from the service
        QList<UINodePtr> sources; // the nodes its text was read from
    };

    // The caption texts beside the field, nearest first; on a tie, left,
    // above, right, then below.
    QList<Found> of(int node, const UINodePtr &field, const QSet<int> &withheld)
    {
        const std::optional<QRect> box = field->frame();
        if (!box || box->isEmpty())
            return {};
        const QRect f = *box;
        struct Side
        {
            const Caption *caption = nullptr;
            int gap = 0;
        };
        Side sides[5]; // left, above, right, below, column header
        const auto consider = [](Side &side, const Caption &c, int gap) {
            if (!side.caption || gap < side.gap)
                side = Side{&c, gap};
        };
        for (const Caption &c : m_texts) {
            if (!related(c.node, node))
                continue;
            const std::optional<QRect> r = frameOf(c);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= f.y() && centre < f.y() + f.height()) {
                const int gapLeft = f.x() - (r->x() + r->width());
                const int gapRight = r->x() - (f.x() + f.width());
                if (gapLeft >= -slack)
                    consider(sides[0], c, gapLeft);
                else if (gapRight >= -slack)
                    consider(sides[2], c, gapRight);
                continue;
            }
            if (r->x() < f.x() - slack || r->x() >= f.x() + f.width())
                continue;
            const int near = r->height() + 2 * slack;
            const int gapAbove = f.y() - (r->y() + r->height());
            const int gapBelow = r->y() - (f.y() + f.height());
            if (gapAbove >= -slack && gapAbove <= near)
                consider(sides[1], c, gapAbove);
            else if (gapAbove > near && capsAnotherField(c, *r, node) && headsColumnOf(*r, f, node))
                consider(sides[4], c, gapAbove); // the head of its column, over its first row's field
            // In a stacked form the caption under a field is the next field's,
            // unless that field has a caption of its own: then it is a hint
            // under this one, and counts for it.
            else if (gapBelow >= -slack && gapBelow <= near) {
                const Caption *next = capsAnotherField(c, *r, node);
                if (!next || hasOwnCaption(*next))
                    consider(sides[3], c, gapBelow);
            }
        }
        // A caption just above the field outranks the head of its column.
        if (sides[4].caption && sides[1].caption)
            sides[4] = Side{};
        std::vector<const Side *> order;
        for (const Side &side : sides) {
            if (side.caption)
                order.push_back(&side);
        }
        std::stable_sort(order.begin(), order.end(), [](const Side *a, const Side *b) { return a->gap < b->gap; });
        QList<Found> out;
        const auto add = [&](const QString &text, bool held, QList<UINodePtr> sources) {
            if (!text.isEmpty() &&
                std::none_of(out.cbegin(), out.cend(), [&](const Found &f) { return f.text == text; }))
                out.append(Found{text, held || ScreenGate::withholds(text), std::move(sources)});
        };
        for (const Side *side : order) {
            bool held = false;
            QList<UINodePtr> sources;
            const QString text = lineAround(*side->caption, withheld, held, sources);
            add(text, held, std::move(sources));
        }
        // Last, the caption of the box it sits in: a frame's or expander's
        // name, or a heading that opens one of its boxes.
        if (std::optional<Found> box = boxCaption(node, withheld))
            add(box->text, box->withheld, std::move(box->sources));
        return out;
    }

private:
    static constexpr int slack = 4; // borders and rounding
    static constexpr int boxLevels = 7; // how far up a box may caption a field

    // The other field of its column that the text stands just above, as that field's caption; none when none.
    const Caption *capsAnotherField(const Caption &text, const QRect &r, int field)
    {
        for (const Caption &other : m_fields) {
            if (other.node == field)
                continue;
            const std::optional<QRect> o = frameOf(other);
            if (!o || o->isEmpty() || r.x() < o->x() - slack || r.x() >= o->x() + o->width())
                continue;
            const int gap = o->y() - (r.y() + r.height());
            if (gap >= -slack && gap <= r.height() + 2 * slack && related(text.node, other.node))
                return &other;
        }
        return nullptr;
    }

    // Whether the field is named by the platform or has a caption left of it in its row.
    bool hasOwnCaption(const Caption &field)
    {
        if (m_named.contains(field.node))
            return true;
        const std::optional<QRect> f = frameOf(field);
        if (!f || f->isEmpty())
            return false;
        for (const Caption &c : m_texts) {
            if (!related(c.node, field.node))
                continue;
            const std::optional<QRect> r = frameOf(c);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= f->y() && centre < f->y() + f->height() && r->right() <= f->x() + slack)
                return true;
        }
        return false;
    }

    // Whether a head over a column captions the field: the column's fields
    // run from the head down to it row after row, with no text between. A
    // field further down, past a gap or another section, is not its grid's.
    bool headsColumnOf(const QRect &head, const QRect &f, int field)
    {
        const auto inColumn = [&](const QRect &r) { return r.left() < f.right() && r.right() > f.left(); };
        const int maxGap = head.height() + 2 * slack;
        std::vector<QRect> rows;
        for (const Caption &other : m_fields) {
            const std::optional<QRect> o = other.node == field ? std::nullopt : frameOf(other);
            if (o && !o->isEmpty() && inColumn(*o) && o->top() >= head.bottom() - slack && o->bottom() <= f.top() + slack)
                rows.push_back(*o);
        }
        // Frames are read only of the texts near the field in the tree, as everywhere here.
        for (const Caption &t : m_texts) {
            if (!related(t.node, field))
                continue;
            const std::optional<QRect> r = frameOf(t);
            if (r && !r->isEmpty() && *r != head && inColumn(*r) && r->top() > head.bottom() && r->bottom() < f.top())
                return false;
        }
        std::sort(rows.begin(), rows.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
        int reached = head.bottom();
        for (const QRect &row : rows) {
            if (row.top() - reached > maxGap)
                return false;
            reached = std::max(reached, row.bottom());
        }
        return f.top() - reached <= maxGap;
    }

    // How many fields lie in the box, within the levels a box captions.
    int fieldsIn(int box) const
    {
        int n = 0;
        for (const Caption &f : m_fields) {
            for (int i = 0, a = parentOf(f.node); i < boxLevels && a >= 0; ++i, a = parentOf(a)) {
                if (a == box) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    }

    // The nearest box around the field that captions it: one named as a
    // frame or expander is, or one whose own text comes before the branch
    // holding the field (a heading over the field, however deep it sits).
    std::optional<Found> boxCaption(int field, const QSet<int> &withheld)
    {
        int branch = field;
        for (int i = 0, box = parentOf(field); i < boxLevels && box >= 0; ++i, branch = box, box = parentOf(box)) {
            if (const auto named = m_boxes.constFind(box); named != m_boxes.cend()) {
                const QString name = collapsedWhole((*named)->title());
                if (!name.isEmpty())
                    return Found{name, false, {*named}};
            }
            // A heading heads a box of one field; in a grid of fields the texts are captions by place.
            if (fieldsIn(box) != 1)
                continue;
            const Caption *heading = nullptr;
            for (const size_t i : m_textsIn.value(box)) {
                const Caption &t = m_texts[i];
                if (t.node < branch && (!heading || t.node > heading->node))
                    heading = &t;
            }
            if (heading) {
                const QString text = lineOf(*heading->ref, heading->ref->subrole() == secureSubrole);
                if (!text.isEmpty())
                    return Found{text, withheld.contains(heading->node), {heading->ref}};
            }
        }
        return std::nullopt;
    }

    int parentOf(int node) const { return node < 0 ? -1 : m_parents[size_t(node)]; }

    // The two share an ancestor at most three levels above the text and
    // four above the field.
    bool related(int text, int field) const
    {
        int fieldAncestors[4];
        for (int i = 0, a = parentOf(field); i < 4; ++i, a = parentOf(a))
            fieldAncestors[i] = a;
        for (int i = 0, a = parentOf(text); i < 3 && a >= 0; ++i, a = parentOf(a)) {
            if (std::find(std::begin(fieldAncestors), std::end(fieldAncestors), a) != std::end(fieldAncestors))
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

    // The caption with the texts of its box that continue it on its line
    // ("Ca" and "rd number" side by side read "Card number").
    QString lineAround(const Caption &caption, const QSet<int> &withheld, bool &held, QList<UINodePtr> &sources)
    {
        const QRect c = *frameOf(caption);
        std::vector<std::pair<QRect, const Caption *>> line;
        for (const Caption &t : m_texts) {
            if (parentOf(t.node) != parentOf(caption.node))
                continue;
            const std::optional<QRect> r = frameOf(t);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= c.y() && centre < c.y() + c.height())
                line.emplace_back(*r, &t);
        }
        std::stable_sort(line.begin(), line.end(), [](const auto &a, const auto &b) { return a.first.x() < b.first.x(); });
        const auto at = std::find_if(line.begin(), line.end(), [&](const auto &e) { return e.second == &caption; });
        auto first = at;
        while (first != line.begin() && std::prev(first)->first.right() + slack >= first->first.x())
            --first;
        auto last = at;
        while (std::next(last) != line.end() && last->first.right() + slack >= std::next(last)->first.x())
            ++last;
        QString out;
        for (auto it = first;; ++it) {
            const QString piece = lineOf(*it->second->ref, it->second->ref->subrole() == secureSubrole);
            held = held || withheld.contains(it->second->node);
            sources.append(it->second->ref);
            // Pieces that touch are one word; a gap is a space.
            if (!out.isEmpty() && !piece.isEmpty() && it->first.x() > std::prev(it)->first.right() + 2)
                out += u' ';
            out += piece;
            if (it == last)
                break;
        }
        return out;
    }

    const std::vector<int> &m_parents;
    std::vector<Caption> m_texts;
    std::vector<Caption> m_fields;
    QSet<int> m_named; // the fields the platform names
    QHash<int, UINodePtr> m_boxes;
    QHash<int, std::vector<size_t>> m_textsIn; // the texts of each box, by parent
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

// The names a node is given, each read once: its title, the labels linked
// to it, its description and its placeholder.
struct Names
{
    QString title;
    QString linked;
    QString description;
    QString placeholder;
};

Names namesOf(const UINode &node)
{
    return Names{node.title(), node.labelledBy(), node.description(), node.placeholder()};
}

// The node's label, and whether it came from the node's name or the
// platform's label link (the two that name a field for sure).
std::pair<QString, bool> labelOf(const UINode &node, const Names &names)
{
    for (const QString &named : {names.title, names.linked}) {
        if (!named.trimmed().isEmpty())
            return {named, true};
    }
    for (const QString &candidate : {names.description, names.placeholder}) {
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

// What a node is called: its role, subrole and names, and its value where
// that stands as its label (a button that shows only its value).
QStringList namesList(const UINode &node, const QString &role, const QString &subrole, const Names &names)
{
    const QString *given[] = {&names.title, &names.linked, &names.description, &names.placeholder};
    const bool unnamed =
        std::all_of(std::begin(given), std::end(given), [](const QString *n) { return n->trimmed().isEmpty(); });
    const bool valueNames = unnamed && labelFromValue(role) && subrole != secureSubrole;
    return {role,           subrole, names.title, names.linked, names.description, names.placeholder,
            node.identifier(), valueNames ? node.value() : QString()};
}

// Adds a name the element goes by to what the rules judge: collapsed, and
// also with its line breaks taken out, since a break can split a word
// ("Sub", a newline, "mit") that the user reads whole.
void addLabel(QStringList &labels, const QString &raw, const QString &listed)
{
    const auto add = [&](const QString &text) {
        if (!text.isEmpty() && text != listed && !labels.contains(text))
            labels.append(text);
    };
    add(collapsedWhole(raw));
    if (std::any_of(raw.cbegin(), raw.cend(), RuleText::isLineBreak)) {
        // As written, where a hyphen before the break joins the word ("Sub-", a newline, "mit").
        add(raw);
        QString unbroken = raw;
        unbroken.removeIf(RuleText::isLineBreak);
        add(collapsedWhole(unbroken));
    }
}

// The text shown inside an element, from its text nodes in reading order:
// joined as is, since one word may be split across nodes ("Se" and "nd
// money"), and with spaces.
void addShownText(QStringList &labels, const QStringList &pieces, const QString &listed)
{
    if (pieces.isEmpty())
        return;
    addLabel(labels, pieces.join(QString()), listed);
    addLabel(labels, pieces.join(u' '), listed);
}

// Whether anything of the reading that may be sent holds a token shaped like a secret.
bool sendsSecretShape(const ScreenReader::Result &result, const UINode &window)
{
    if (ScreenGate::holdsSecretShape(result.text) || ScreenGate::holdsSecretShape(window.title()))
        return true;
    return std::any_of(result.elements.cbegin(), result.elements.cend(), [](const ScreenElement &e) {
        return ScreenGate::holdsSecretShape(e.label) || (e.value && ScreenGate::holdsSecretShape(*e.value)) ||
               (e.href && ScreenGate::holdsSecretShape(*e.href));
    });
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
    // A field known by a name the gate withholds is one whose content is a secret too.
    if (info.secure || info.withheldCaption || ScreenGate::withholds(info.wholeLabel))
        return true;
    const QString facts = info.role + u' ' + info.subrole + u' ' + info.identifier + u' ';
    if (fieldFilter().search(facts + info.wholeLabel))
        return true;
    return std::any_of(info.labels.cbegin(), info.labels.cend(),
                       [&](const QString &label) { return fieldFilter().search(facts + label); });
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

QStringList names(const UINode &node)
{
    return namesList(node, node.role(), node.subrole(), namesOf(node));
}

QStringList shownBy(const QList<UINodePtr> &sources)
{
    QStringList out;
    out.reserve(sources.size() * 2);
    for (const UINodePtr &source : sources)
        out << source->title() << source->value();
    return out;
}

QString label(const UINode &node)
{
    return labelOf(node, namesOf(node)).first;
}

Result read(const UINodePtr &root)
{
    Result result;
    if (!root)
        return result;

    PageText page;
    QSet<int> withheld; // the lines of text the gate keeps from the service, by visit
    // The whole line is judged: a word past the cut still withholds it.
    ScreenGate::Lines lines([&](int key, const QString &line, bool kept) {
        if (!kept) {
            withheld.insert(key);
            result.namesSecret = true;
        } else
            page.append(cutCollapsed(line, lineLimit));
    });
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
    std::vector<qsizetype> elementAt; // the element listed for each visit, or -1
    elementAt.reserve(512);
    std::vector<QStringList> shown;   // the text nodes' lines inside each element
    Captions captions(parents);
    std::vector<Field> fields;
    std::vector<QString> unsent; // the lines past the page text's limit

    while (!stack.empty()) {
        if (int(parents.size()) >= maxNodes)
            break;
        Visit visit = std::move(stack.back());
        stack.pop_back();
        const int id = int(parents.size());
        parents.push_back(visit.parent);
        elementAt.push_back(-1);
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
        if (role == QLatin1String("AXGroup") || role == QLatin1String("AXButton") ||
            role == QLatin1String("AXDisclosureTriangle"))
            captions.addBox(id, node);

        if (role == QLatin1String("AXStaticText") || role == QLatin1String("AXHeading")) {
            QString raw = secure ? QString() : node->value();
            if (raw.isEmpty())
                raw = node->title();
            // Lines are judged with their neighbours while the page text takes
            // them; a withheld line is never a field's caption either. Past
            // that, a caption is judged on its own text (see Captions).
            const bool broken = std::any_of(raw.cbegin(), raw.cend(), RuleText::isLineBreak);
            if (!page.full()) {
                QString whole = collapsedWhole(raw);
                if (!whole.isEmpty())
                    lines.add(id, std::move(whole), [node] { return node->frame(); }, broken ? raw : QString());
            } else if (!raw.isEmpty()) {
                unsent.push_back(raw);
            }
            // What a button or field shows inside it counts as its name for the rules.
            if (!raw.trimmed().isEmpty()) {
                for (int a = visit.parent; a >= 0; a = parents[size_t(a)]) {
                    if (elementAt[size_t(a)] >= 0) {
                        shown[size_t(elementAt[size_t(a)])].append(raw);
                        result.sources[elementAt[size_t(a)]].append(node);
                    }
                }
            }
            captions.addText(id, node);
        }

        if ((interactive().contains(role) || subrole == searchSubrole) && result.elements.size() < maxElements &&
            node->enabled()) {
            const Names names = namesOf(*node);
            const auto [labelText, named] = labelOf(*node, names);
            const QString wholeLabel = collapsedWhole(labelText);
            const QString cutLabel = cutCollapsed(wholeLabel, labelLimit);
            ElementInfo info{role, subrole, cutLabel, node->identifier(), secure, wholeLabel, {}, false};
            // Every name the platform gives counts for the rules, not only the one listed.
            addLabel(info.labels, labelText, wholeLabel);
            for (const QString &other : {names.title, names.linked, names.description, names.placeholder})
                addLabel(info.labels, other, wholeLabel);
            std::optional<QString> value;
            if (reportsValue(role) && !sensitiveField(info)) {
                // Judged whole and as written before it is cut: a secret past the cut is one all the same.
                const QString v = node->value();
                if (ScreenGate::withholds(v))
                    result.namesSecret = true;
                else if (!v.isEmpty())
                    value = collapsed(v, valueLimit);
            }
            std::optional<QString> href;
            if (role == QLatin1String("AXLink")) {
                const QString address = node->url();
                if (ScreenGate::withholdsAddress(address))
                    result.namesSecret = true;
                else if (!address.isEmpty())
                    href = text::leftGraphemes(address, hrefLimit);
            }
            if (reportsValue(role)) {
                fields.push_back(Field{result.elements.size(), id, node, named});
                captions.addField(id, node, named);
            }
            elementAt.back() = result.elements.size();
            shown.emplace_back();
            const qint64 ref = result.elements.size() + 1;
            result.elements.append(ScreenElement{ref, role, cutLabel, value, href});
            result.refs.append(node);
            result.infos.append(info);
            result.names.append(namesList(*node, role, subrole, names));
            result.sources.append(QList<UINodePtr>());
        }

        if (visit.depth < maxDepth) {
            // Children past the visits left would never be taken, so they are not pushed.
            const QList<UINodePtr> children = node->children();
            const qsizetype taken = std::min<qsizetype>(children.size(), maxNodes - qsizetype(parents.size()));
            for (qsizetype i = taken - 1; i >= 0; --i)
                stack.push_back(Visit{children[i], visit.depth + 1, id});
        }
    }

    lines.finish();

    // The text inside an element is known once the walk is over.
    for (qsizetype i = 0; i < result.infos.size(); ++i) {
        ElementInfo &info = result.infos[i];
        addShownText(info.labels, shown[size_t(i)], info.wholeLabel);
    }

    // A field's caption may come after it in the tree, so captions are found
    // once the window is read. Every caption counts for the rules; the nearest
    // stands as the label of a field the platform does not name, unless it is
    // a line the page text withholds, which is never sent.
    for (const Field &field : fields) {
        const QList<Captions::Found> found = captions.of(field.node, field.ref, withheld);
        if (found.isEmpty())
            continue;
        ElementInfo &info = result.infos[field.element];
        ScreenElement &element = result.elements[field.element];
        for (const Captions::Found &caption : found) {
            addLabel(info.labels, caption.text, info.wholeLabel);
            result.sources[field.element] += caption.sources;
        }
        const QString &nearest = found.first().text;
        if (!field.named && found.first().withheld) {
            info.withheldCaption = true;
        } else if (!field.named) {
            info.labels.removeAll(nearest);
            if (!info.wholeLabel.isEmpty() && !info.labels.contains(info.wholeLabel))
                info.labels.append(info.wholeLabel);
            info.wholeLabel = nearest;
            info.label = cutCollapsed(nearest, labelLimit);
            element.label = info.label;
        }
    }

    // With every name known, a field the rules now count as a secret's shows
    // no value. A name the rules withhold, wherever it stands, is one the
    // window shows; a label that is one is not sent, however long it is.
    for (qsizetype i = 0; i < result.infos.size(); ++i) {
        const ElementInfo &info = result.infos[i];
        const bool sensitive = reportsValue(info.role) && sensitiveField(info);
        if (sensitive)
            result.elements[i].value.reset();
        const bool withheldLabel = ScreenGate::withholds(info.wholeLabel);
        if (withheldLabel)
            result.elements[i].label.clear();
        if (result.namesSecret)
            continue;
        // The names are there collapsed and as written alike: each is read once.
        result.namesSecret = withheldLabel || sensitive ||
                             std::any_of(info.labels.cbegin(), info.labels.cend(),
                                         [](const QString &label) { return textFilter().search(label); });
    }

    // What the rules judged of each element beside its own names, as it reads now.
    for (qsizetype i = 0; i < result.names.size(); ++i)
        result.names[i] += shownBy(result.sources[i]);

    result.text = page.result();
    // Past the text sent, a line still tells whether the window names a
    // secret; that matters only when something sent could be one.
    if (!result.namesSecret && !unsent.empty() && sendsSecretShape(result, *root))
        result.namesSecret = std::any_of(unsent.cbegin(), unsent.cend(), ScreenGate::withholds);
    return result;
}

} // namespace ScreenReader
