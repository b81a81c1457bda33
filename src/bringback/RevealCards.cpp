#include "bringback/RevealCards.h"

#include "base/Text.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

QString RevealCardState::name() const
{
    switch (kind) {
    case Kind::New: return QStringLiteral("new");
    case Kind::Writing: return QStringLiteral("writing");
    case Kind::Ready: return QStringLiteral("ready");
    case Kind::Sending: return QStringLiteral("sending");
    case Kind::Sent: return QStringLiteral("sent");
    case Kind::WroteBack: return QStringLiteral("wroteBack");
    case Kind::Failed: return QStringLiteral("failed");
    }
    return QString();
}

QStringList draftBubbles(const QString &draft)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype at = 0; at <= draft.size(); ++at) {
        const bool end = at == draft.size();
        if (!end && (draft[at] != QLatin1Char('\n') || (at > 0 && draft[at - 1] == QLatin1Char('\r'))))
            continue;
        if (at > from)
            lines << draft.mid(from, at - from);
        from = at + 1;
    }
    return lines;
}

QStringList draftTexts(const QString &draft)
{
    QStringList lines;
    for (const QString &piece : draftBubbles(draft)) {
        const QString line = piece.trimmed();
        if (text::hasVisibleText(text::withoutFormatCharacters(line)))
            lines << line;
    }
    return lines;
}

bool sendableDraft(const QString &draft)
{
    for (qsizetype i = 0; i < draft.size(); ++i) {
        const QChar c = draft[i];
        if (c.isNull() || c.isLowSurrogate())
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 == draft.size() || !draft[i + 1].isLowSurrogate())
                return false;
            ++i;
        }
    }
    return true;
}

std::optional<qsizetype> RevealCards::indexOf(const QString &id) const
{
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].id() == id)
            return qsizetype(i);
    }
    return std::nullopt;
}

void RevealCards::replace(std::vector<RevealCard> cards)
{
    QSet<QString> incoming;
    for (const RevealCard &card : cards)
        incoming.insert(card.id());

    // Rows that went, from the bottom up.
    for (int row = count() - 1; row >= 0; --row) {
        if (!incoming.contains(m_cards[size_t(row)].id())) {
            beginRemoveRows({}, row, row);
            m_cards.erase(m_cards.begin() + row);
            endRemoveRows();
        }
    }
    // The rows that stay must keep their order among the new ones; when they
    // do not, the views start over.
    QStringList staying;
    for (const RevealCard &card : m_cards)
        staying << card.id();
    QStringList inNewOrder;
    for (const RevealCard &card : cards) {
        if (staying.contains(card.id()))
            inNewOrder << card.id();
    }
    if (staying != inNewOrder) {
        beginResetModel();
        m_cards = std::move(cards);
        endResetModel();
        Q_EMIT changed();
        return;
    }
    for (int row = 0; row < int(cards.size()); ++row) {
        RevealCard &card = cards[size_t(row)];
        if (row < count() && m_cards[size_t(row)].id() == card.id()) {
            if (!(m_cards[size_t(row)] == card)) {
                m_cards[size_t(row)] = std::move(card);
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_cards.insert(m_cards.begin() + row, std::move(card));
        endInsertRows();
    }
    Q_EMIT changed();
}

bool RevealCards::update(const QString &id, const std::function<void(RevealCard &)> &change)
{
    const auto at = indexOf(id);
    if (!at)
        return false;
    RevealCard &card = m_cards[size_t(*at)];
    const RevealCard before = card;
    change(card);
    if (!(card == before)) {
        Q_EMIT dataChanged(index(int(*at)), index(int(*at)));
        Q_EMIT changed();
    }
    return true;
}

bool RevealCards::setState(const QString &id, const RevealCardState &state)
{
    return update(id, [&](RevealCard &card) { card.state = state; });
}

bool RevealCards::setDraft(const QString &id, const QString &draft)
{
    if (!sendableDraft(draft))
        return false;
    return update(id, [&](RevealCard &card) { card.draft = draft; });
}

bool RevealCards::setInclude(const QString &id, bool include)
{
    return update(id, [&](RevealCard &card) { card.include = include; });
}

bool RevealCards::setByHand(const QString &id, bool byHand)
{
    return update(id, [&](RevealCard &card) {
        card.byHand = byHand;
        card.state = byHand ? RevealCardState::ready() : RevealCardState::fresh();
    });
}

int RevealCards::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RevealCards::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const RevealCard &card = m_cards[size_t(index.row())];
    const QuietLead &lead = card.lead;
    switch (role) {
    case IdRole: return lead.id;
    case NameRole: return lead.name && !lead.name->isEmpty() ? *lead.name : QuietScan::pretty(lead.handle);
    case HandleRole: return lead.handle;
    case InitialsRole: return lead.initials();
    case QuietDaysRole: return lead.quietDays;
    case LastFromThemRole: return lead.lastFromThem() ? QVariant(*lead.lastFromThem()) : QVariant();
    case UnansweredRole: return lead.unanswered();
    case SmsRole: return QuietScan::service(lead.id, lead.chatService) == QLatin1String("SMS");
    case LinesRole: {
        QVariantList lines;
        for (const QuietLine &line : lead.lines)
            lines << QVariantMap{{QStringLiteral("text"), line.text}, {QStringLiteral("fromMe"), line.fromMe}};
        return lines;
    }
    case DraftRole: return card.draft;
    case IncludeRole: return card.include;
    case ByHandRole: return card.byHand;
    case StateRole: return card.state.name();
    case StateMessageRole: return card.state.message;
    case LastAtRole: return lead.lastAt;
    case TheyWroteLastRole: return !lead.lines.empty() && !lead.lines.back().fromMe;
    default: return {};
    }
}

bool RevealCards::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= count())
        return false;
    const QString id = m_cards[size_t(index.row())].id();
    switch (role) {
    case DraftRole: return setDraft(id, value.toString());
    case IncludeRole: return setInclude(id, value.toBool());
    case ByHandRole: return setByHand(id, value.toBool());
    default: return false;
    }
}

Qt::ItemFlags RevealCards::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QHash<int, QByteArray> RevealCards::roleNames() const
{
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {HandleRole, "handle"},
        {InitialsRole, "initials"},
        {QuietDaysRole, "quietDays"},
        {LastFromThemRole, "lastFromThem"},
        {UnansweredRole, "unanswered"},
        {SmsRole, "sms"},
        {LinesRole, "lines"},
        {DraftRole, "draft"},
        {IncludeRole, "include"},
        {ByHandRole, "byHand"},
        {StateRole, "state"},
        {StateMessageRole, "stateMessage"},
        {LastAtRole, "lastAt"},
        {TheyWroteLastRole, "theyWroteLast"},
    };
}

int RevealCards::sentCount() const
{
    return int(std::ranges::count_if(m_cards, [](const RevealCard &card) {
        return card.state.kind == RevealCardState::Kind::Sent || card.state.kind == RevealCardState::Kind::WroteBack;
    }));
}

int RevealCards::wroteBackCount() const
{
    return int(std::ranges::count_if(
        m_cards, [](const RevealCard &card) { return card.state.kind == RevealCardState::Kind::WroteBack; }));
}

int RevealCards::includedNewCount() const
{
    return int(std::ranges::count_if(
        m_cards, [](const RevealCard &card) { return card.include && card.state.kind == RevealCardState::Kind::New; }));
}

bool RevealCards::writeByHand(const QString &id)
{
    return update(id, [](RevealCard &card) {
        if (card.state.kind != RevealCardState::Kind::New)
            return;
        card.draft.clear();
        card.byHand = true;
        card.state = RevealCardState::ready();
    });
}

bool RevealCards::finishByHand(const QString &id)
{
    return update(id, [](RevealCard &card) {
        if (!card.byHand || !card.draft.trimmed().isEmpty())
            return;
        card.byHand = false;
        card.state = RevealCardState::fresh();
    });
}
