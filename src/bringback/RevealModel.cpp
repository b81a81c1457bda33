#include "bringback/RevealModel.h"

#include "base/Failure.h"
#include "base/Tasks.h"
#include "base/Text.h"
#include "bringback/ContactNames.h"
#include "bringback/ReviveAPI.h"
#include "messages/ScriptTexts.h"
#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <tuple>

using namespace std::chrono_literals;

namespace {

constexpr auto watchPeriod = 30s;
constexpr qint64 sentWindowSeconds = 259'200; // three days
constexpr size_t pageSize = 5;

const QString cannotRead = QStringLiteral("Zib couldn't read your Messages. Check Full Disk Access in This Mac.");
const QString noAccount = QStringLiteral("Reconnect to the internet to continue.");
const QString notWritten = QStringLiteral("Zib couldn't write these just now.");

QCoro::Task<std::optional<Session>> noSession()
{
    co_return std::nullopt;
}

} // namespace

RevealModel::Environment RevealModel::Environment::standard()
{
    Environment e;
    e.probe = [] { return Permissions::messagesProbe(); };
    e.sendLine = [](const QStringList &args, double timeoutSeconds) {
        return Script::run(QString::fromUtf8(ScriptTexts::send), args, timeoutSeconds);
    };
    return e;
}

RevealModel::RevealModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock ? m_env.clock : &Clock::standard())
    , m_session(noSession)
    , m_renew(noSession)
    , m_accountId([] { return QString(); })
    , m_namesAllowed(ContactNames::granted())
{
    connect(&m_cards, &RevealCards::changed, this, &RevealModel::cardsChanged);
}

RevealModel::~RevealModel()
{
    // Tasks still suspended end at their next step, finding this model gone.
    if (m_sendTask)
        m_sendTask->cancel();
    if (m_watchTask)
        m_watchTask->cancel();
    if (m_writeTask)
        m_writeTask->cancel();
}

QString RevealModel::phaseName() const
{
    switch (m_phase.kind) {
    case Phase::Kind::Idle: return QStringLiteral("idle");
    case Phase::Kind::Scanning: return QStringLiteral("scanning");
    case Phase::Kind::Ready: return QStringLiteral("ready");
    case Phase::Kind::Failed: return QStringLiteral("failed");
    }
    return QString();
}

QVariantList RevealModel::allList() const
{
    QVariantList leads;
    for (const QuietLead &lead : m_all) {
        const auto theirs = lead.lastFromThem();
        leads << QVariantMap{
            {QStringLiteral("id"), lead.id},
            {QStringLiteral("name"), lead.name && !lead.name->isEmpty() ? *lead.name : QuietScan::pretty(lead.handle)},
            {QStringLiteral("initials"), lead.initials()},
            {QStringLiteral("quietDays"), lead.quietDays},
            {QStringLiteral("lastFromThem"), theirs ? QVariant(*theirs) : QVariant()},
            {QStringLiteral("unanswered"), lead.unanswered()},
            {QStringLiteral("theyWroteLast"), !lead.lines.empty() && !lead.lines.back().fromMe},
        };
    }
    return leads;
}

void RevealModel::setPhase(Phase phase)
{
    change(m_phase, std::move(phase), &RevealModel::phaseChanged);
}

void RevealModel::setAll(std::vector<QuietLead> leads)
{
    m_all = std::move(leads);
    Q_EMIT allChanged();
}

void RevealModel::setBusy(bool busy)
{
    change(m_busy, std::move(busy), &RevealModel::busyChanged);
}

void RevealModel::setCountdown(std::optional<int> countdown)
{
    change(m_countdown, std::move(countdown), &RevealModel::countdownChanged);
}

void RevealModel::setNote(std::optional<QString> note)
{
    change(m_note, std::move(note), &RevealModel::noteChanged);
}

void RevealModel::setWriterOff(bool off)
{
    change(m_writerOff, std::move(off), &RevealModel::writerOffChanged);
}

void RevealModel::setNamesAllowed(bool allowed)
{
    change(m_namesAllowed, std::move(allowed), &RevealModel::namesAllowedChanged);
}

void RevealModel::setSendTask(std::shared_ptr<Stop> task)
{
    const bool was = sendPending();
    m_sendTask = std::move(task);
    if (was != sendPending())
        Q_EMIT sendPendingChanged();
}

void RevealModel::set(const QStringList &ids, const CardState &state)
{
    for (const Card &card : std::vector<Card>(m_cards.cards())) {
        if (ids.contains(card.id()))
            m_cards.setState(card.id(), state);
    }
}

std::vector<RevealModel::Card> RevealModel::picked() const
{
    std::vector<Card> out;
    for (const Card &card : m_cards.cards()) {
        if (card.include && card.state == CardState::ready() && !draftTexts(card.draft).isEmpty())
            out.push_back(card);
    }
    return out;
}

int RevealModel::unansweredCount() const
{
    return int(std::count_if(m_all.begin(), m_all.end(), [](const QuietLead &lead) { return lead.unanswered(); }));
}

RevealModel::SentRecord RevealModel::sentAt() const
{
    SentRecord record;
    const QDateTime now = m_clock->now();
    const QJsonObject stored = Defaults::standard().dictionary(sentKey).value_or(QJsonObject());
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().isDouble())
            continue;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(it.value().toDouble() * 1000), Qt::UTC);
        if (at.msecsTo(now) < sentWindowSeconds * 1000)
            record[it.key()] = at;
    }
    return record;
}

// --- scan -------------------------------------------------------------------------

void RevealModel::scan()
{
    if (m_phase.kind == Phase::Kind::Scanning || m_countdown || m_sendTask)
        return;
    setPhase({Phase::Kind::Scanning, {}});
    setWriterOff(false);
    runScan();
}

QCoro::Task<void> RevealModel::runScan()
{
    QPointer<RevealModel> self(this);
    const QDateTime now = m_clock->now();
    // Work for the thread pool is named first: g++ 12 may destroy a temporary in co_await twice.
    auto work = [now] {
        auto found = QuietScan::withDB([&](const sqlite::Connection &db) { return QuietScan::scan(db, now); });
        return std::pair(std::move(found), ContactNames::names());
    };
    // A failure on the worker ends the scan as an unreadable database does:
    // the page must not wait for a scan that will never come back.
    std::optional<std::vector<QuietLead>> leads;
    ContactNames::Map names;
    try {
        std::tie(leads, names) = co_await offThread(std::move(work));
    } catch (...) {
        leads.reset();
    }
    if (!self)
        co_return;
    if (!leads) {
        setPhase({Phase::Kind::Failed, cannotRead});
        co_return;
    }
    const SentRecord sent = sentAt();
    for (QuietLead &lead : *leads) {
        const auto name = names.constFind(handleKey(lead.handle));
        lead.name = name == names.cend() ? std::nullopt : std::optional(*name);
    }
    setAll(std::move(*leads));
    m_shown = 0;
    m_cards.replace({});
    nextFive(sent);
    setPhase({Phase::Kind::Ready, {}});
    if (!m_watchTask)
        watchReplies();
}

QCoro::Task<void> RevealModel::showNames()
{
    QPointer<RevealModel> self(this);
    const auto status = ContactStore::standard().authorization();
    if (status != ContactStore::Authorization::NotDetermined && status != ContactStore::Authorization::Authorized) {
        // Where the system has no such pane, the user hears why nothing opened.
        if (const auto why = Workspace::standard().openSettingsPane(contactsPane)) {
            if (const auto sentence = text::readable(*why))
                setNote(*sentence);
        }
        co_return;
    }
    const bool allowed = co_await ContactNames::ask();
    if (!self)
        co_return;
    setNamesAllowed(allowed);
    if (allowed && !m_countdown && !m_sendTask)
        scan();
}

void RevealModel::askForNames()
{
    showNames();
}

// --- cards ------------------------------------------------------------------------

void RevealModel::nextFive()
{
    nextFive(std::nullopt);
}

void RevealModel::nextFive(const std::optional<SentRecord> &keeping)
{
    if (m_countdown || m_sendTask)
        return;
    const SentRecord sent = keeping ? *keeping : sentAt();

    std::vector<Card> cards;
    QSet<QString> kept;
    for (const Card &card : m_cards.cards()) {
        const auto kind = card.state.kind;
        if (kind == CardState::Kind::Sent || kind == CardState::Kind::WroteBack || kind == CardState::Kind::Sending) {
            cards.push_back(card);
            kept.insert(card.id());
        }
    }
    size_t index = m_shown;
    size_t made = 0;
    while (index < m_all.size()) {
        const QuietLead &lead = m_all[index];
        if (!kept.contains(lead.id)) {
            Card card{lead, QString(), true, CardState::fresh(), false};
            if (sent.contains(lead.id)) {
                card.state = CardState::sent();
                card.include = false;
            }
            cards.push_back(std::move(card));
            ++made;
        }
        ++index;
        if (made >= pageSize)
            break;
    }
    m_shown = index < m_all.size() ? index : 0;
    m_cards.replace(std::move(cards));
}

QCoro::Task<void> RevealModel::write()
{
    if (m_busy)
        co_return;
    std::vector<QuietLead> leads;
    QStringList ids;
    for (const Card &card : m_cards.cards()) {
        if (card.include && card.state == CardState::fresh()) {
            leads.push_back(card.lead);
            ids << card.id();
        }
    }
    if (leads.empty())
        co_return;
    const QString accountId = m_accountId();
    if (accountId.isEmpty()) {
        setNote(noAccount);
        co_return;
    }

    QPointer<RevealModel> self(this);
    // The call belongs to the session it started in: reset ends it.
    auto stop = std::make_shared<Stop>();
    m_writeTask = stop;
    setBusy(true);
    setNote(std::nullopt);
    set(ids, CardState::writing());

    std::optional<ReviveAPI::Drafts> drafts;
    std::exception_ptr error;
    try {
        std::function<QCoro::Task<ReviveAPI::Drafts>(Session)> request = [leads, accountId, stop](Session session) {
            return ReviveAPI::drafts(leads, accountId, std::move(session), &stop->wakeup);
        };
        drafts = co_await withRenewal<ReviveAPI::Drafts>(m_session, m_renew, std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || stop->cancelled)
        co_return;
    m_writeTask.reset();

    if (drafts) {
        int failures = 0;
        for (const QuietLead &lead : leads) {
            if (!m_cards.indexOf(lead.id))
                continue; // the page moved on
            QStringList texts;
            if (const auto found = drafts->find(lead.id); found != drafts->end()) {
                for (const QString &text : found->second) {
                    if (!text.trimmed().isEmpty())
                        texts << text.trimmed();
                }
            }
            // A draft too long to be a text is not cut: what is shown is what is sent.
            const QString draft = texts.join(u'\n');
            if (draft.isEmpty() || draft.size() > draftLimit || !sendableDraft(draft)) {
                m_cards.setState(lead.id, CardState::fresh());
                ++failures;
            } else {
                m_cards.setDraft(lead.id, draft);
                m_cards.setState(lead.id, CardState::ready());
            }
        }
        if (failures > 0)
            setNote(QStringLiteral("Zib couldn't write %1 of these. Tap Write it myself, or try again in a minute.")
                        .arg(failures));
    } else {
        set(ids, CardState::fresh());
        try {
            std::rethrow_exception(error);
        } catch (const ZibError &e) {
            setNote(e.message);
            setWriterOff(e.code == QLatin1String(ReviveAPI::noWriterCode));
        } catch (...) {
            setNote(notWritten);
            setWriterOff(false);
        }
    }
    setBusy(false);
}

void RevealModel::writeDrafts()
{
    write();
}

void RevealModel::reset()
{
    if (m_sendTask)
        m_sendTask->cancel();
    if (m_watchTask)
        m_watchTask->cancel();
    if (m_writeTask)
        m_writeTask->cancel();
    setSendTask(nullptr);
    m_watchTask.reset();
    m_writeTask.reset();
    setBusy(false);
    ++m_sendRun;
    setPhase({});
    setAll({});
    m_cards.replace({});
    setNote(std::nullopt);
    setCountdown(std::nullopt);
    setWriterOff(false);
    Defaults::standard().remove(sentKey);
    Defaults::standard().remove(toldKey);
}

// --- replies ----------------------------------------------------------------------

void RevealModel::watchReplies()
{
    if (m_watchTask)
        return;
    m_watchTask = std::make_shared<Stop>();
    runWatch(m_watchTask);
}

QCoro::Task<void> RevealModel::runWatch(std::shared_ptr<Stop> stop)
{
    QPointer<RevealModel> self(this);
    Clock *clock = m_clock;
    while (!stop->cancelled) {
        const SentRecord sent = sentAt();
        if (!sent.empty()) {
            auto work = [sent] {
                QSet<QString> found;
                for (const auto &[id, at] : sent) {
                    const auto replied = QuietScan::replied({id}, at);
                    if (replied && replied->contains(id))
                        found.insert(id);
                }
                return found;
            };
            const QSet<QString> answered = co_await offThread(std::move(work));
            // A reset meanwhile ended this watch: it must not bring back what reset removed.
            if (!self || stop->cancelled)
                co_return;

            QSet<QString> told;
            for (const QJsonValue &id : Defaults::standard().list(toldKey).value_or(QJsonArray()))
                told.insert(id.toString());
            for (const Card &card : std::vector<Card>(m_cards.cards())) {
                if (!answered.contains(card.id()) || card.state != CardState::sent())
                    continue;
                m_cards.setState(card.id(), CardState::wroteBack());
                if (told.contains(card.id()))
                    continue;
                told.insert(card.id());
                const QuietLead &lead = card.lead;
                const QString who = lead.name && !lead.name->isEmpty() ? *lead.name : QuietScan::pretty(lead.handle);
                Permissions::notify(text::isolated(who) + QStringLiteral(" wrote back"),
                                    QStringLiteral("Open Messages to reply."));
            }
            QJsonArray kept;
            for (const QString &id : told) {
                if (sent.contains(id))
                    kept.append(id);
            }
            Defaults::standard().setList(toldKey, kept);
        }
        co_await clock->sleep(watchPeriod, &stop->wakeup);
        if (!self)
            co_return;
    }
}
