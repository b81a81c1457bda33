#include "platform/VCardReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace vcard {

namespace {

// The most kept of a head's piece (its name or one parameter) and of a value:
// far more than any name, number, address or character set takes. A property
// that runs longer is left out whole, never cut.
constexpr qsizetype pieceLimit = 256;
constexpr qsizetype valueLimit = 4096;
// A line that ends or begins a card is short: a longer one after a soft
// break is the value going on.
constexpr qsizetype boundaryLimit = 64;
// The character sets looked up for one file; a value in yet another is left out.
constexpr qsizetype charsetLimit = 16;
// The most numbers and addresses of one card: far more than any person has.
constexpr qsizetype handleLimit = 100;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool same(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "END:VCARD" or "BEGIN:VCARD", blanks around either part allowed.
bool boundsCard(QByteArrayView line)
{
    if (line.size() < qsizetype(sizeof("END:VCARD") - 1))
        return false;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArrayView head = line.first(colon).trimmed();
    return (same(head, "END") || same(head, "BEGIN")) && same(line.sliced(colon + 1).trimmed(), "VCARD");
}

// The properties read; every other is passed over unread.
enum class Property { Other, Begin, End, N, FN, Org, Kind, ShowAs, Tel, Email };

Property propertyNamed(QByteArrayView name)
{
    static const std::pair<QByteArrayView, Property> known[] = {
        {"BEGIN", Property::Begin}, {"END", Property::End},   {"N", Property::N},
        {"FN", Property::FN},       {"ORG", Property::Org},   {"KIND", Property::Kind},
        {"X-ABSHOWAS", Property::ShowAs}, {"TEL", Property::Tel}, {"EMAIL", Property::Email}};
    for (const auto &[text, property] : known) {
        if (name.size() == text.size() && same(name, text))
            return property;
    }
    return Property::Other;
}

// "=XX" is the byte XX; anything else stands for itself.
QByteArray fromQuotedPrintable(QByteArrayView value)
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

void apply(Draft &draft, Property property, const QString &value)
{
    switch (property) {
    case Property::N: {
        const QStringList parts = splitEscaped(value, u';');
        draft.card.familyName = component(parts, 0);
        draft.card.givenName = component(parts, 1);
        break;
    }
    case Property::FN: draft.formattedName = unescaped(value).trimmed(); break;
    case Property::Org: draft.organisation = component(splitEscaped(value, u';'), 0); break;
    case Property::Kind: {
        const QString kind = unescaped(value).trimmed().toLower();
        draft.company = draft.company || kind == u"org" || kind == u"group";
        break;
    }
    case Property::ShowAs:
        draft.company = draft.company || unescaped(value).trimmed().toUpper() == u"COMPANY";
        break;
    case Property::Tel: {
        QString number = unescaped(value).trimmed();
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        if (!number.isEmpty() && draft.card.phoneNumbers.size() < handleLimit)
            draft.card.phoneNumbers << number;
        break;
    }
    case Property::Email: {
        const QString address = unescaped(value).trimmed();
        if (!address.isEmpty() && draft.card.emailAddresses.size() < handleLimit)
            draft.card.emailAddresses << address;
        break;
    }
    case Property::Other:
    case Property::Begin:
    case Property::End: break;
    }
}

// Up to N bytes, kept in place.
template<qsizetype N>
struct Bytes
{
    char data[N];
    qsizetype size = 0;

    bool add(char c)
    {
        if (size == N)
            return false;
        data[size++] = c;
        return true;
    }
    QByteArrayView view() const { return {data, size}; }
};

} // namespace

// One pass over the bytes, each looked at once: physical lines are joined into
// logical ones (a line break followed by a blank or a tab folds; a
// quoted-printable value ending in "=" breaks softly onto the next line, as
// vCard 2.1 writes it, unless that line ends or begins a card), and a logical
// line's head is parsed as it goes. Only the values of the properties read are
// kept, and only up to their limits, so what is held never grows with the file.
class Reader::Lines
{
public:
    void feed(const char *at, const char *end)
    {
        if (m_cards.size() >= cardLimit)
            return; // nothing more of this file would be kept
        while (at < end) {
            // The rest of a value that is not read goes by in one step, and so do empty lines after a blank one.
            if (m_open && m_inValue && !m_keeping && !m_lineStart && !m_looking && !m_carriageReturn)
                at = pass(at, end);
            else if (m_open && m_lineStart && m_blankOnly && m_piece.size == 0 && !m_softBreak && !m_carriageReturn)
                while (at < end && *at == '\n')
                    ++at;
            if (at < end)
                take(*at++);
        }
    }

    std::vector<ContactCard> finish()
    {
        m_carriageReturn = false; // the last line's own: no part of it
        endPhysical();
        endLogical();
        return std::move(m_cards);
    }

private:
    // Passes over value bytes up to the next CR or LF; answers where it stopped.
    const char *pass(const char *at, const char *end)
    {
        // One look for either break: looking for a line feed first would
        // read the rest of the piece again at every lone carriage return.
        const char *stop = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
        if (stop == at)
            return at;
        for (const char *c = at; m_blankOnly && c < stop; ++c)
            m_blankOnly = isBlank(*c);
        const char *equals = stop;
        while (equals > at && equals[-1] == '=')
            --equals;
        m_trailingEquals = (equals == at ? m_trailingEquals : 0) + (stop - equals);
        return stop;
    }

    void take(char c)
    {
        if (m_carriageReturn) {
            m_carriageReturn = false;
            if (c == '\n')
                return endPhysical();
            physical('\r');
        }
        if (c == '\r')
            m_carriageReturn = true;
        else if (c == '\n')
            endPhysical();
        else
            physical(c);
    }

    void physical(char c)
    {
        if (m_lineStart) {
            m_lineStart = false;
            if (startPhysical(c))
                return;
        }
        if (m_looking) {
            if (!m_look.add(c)) {
                goOn(false);
                logical(c);
            }
            return;
        }
        logical(c);
    }

    // Answers whether `c`, the line's first byte, only marks a fold.
    bool startPhysical(char c)
    {
        if (m_softBreak) {
            m_looking = true;
            m_look.size = 0;
            return false;
        }
        if (m_open && (c == ' ' || c == '\t'))
            return true;
        endLogical();
        startLogical();
        return false;
    }

    void endPhysical()
    {
        if (m_lineStart) { // an empty line
            if (m_softBreak) {
                m_looking = true;
                m_look.size = 0;
            } else if (m_open && m_blankOnly && m_piece.size == 0) {
                return; // after a blank line, as if nothing had been read
            } else {
                endLogical();
                startLogical();
            }
        }
        if (m_looking)
            goOn(boundsCard(m_look.view()));
        m_lineStart = true;
        m_softBreak = m_open && m_inValue && m_quotedPrintable && m_trailingEquals > 0;
    }

    // After a soft break: the "=" goes, and the line looked at either starts
    // a logical line of its own or goes on with the value.
    void goOn(bool ownLine)
    {
        m_looking = false;
        --m_trailingEquals;
        if (m_keeping && m_value.size > 0)
            --m_value.size;
        if (ownLine) {
            endLogical();
            startLogical();
        }
        for (const char c : m_look.view())
            logical(c);
    }

    void startLogical()
    {
        m_open = true;
        m_blankOnly = true;
        m_inValue = false;
        m_quoted = false;
        m_trailingEquals = 0;
        m_piece.size = 0;
        m_pieceTooLong = false;
        m_pieces = 0;
        m_property = Property::Other;
        m_quotedPrintable = false;
        m_charset.size = 0;
        m_keeping = false;
        m_value.size = 0;
    }

    void logical(char c)
    {
        if (!isBlank(c))
            m_blankOnly = false;
        m_trailingEquals = c == '=' ? m_trailingEquals + 1 : 0;
        if (m_inValue) {
            if (m_keeping && !m_value.add(c))
                m_keeping = false;
            return;
        }
        if (c == '"') {
            m_quoted = !m_quoted;
        } else if (!m_quoted && (c == ';' || c == ':')) {
            endPiece();
            if (c == ':') {
                m_inValue = true;
                m_keeping = m_property != Property::Other && !handlesFull();
            }
            return;
        }
        if (!m_piece.add(c))
            m_pieceTooLong = true;
    }

    // The card has all the numbers, or addresses, it keeps: the line is passed over.
    bool handlesFull() const
    {
        return m_draft && ((m_property == Property::Tel && m_draft->card.phoneNumbers.size() >= handleLimit) ||
                           (m_property == Property::Email && m_draft->card.emailAddresses.size() >= handleLimit));
    }

    // A piece of the head: the name first ("item1.TEL" is a TEL), then the
    // parameters; vCard 2.1 also writes a parameter by its value alone. No
    // name or parameter read here is longer than a piece is kept.
    void endPiece()
    {
        if (m_piece.size == 0 && !m_pieceTooLong && m_pieces > 0) {
            ++m_pieces; // an empty parameter
            return;
        }
        const QByteArrayView piece = m_piece.view().trimmed();
        if (!m_pieceTooLong && m_pieces == 0) {
            m_property = propertyNamed(piece.sliced(piece.lastIndexOf('.') + 1));
        } else if (!m_pieceTooLong && !piece.isEmpty()) {
            const qsizetype equals = piece.indexOf('=');
            const QByteArrayView key = equals < 0 ? QByteArrayView("ENCODING") : piece.first(equals).trimmed();
            const QByteArrayView value = (equals < 0 ? piece : piece.sliced(equals + 1)).trimmed();
            if (same(key, "ENCODING") && same(value, "QUOTED-PRINTABLE")) {
                m_quotedPrintable = true;
            } else if (same(key, "CHARSET") && !value.isEmpty()) {
                m_charset.size = 0;
                for (const char c : value)
                    m_charset.add(c);
            }
        }
        ++m_pieces;
        m_piece.size = 0;
        m_pieceTooLong = false;
    }

    void endLogical()
    {
        const bool open = std::exchange(m_open, false);
        if (!open || m_blankOnly)
            return;
        if (!m_inValue) { // a line that is no property
            if (m_draft)
                m_draft->broken = true;
            return;
        }
        if (!m_keeping)
            return;
        QStringDecoder *decode = decoder(m_charset.size ? m_charset.view() : QByteArrayView("UTF-8"));
        if (!decode)
            return; // a value in a character set unknown here is left out, not its card
        decode->resetState();
        QString value;
        if (m_quotedPrintable)
            value = (*decode)(fromQuotedPrintable(m_value.view()));
        else
            value = (*decode)(m_value.view());
        if (decode->hasError()) {
            if (m_draft)
                m_draft->broken = true;
            return;
        }
        const bool vcard = value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0;
        if (m_property == Property::Begin && vcard) {
            m_draft.emplace(); // a card still open was never closed: it is dropped
        } else if (m_property == Property::End && vcard) {
            if (m_draft && !m_draft->broken && m_cards.size() < cardLimit)
                m_cards.push_back(m_draft->finished());
            m_draft.reset();
        } else if (m_draft) {
            apply(*m_draft, m_property, value);
        }
    }

    // The decoder for a character set named in the file, or none when it is
    // unknown. One that does not read ASCII as ASCII (UTF-16, UTF-32) cannot
    // describe a line of this file's bytes, and the default stands in for it.
    QStringDecoder *decoder(QByteArrayView charset)
    {
        for (const auto &[name, decoder] : m_decoders) {
            if (same(name, charset))
                return decoder.get();
        }
        if (qsizetype(m_decoders.size()) >= charsetLimit)
            return nullptr;
        const QByteArray name = charset.toByteArray();
        auto named = std::make_unique<QStringDecoder>(name.constData(), QStringDecoder::Flag::Stateless);
        if (!named->isValid()) {
            named.reset();
        } else {
            static const QByteArray ascii = [] {
                QByteArray printable("\t");
                for (char c = ' '; c < 127; ++c)
                    printable += c;
                return printable;
            }();
            const QString read = (*named)(ascii);
            if (named->hasError() || read != QLatin1StringView(ascii))
                named = std::make_unique<QStringDecoder>(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        }
        m_decoders.emplace_back(name, std::move(named));
        return m_decoders.back().second.get();
    }

    // Physical lines.
    bool m_carriageReturn = false;
    bool m_lineStart = true;
    bool m_softBreak = false;
    bool m_looking = false; // holding a line after a soft break until it shows whether it bounds a card
    Bytes<boundaryLimit> m_look;

    // The logical line.
    bool m_open = false;
    bool m_blankOnly = true;
    bool m_inValue = false;
    bool m_quoted = false;
    qsizetype m_trailingEquals = 0;
    Bytes<pieceLimit> m_piece;
    bool m_pieceTooLong = false;
    qsizetype m_pieces = 0;
    Property m_property = Property::Other;
    bool m_quotedPrintable = false;
    Bytes<pieceLimit> m_charset; // none: UTF-8
    bool m_keeping = false; // the value is read and within its limit
    Bytes<valueLimit> m_value;

    std::vector<std::pair<QByteArray, std::unique_ptr<QStringDecoder>>> m_decoders;
    std::optional<Draft> m_draft;
    std::vector<ContactCard> m_cards;
};

Reader::Reader()
    : m_lines(std::make_unique<Lines>())
{}

Reader::~Reader() = default;

void Reader::feed(QByteArrayView bytes)
{
    m_lines->feed(bytes.data(), bytes.data() + bytes.size());
}

std::vector<ContactCard> Reader::finish()
{
    return m_lines->finish();
}

std::vector<ContactCard> read(QByteArrayView bytes)
{
    Reader reader;
    reader.feed(bytes);
    return reader.finish();
}

} // namespace vcard
