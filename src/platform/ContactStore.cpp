#include "platform/ContactStore.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

template<>
ContactStore &Replaceable<ContactStore>::systemInstance()
{
    static VCardContactStore system;
    return system;
}

namespace vcard {

namespace {

// Where `separator` first stands outside double quotes, or -1.
template<typename Text, typename Char>
qsizetype unquotedIndex(const Text &s, Char separator)
{
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == separator && !quoted)
            return i;
    }
    return -1;
}

// A property's name and parameters, before its value: "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE".
struct Head
{
    QString name; // upper case, without a group ("item1.TEL" is a TEL)
    bool quotedPrintable = false;
    QByteArray charset = "UTF-8";
};

Head headOf(const QByteArray &head)
{
    // Split at the semicolons outside quotes, in one pass.
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '"') {
            quoted = !quoted;
        } else if (head[i] == ';' && !quoted) {
            parts << head.mid(from, i - from);
            from = i + 1;
        }
    }
    parts << head.mid(from);

    Head out;
    out.name = QString::fromLatin1(parts.front().trimmed().toUpper());
    out.name = out.name.mid(out.name.lastIndexOf(u'.') + 1);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype equals = param.indexOf('=');
        // vCard 2.1 also writes a parameter by its value alone: "N;QUOTED-PRINTABLE:".
        const QByteArray key = equals < 0 ? QByteArray("ENCODING") : param.left(equals).trimmed().toUpper();
        const QByteArray value = (equals < 0 ? param : param.mid(equals + 1)).trimmed();
        if (key == "ENCODING" && value.compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0)
            out.quotedPrintable = true;
        else if (key == "CHARSET" && !value.isEmpty())
            out.charset = value;
    }
    return out;
}

// A logical line as it grows, and whether its value is quoted-printable,
// decided once its head is whole (at the first colon outside quotes): the
// head is looked at once, however many pieces the line is folded into.
struct Growing
{
    explicit Growing(QByteArray line)
        : text(std::move(line))
    {}

    QByteArray text;
    qsizetype scanned = 0; // how far the head was looked for
    bool quoted = false;
    std::optional<bool> quotedPrintable;

    bool isQuotedPrintable()
    {
        for (; !quotedPrintable && scanned < text.size(); ++scanned) {
            if (text[scanned] == '"')
                quoted = !quoted;
            else if (text[scanned] == ':' && !quoted)
                quotedPrintable = headOf(text.left(scanned)).quotedPrintable;
        }
        return quotedPrintable.value_or(false);
    }
};

bool endsCard(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon >= 0 && line.left(colon).trimmed().compare("END", Qt::CaseInsensitive) == 0 &&
           line.mid(colon + 1).trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
}

// The logical lines: physical lines joined where a line break is followed by
// a blank or a tab, and where a quoted-printable value ends in "=" (vCard
// 2.1's soft line break, after which the value goes on unindented). A soft
// break before the card's end breaks onto nothing: the end stays a line.
std::vector<QByteArray> unfolded(const QByteArray &bytes)
{
    std::vector<QByteArray> lines;
    std::optional<Growing> growing;
    bool softBreak = false;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (softBreak) {
            growing->text.chop(1);
            if (endsCard(line)) {
                softBreak = false;
                lines.push_back(std::move(growing->text));
                growing.emplace(std::move(line));
            } else {
                growing->text += line;
            }
        } else if (growing && (line.startsWith(' ') || line.startsWith('\t'))) {
            growing->text += line.mid(1);
        } else {
            if (growing)
                lines.push_back(std::move(growing->text));
            growing.emplace(std::move(line));
        }
        softBreak = growing->text.endsWith('=') && growing->isQuotedPrintable();
    }
    if (growing)
        lines.push_back(std::move(growing->text));
    return lines;
}

// "=XX" is the byte XX; anything else stands for itself.
QByteArray fromQuotedPrintable(const QByteArray &value)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
            out += char(hex(value[i + 1]) * 16 + hex(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits a value at `separator` where no backslash escapes it; pieces keep their escapes.
QStringList splitEscaped(const QString &value, QChar separator)
{
    QStringList pieces{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            pieces.back() += value.mid(i, 2);
            ++i;
        } else if (value[i] == separator) {
            pieces << QString();
        } else {
            pieces.back() += value[i];
        }
    }
    return pieces;
}

QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// A structured component: its comma-separated values joined by blanks.
QString component(const QStringList &components, qsizetype index)
{
    if (index >= components.size())
        return QString();
    QStringList values;
    for (const QString &v : splitEscaped(components[index], u',')) {
        const QString text = unescaped(v).trimmed();
        if (!text.isEmpty())
            values << text;
    }
    return values.join(u' ');
}

struct Draft
{
    ContactCard card;
    QString formattedName;
    QString organisation;
    bool company = false; // the card stands for an organisation
    bool broken = false;

    ContactCard finished()
    {
        // A card without a structured name goes by its formatted name, unless
        // that names a company: a company is no person to greet.
        if (card.givenName.isEmpty() && card.familyName.isEmpty() && !company && formattedName != organisation)
            card.givenName = formattedName;
        return std::move(card);
    }
};

void apply(Draft &draft, const QString &name, const QString &value)
{
    if (name == u"N") {
        const QStringList parts = splitEscaped(value, u';');
        draft.card.familyName = component(parts, 0);
        draft.card.givenName = component(parts, 1);
    } else if (name == u"FN") {
        draft.formattedName = unescaped(value).trimmed();
    } else if (name == u"ORG") {
        draft.organisation = component(splitEscaped(value, u';'), 0);
    } else if (name == u"KIND") {
        const QString kind = unescaped(value).trimmed().toLower();
        draft.company = draft.company || kind == u"org" || kind == u"group";
    } else if (name == u"X-ABSHOWAS") {
        draft.company = draft.company || unescaped(value).trimmed().toUpper() == u"COMPANY";
    } else if (name == u"TEL") {
        QString number = unescaped(value).trimmed();
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        if (!number.isEmpty())
            draft.card.phoneNumbers << number;
    } else if (name == u"EMAIL") {
        const QString address = unescaped(value).trimmed();
        if (!address.isEmpty())
            draft.card.emailAddresses << address;
    }
}

} // namespace

std::vector<ContactCard> read(const QByteArray &bytes)
{
    std::vector<ContactCard> cards;
    std::optional<Draft> draft;
    for (const QByteArray &line : unfolded(bytes)) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype colon = unquotedIndex(line, ':');
        const Head head = colon < 0 ? Head() : headOf(line.left(colon));
        const QByteArray raw = colon < 0 ? QByteArray() : line.mid(colon + 1);
        QStringDecoder decode(head.charset.constData(), QStringDecoder::Flag::Stateless);
        const QString value = decode.isValid() ? decode(head.quotedPrintable ? fromQuotedPrintable(raw) : raw) : QString();
        if (colon < 0 || !decode.isValid() || decode.hasError()) {
            if (draft)
                draft->broken = true;
            continue;
        }

        if (head.name == u"BEGIN" && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            draft.emplace(); // a card still open was never closed: it is dropped
        } else if (head.name == u"END" && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            if (draft && !draft->broken)
                cards.push_back(draft->finished());
            draft.reset();
        } else if (draft) {
            apply(*draft, head.name, value);
        }
    }
    return cards;
}

} // namespace vcard

VCardContactStore::VCardContactStore(QString folder, Asker asker)
    : m_folder(std::move(folder))
    , m_asker(std::move(asker))
{}

QString VCardContactStore::standardFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/contacts");
}

ContactStore::Authorization VCardContactStore::authorization() const
{
    const auto consent = Defaults::standard().text(consentKey);
    if (consent == QLatin1String("authorized"))
        return Authorization::Authorized;
    if (consent == QLatin1String("denied"))
        return Authorization::Denied;
    return Authorization::NotDetermined;
}

QCoro::Task<bool> VCardContactStore::requestAccess()
{
    const Authorization now = authorization();
    if (now != Authorization::NotDetermined)
        co_return now == Authorization::Authorized;
    const bool granted = m_asker ? co_await m_asker() : true;
    Defaults::standard().setText(consentKey, granted ? QStringLiteral("authorized") : QStringLiteral("denied"));
    co_return granted;
}

std::vector<ContactCard> VCardContactStore::contacts() const
{
    const QString folder = m_folder.isEmpty() ? standardFolder() : m_folder;
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.vcf"), QStringLiteral("*.vcard")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort(); // a stable order, so the same card wins a shared number every time

    std::vector<ContactCard> cards;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (ContactCard &card : vcard::read(file.read(fileLimit)))
            cards.push_back(std::move(card));
    }
    return cards;
}
