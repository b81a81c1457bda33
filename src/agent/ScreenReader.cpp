#include "agent/ScreenReader.h"

#include "agent/ReaderCaptions.h"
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

using ReaderText::collapsedWhole;
using ReaderText::lineOf;
using ReaderText::secureSubrole;
using ReaderText::Captions;
const QLatin1String searchSubrole("AXSearchField");

// Collapsed text cut to `max` characters as the user sees them.
QString cutCollapsed(const QString &whole, qsizetype max)
{
    return whole.size() <= max ? whole : text::leftGraphemes(whole, max);
}

// A listed field: a caption beside it labels it when the platform does not,
// and every caption beside it counts for the rules.
struct Field
{
    qsizetype element;
    int node;
    UINodePtr ref;
    bool named; // the platform names it (its title or a label link)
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
