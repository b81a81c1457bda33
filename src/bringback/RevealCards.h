#pragma once

// The cards of the Bring back page: one per quiet conversation on show, kept
// as a list model keyed by the conversation's id, so that a view keeps each
// card's identity while its neighbours come and go, and edits a card's draft
// and switches in place.

#include "bringback/QuietScan.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct RevealCardState
{
    enum class Kind { New, Writing, Ready, Sending, Sent, WroteBack, Failed };
    Kind kind = Kind::New;
    QString message; // what went wrong, for Failed only

    static RevealCardState fresh() { return {Kind::New, {}}; }
    static RevealCardState writing() { return {Kind::Writing, {}}; }
    static RevealCardState ready() { return {Kind::Ready, {}}; }
    static RevealCardState sending() { return {Kind::Sending, {}}; }
    static RevealCardState sent() { return {Kind::Sent, {}}; }
    static RevealCardState wroteBack() { return {Kind::WroteBack, {}}; }
    static RevealCardState failed(QString why) { return {Kind::Failed, std::move(why)}; }
    bool operator==(const RevealCardState &) const = default;

    QString name() const; // "new", "writing", "ready", "sending", "sent", "wroteBack", "failed"
};

// A draft as the card shows it, one bubble a piece, and as it is sent:
// split at line feeds, empty pieces dropped, nothing trimmed. A carriage
// return before a line feed binds to it as one character and does not split.
QStringList draftBubbles(const QString &draft);

// The texts a draft goes out as: its bubbles, each trimmed, and those with
// nothing to see (white space, zero-width characters) dropped, so that what
// is sent is what the card showed. A draft without any is an empty one.
QStringList draftTexts(const QString &draft);

// Whether a draft can go as texts at all: each line goes to the send script
// as an argument, which holds no NUL, and as UTF-8, which has no half of a
// surrogate pair. A draft that cannot is no draft: part of it would go.
bool sendableDraft(const QString &draft);

// The longest draft the service may write for a card, in UTF-16 units: no
// text message is longer. A longer one is no draft, never a cut one.
inline constexpr qsizetype draftLimit = 20'000;

struct RevealCard
{
    QuietLead lead;
    QString draft; // lines separated by line feeds; each line goes as its own text
    bool include = true;
    RevealCardState state;
    bool byHand = false; // the user writes this card's text

    const QString &id() const { return lead.id; }
    bool operator==(const RevealCard &) const = default;
};

class RevealCards : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int sentCount READ sentCount NOTIFY changed)           // sent or answered
    Q_PROPERTY(int wroteBackCount READ wroteBackCount NOTIFY changed) // answered
    Q_PROPERTY(int includedNewCount READ includedNewCount NOTIFY changed)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole, // the contact's name, or the handle in its display form
        HandleRole,
        InitialsRole,
        QuietDaysRole,
        LastFromThemRole,
        UnansweredRole,
        SmsRole,     // the conversation goes over SMS
        LinesRole,   // [{text, fromMe}], oldest first
        DraftRole,   // editable
        IncludeRole, // editable
        ByHandRole,  // editable
        StateRole,   // RevealCardState::name()
        StateMessageRole,
        LastAtRole,
        TheyWroteLastRole, // the last line is the contact's
    };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<RevealCard> &cards() const { return m_cards; }
    int count() const { return int(m_cards.size()); }
    int sentCount() const;
    int wroteBackCount() const;
    int includedNewCount() const;
    std::optional<qsizetype> indexOf(const QString &id) const;

    // Takes the new list, moving only the rows that changed, so cards kept on
    // the page keep their identity in the views.
    void replace(std::vector<RevealCard> cards);
    // Each returns false, changing nothing, when no card has that id.
    bool setState(const QString &id, const RevealCardState &state);
    // A draft that could not go whole (sendableDraft) is refused: false, and
    // the card keeps the one it had.
    Q_INVOKABLE bool setDraft(const QString &id, const QString &draft);
    Q_INVOKABLE bool setInclude(const QString &id, bool include);
    // Writing by hand makes the card ready; giving it up makes it new again.
    Q_INVOKABLE bool setByHand(const QString &id, bool byHand);
    // The card's own two moves: a new card becomes the user's to write, with
    // an empty text; a hand-written card left blank goes back to new (its text
    // stays as it is). Other cards are left alone.
    Q_INVOKABLE bool writeByHand(const QString &id);
    Q_INVOKABLE bool finishByHand(const QString &id);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // Any card changed, was added or went.
    void changed();

private:
    bool update(const QString &id, const std::function<void(RevealCard &)> &change);
    std::vector<RevealCard> m_cards;
};
