#pragma once

// The state behind the Bring back page: the quiet conversations of the last
// scan, the cards on show five at a time, drafts written by the service, the
// send with its ten-second undo countdown, and the watch for replies. Lives
// on the main thread; database reads, the Messages probe and the send script
// run on the thread pool and hand their results back here.

#include "account/Renewal.h"
#include "base/Clock.h"
#include "bringback/RevealCards.h"
#include "messages/Permissions.h"
#include "messages/Script.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RevealModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseMessage READ phaseMessage NOTIFY phaseChanged)
    Q_PROPERTY(QVariantList all READ allList NOTIFY allChanged)
    Q_PROPERTY(int unansweredCount READ unansweredCount NOTIFY allChanged)
    Q_PROPERTY(RevealCards *cards READ cardModel NOTIFY cardsChanged)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY cardsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariant countdown READ countdownValue NOTIFY countdownChanged) // null when none runs
    Q_PROPERTY(QVariant note READ noteValue NOTIFY noteChanged)                // null when there is none
    Q_PROPERTY(bool writerOff READ writerOff NOTIFY writerOffChanged)
    Q_PROPERTY(bool namesAllowed READ namesAllowed NOTIFY namesAllowedChanged)
    Q_PROPERTY(bool sendPending READ sendPending NOTIFY sendPendingChanged)
    friend struct SnapshotSetters; // the snapshot pictures set published fields directly

public:
    struct Phase
    {
        enum class Kind { Idle, Scanning, Ready, Failed };
        Kind kind = Kind::Idle;
        QString message; // for Failed only
        bool operator==(const Phase &) const = default;
    };
    using Card = RevealCard;
    using CardState = RevealCardState;
    using SentRecord = std::map<QString, QDateTime>; // lead id -> when its draft went

    using AccountIdProvider = std::function<QString()>;

    // What the model needs from the world; tests replace the blocking parts.
    struct Environment
    {
        Clock *clock = nullptr;                          // Clock::standard() when null
        std::function<Permissions::ProbeResult()> probe; // blocks
        // Runs the send script with its four arguments; blocks.
        std::function<Script::Result(const QStringList &args, double timeoutSeconds)> sendLine;

        static Environment standard();
    };

    inline static const QString sentKey = QStringLiteral("revealSent");
    inline static const QString toldKey = QStringLiteral("revealTold");
    inline static const QString contactsPane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts");

    explicit RevealModel(Environment environment = Environment::standard(), QObject *parent = nullptr);
    ~RevealModel() override;

    void setSessionProvider(SessionProvider provider) { m_session = std::move(provider); }
    void setRenewProvider(SessionProvider provider) { m_renew = std::move(provider); }
    void setAccountIdProvider(AccountIdProvider provider) { m_accountId = std::move(provider); }

    const Phase &phase() const { return m_phase; }
    const std::vector<QuietLead> &all() const { return m_all; }
    const std::vector<Card> &cards() const { return m_cards.cards(); }
    RevealCards *cardModel() { return &m_cards; }
    bool busy() const { return m_busy; }
    std::optional<int> countdown() const { return m_countdown; }
    const std::optional<QString> &note() const { return m_note; }
    bool writerOff() const { return m_writerOff; }
    bool namesAllowed() const { return m_namesAllowed; }
    bool sendPending() const { return m_sendTask != nullptr; }

    // The included cards that are ready and have something to send.
    std::vector<Card> picked() const;
    int unansweredCount() const;

    Q_INVOKABLE void scan();
    // Asks for the contacts and rescans to show names; opens the privacy settings when refused before.
    QCoro::Task<void> showNames();
    // Five more leads on top of the cards that are being sent, were sent or were answered.
    Q_INVOKABLE void nextFive();
    void nextFive(const std::optional<SentRecord> &keeping);
    // Has the service write a draft for each included new card.
    QCoro::Task<void> write();
    // Counts down from ten, then sends the picked cards line by line.
    Q_INVOKABLE void send();
    Q_INVOKABLE void undo();
    // Forgets the signed-in user's conversations, cards and records.
    Q_INVOKABLE void reset();
    // Looks for answers every 30 s, until reset.
    void watchReplies();

    // For the views, which cannot await.
    Q_INVOKABLE void askForNames();
    Q_INVOKABLE void writeDrafts();

Q_SIGNALS:
    void phaseChanged();
    void allChanged();
    void cardsChanged();
    void busyChanged();
    void countdownChanged();
    void noteChanged();
    void writerOffChanged();
    void namesAllowedChanged();
    void sendPendingChanged();

private:
    // The handle of a task: cancels it and cuts its wait short.
    struct Stop
    {
        bool cancelled = false;
        Wakeup wakeup;

        void cancel()
        {
            cancelled = true;
            wakeup.wake();
        }
    };

    QString phaseName() const;
    QString phaseMessage() const { return m_phase.message; }
    QVariantList allList() const;
    int pickedCount() const { return int(picked().size()); }
    QVariant countdownValue() const { return m_countdown ? QVariant(*m_countdown) : QVariant(); }
    QVariant noteValue() const { return m_note ? QVariant(*m_note) : QVariant(); }

    // Sets a published value and announces it, when it differs.
    template<typename T>
    void change(T &field, T value, void (RevealModel::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }
    void setPhase(Phase phase);
    void setAll(std::vector<QuietLead> leads);
    void setBusy(bool busy);
    void setCountdown(std::optional<int> countdown);
    void setNote(std::optional<QString> note);
    void setWriterOff(bool off);
    void setNamesAllowed(bool allowed);
    void setSendTask(std::shared_ptr<Stop> task);
    void set(const QStringList &ids, const CardState &state);
    SentRecord sentAt() const;
    void recordSent(const QString &id);

    QCoro::Task<void> runScan();
    QCoro::Task<void> runSend(quint64 run, std::shared_ptr<Stop> stop);
    QCoro::Task<void> runWatch(std::shared_ptr<Stop> stop);

    Environment m_env;
    Clock *m_clock;
    SessionProvider m_session;
    SessionProvider m_renew;
    AccountIdProvider m_accountId;

    Phase m_phase;
    std::vector<QuietLead> m_all;
    RevealCards m_cards;
    bool m_busy = false;
    std::optional<int> m_countdown;
    std::optional<QString> m_note;
    bool m_writerOff = false;
    bool m_namesAllowed = false;
    size_t m_shown = 0;
    std::shared_ptr<Stop> m_sendTask;
    quint64 m_sendRun = 0;
    std::shared_ptr<Stop> m_watchTask;
    std::shared_ptr<Stop> m_writeTask; // the draft call under way; ended by reset
};
