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

// The physical lines joined where a line break is followed by a blank or a tab.
std::vector<QByteArray> unfolded(const QByteArray &bytes)
{
    std::vector<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lines.empty() && (line.startsWith(' ') || line.startsWith('\t')))
            lines.back() += line.mid(1);
        else
            lines.push_back(std::move(line));
    }
    return lines;
}

// Where `separator` first stands outside double quotes, or -1.
qsizetype unquotedIndex(const QString &s, QChar separator)
{
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'"')
            quoted = !quoted;
        else if (s[i] == separator && !quoted)
            return i;
    }
    return -1;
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
    for (const QByteArray &raw : unfolded(bytes)) {
        if (raw.trimmed().isEmpty())
            continue;
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decode(raw);
        const qsizetype colon = unquotedIndex(line, u':');
        if (decode.hasError() || colon < 0) {
            if (draft)
                draft->broken = true;
            continue;
        }
        const QString head = line.left(colon);
        const qsizetype paramsAt = unquotedIndex(head, u';');
        QString name = (paramsAt < 0 ? head : head.left(paramsAt)).trimmed().toUpper();
        name = name.mid(name.lastIndexOf(u'.') + 1); // "item1.TEL" is a TEL
        const QString value = line.mid(colon + 1);

        if (name == u"BEGIN" && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            draft.emplace(); // a card still open was never closed: it is dropped
        } else if (name == u"END" && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            if (draft && !draft->broken)
                cards.push_back(draft->finished());
            draft.reset();
        } else if (draft) {
            apply(*draft, name, value);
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
        for (ContactCard &card : vcard::read(file.readAll()))
            cards.push_back(std::move(card));
    }
    return cards;
}
