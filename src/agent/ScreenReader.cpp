#include "agent/ScreenReader.h"

#include "base/Text.h"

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

const Pattern &textFilter()
{
    static const Pattern re(QStringLiteral(
        "\\b(password|one.time code|verification code|security code|routing number|account number|ssn|cvv)\\b"));
    return re;
}

const Pattern &fieldFilter()
{
    static const Pattern re(
        QStringLiteral("password|passcode|cc-|card|cvv|cvc|ssn|social security|routing|account.?num|"
                       "one.?time.?code|otp|verification code|security code"));
    return re;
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
    return text::leftGraphemes(out, max);
}

QString label(const UINode &node)
{
    for (const QString &candidate : {node.title(), node.description(), node.placeholder()}) {
        if (!candidate.trimmed().isEmpty())
            return candidate;
    }
    const QString role = node.role();
    // A secure field's content never stands as a label, whatever the node reports.
    if (labelFromValue(role) && node.subrole() != secureSubrole) {
        const QString value = node.value();
        if (!value.isEmpty())
            return value;
    }
    return node.identifier();
}

Result read(const UINodePtr &root)
{
    Result result;
    if (!root)
        return result;

    PageText page;
    std::vector<std::pair<UINodePtr, int>> stack;
    stack.reserve(256);
    stack.emplace_back(root, 0);
    int visited = 0;

    while (!stack.empty()) {
        if (visited >= maxNodes)
            break;
        auto [node, depth] = std::move(stack.back());
        stack.pop_back();
        ++visited;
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

        if (!page.full() && (role == QLatin1String("AXStaticText") || role == QLatin1String("AXHeading"))) {
            QString raw = secure ? QString() : node->value();
            if (raw.isEmpty())
                raw = node->title();
            const QString line = collapsed(raw, lineLimit);
            if (!line.isEmpty() && !textFilter().search(line))
                page.append(line);
        }

        if ((interactive().contains(role) || subrole == searchSubrole) && result.elements.size() < maxElements &&
            node->enabled()) {
            const QString cutLabel = collapsed(label(*node), labelLimit);
            const QString identifier = node->identifier();
            std::optional<QString> value;
            if (reportsValue(role) && !secure) {
                const QString facts = role + u' ' + subrole + u' ' + identifier + u' ' + cutLabel;
                if (!fieldFilter().search(facts)) {
                    const QString v = node->value();
                    if (!v.isEmpty())
                        value = collapsed(v, valueLimit);
                }
            }
            std::optional<QString> href;
            if (role == QLatin1String("AXLink")) {
                const QString address = node->url();
                if (!address.isEmpty())
                    href = text::leftGraphemes(address, hrefLimit);
            }
            const qint64 ref = result.elements.size() + 1;
            result.elements.append(ScreenElement{ref, role, cutLabel, value, href});
            result.refs.append(node);
            result.infos.append(ElementInfo{role, subrole, cutLabel, identifier, secure});
        }

        if (depth < maxDepth) {
            // Children past the visits left would never be taken, so they are not pushed.
            const QList<UINodePtr> children = node->children();
            const qsizetype taken = std::min<qsizetype>(children.size(), maxNodes - visited);
            for (qsizetype i = taken - 1; i >= 0; --i)
                stack.emplace_back(children[i], depth + 1);
        }
    }

    result.text = page.result();
    return result;
}

} // namespace ScreenReader
