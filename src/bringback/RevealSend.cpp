// The send of the picked cards, after a ten-second countdown the user can
// undo, line by line through the send script; and the sent record it writes.

#include "bringback/RevealModel.h"

#include "base/Tasks.h"
#include "messages/ScriptTexts.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr int countdownStart = 10;
constexpr auto countdownStep = 1s;
constexpr double lineTimeoutSeconds = 45;

const QString needsMessages =
    QStringLiteral("Zib needs your OK to use Messages. Allow it in This Mac, then send again.");
const QString restFailed =
    QStringLiteral("The first part went. Messages had trouble with the rest, so check Messages before sending more.");
const QString chatNotFound = QStringLiteral("Not sent: Messages couldn't find this chat.");
const QString messagesTrouble = QStringLiteral("Messages had trouble. Check Messages before sending again.");
const QString sentNote = QStringLiteral("Sent from your number. Zib tells you the moment someone writes back.");
const QString nothingSent = QStringLiteral("Nothing was sent.");
const QString unsendable =
    QStringLiteral("Not sent: this text holds a character Messages can't send.");

QString failureText(qsizetype position, const QString &error)
{
    if (position > 0)
        return restFailed;
    if (error.contains(QLatin1String(ScriptTexts::beforeSendMarker)) &&
        !error.contains(QLatin1String(ScriptTexts::afterSendMarker)))
        return chatNotFound;
    return messagesTrouble;
}

} // namespace

void RevealModel::recordSent(const QString &id)
{
    SentRecord record = sentAt();
    record[id] = m_clock->now();
    QJsonObject stored;
    for (const auto &[lead, at] : record)
        stored.insert(lead, double(at.toMSecsSinceEpoch()) / 1000.0);
    Defaults::standard().setDictionary(sentKey, stored);
}

// --- sending ----------------------------------------------------------------------

void RevealModel::send()
{
    if (picked().empty() || m_sendTask)
        return;
    setCountdown(countdownStart);
    const quint64 run = ++m_sendRun;
    auto stop = std::make_shared<Stop>();
    setSendTask(stop);
    runSend(run, stop);
}

void RevealModel::undo()
{
    if (!m_countdown)
        return;
    if (m_sendTask)
        m_sendTask->cancel();
    setSendTask(nullptr);
    ++m_sendRun;
    setCountdown(std::nullopt);
    setNote(nothingSent);
}

QCoro::Task<void> RevealModel::runSend(quint64 run, std::shared_ptr<Stop> stop)
{
    QPointer<RevealModel> self(this);
    Clock *clock = m_clock;
    const auto finish = [&] {
        if (run == m_sendRun)
            setSendTask(nullptr);
    };

    setCountdown(countdownStart);
    for (int step = 1; step <= countdownStart; ++step) {
        co_await clock->sleep(countdownStep, &stop->wakeup);
        if (!self)
            co_return;
        if (stop->cancelled) {
            if (run == m_sendRun)
                setCountdown(std::nullopt);
            finish();
            co_return;
        }
        setCountdown(step < countdownStart ? std::optional(countdownStart - step) : std::nullopt);
    }

    const std::vector<Card> list = picked();
    const auto probe = co_await offThread(m_env.probe);
    if (!self)
        co_return;
    if (stop->cancelled) {
        finish();
        co_return;
    }
    if (probe.state.kind != AutomationState::Kind::allowed) {
        setNote(needsMessages);
        finish();
        co_return;
    }

    bool stopped = false;
    for (const Card &card : list) {
        if (stop->cancelled)
            break;
        const QString id = card.id();
        // Each line goes as an argument of the script: a draft that cannot
        // go whole goes not at all.
        if (!sendableDraft(card.draft)) {
            set({id}, CardState::failed(unsendable));
            continue;
        }
        set({id}, CardState::sending());
        const QStringList lines = draftTexts(card.draft);
        const QStringList fixed{id, card.lead.handle, QuietScan::service(id, card.lead.chatService)};
        bool failed = false;
        for (qsizetype position = 0; position < lines.size(); ++position) {
            const CardState partial = position > 0 ? CardState::sent() : CardState::ready();
            if (stop->cancelled) {
                set({id}, partial);
                stopped = true;
                break;
            }
            auto work = [send = m_env.sendLine, args = QStringList{lines[position]} + fixed] {
                return send(args, lineTimeoutSeconds);
            };
            const Script::Result result = co_await offThread(std::move(work));
            if (!self)
                co_return;
            if (!result.ok) {
                const QString why = failureText(position, result.error);
                if (stop->cancelled) {
                    set({id}, partial);
                    stopped = true;
                } else {
                    set({id}, CardState::failed(why));
                }
                failed = true;
                break;
            }
        }
        if (stopped)
            break;
        if (failed)
            continue;
        set({id}, CardState::sent());
        if (stop->cancelled)
            break; // sent, but a stopped send records nothing
        recordSent(id);
    }

    const auto &cards = m_cards.cards();
    if (std::any_of(cards.begin(), cards.end(), [](const Card &c) { return c.state == CardState::sent(); }))
        setNote(sentNote);
    watchReplies();
    finish();
}
