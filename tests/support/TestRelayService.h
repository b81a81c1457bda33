#pragma once

// A small scripted relay service on top of TestServer: a queue of sends handed
// out under leases that expire, claims, reports that settle them, ingest that
// records events and the inbound cursor, and a heartbeat that tells how many
// sends are ready. Faults can be scripted per call. Time is the given clock's.

#include "base/Clock.h"
#include "support/TestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <vector>

class TestRelayService : public QObject
{
    Q_OBJECT
public:
    enum class Call { heartbeat, claim, report, ingest };

    // One scripted failure of one call. With `applied` the service does what
    // the call asks and only the reply goes wrong (a reply lost on the way back).
    struct Fault
    {
        enum class Kind { status, timeout, drop, unreadable };
        Kind kind = Kind::status;
        int status = 500;
        bool applied = false;

        static Fault http(int status, bool applied = false) { return {Kind::status, status, applied}; }
        static Fault timeout(bool applied = false) { return {Kind::timeout, 0, applied}; }
        static Fault drop(bool applied = false) { return {Kind::drop, 0, applied}; }
        static Fault unreadable(bool applied = false) { return {Kind::unreadable, 200, applied}; } // 200, body not JSON
    };

    // A send as the service keeps it.
    struct Send
    {
        QString outboxId; // "out-<n>" when left empty
        QString chatGuid;
        bool isGroup = false;
        std::optional<QString> recipient;
        QString service = QStringLiteral("iMessage");
        QStringList parts;
        // What the claim reply says of the lease's end: the real expiry unless
        // a text is given here, or nothing at all with omitLeaseExpiry.
        std::optional<QString> leaseExpiresAtText;
        bool omitLeaseExpiry = false;

        // Kept by the service.
        QString state = QStringLiteral("queued"); // "queued", "leased", or the reported state
        QString leaseToken;
        QDateTime leaseExpiresAt;
        int claims = 0;
        QStringList providerIds;
        std::optional<QString> error;
        std::optional<QString> reportedChatGuid;
        QSet<QString> delivered; // provider ids with a receipt
    };

    TestRelayService(TestServer &server, Clock &clock, QString token = QStringLiteral("line-token"),
                     QObject *parent = nullptr);

    QString enqueue(Send send); // returns its outbox id
    const std::vector<Send> &sends() const { return m_sends; }
    const Send *find(const QString &outboxId) const;

    // Faults used one per request to that call, in order, before it is answered normally.
    void fail(Call call, QList<Fault> faults);
    // An ingest holding an event with one of these guids is refused with 400.
    void rejectEvents(const QSet<QString> &guids) { m_rejected = guids; }
    // Every later call is answered 401 (the line was retired).
    void retireLine() { m_token.clear(); }
    // The line was linked again: every later call must bear this token.
    void relink(QString token) { m_token = std::move(token); }

    void setChannelStatus(std::optional<QString> status) { m_channelStatus = std::move(status); }
    void setInboundCursor(std::optional<QString> cursor) { m_cursor = std::move(cursor); }
    const std::optional<QString> &inboundCursor() const { return m_cursor; }
    void setLeaseLength(int seconds) { m_leaseSeconds = seconds; }
    // A report that comes after its lease ended is refused with 409 "lease lost".
    void setRefuseLateReports(bool on) { m_refuseLate = on; }
    // Overrides the heartbeat's ready count (nothing: count the sends).
    void setReadyOverride(std::optional<int> ready) { m_readyOverride = ready; }

    int ready() const; // queued sends, and leased ones whose lease ran out

    // Bodies of the calls the service took (faulted calls that were not applied are left out).
    const QList<QJsonObject> &heartbeats() const { return m_heartbeats; }
    const QList<QJsonObject> &claims() const { return m_claims; }
    const QList<QJsonObject> &reports() const { return m_reports; }
    const QList<QJsonObject> &ingests() const { return m_ingests; }
    QJsonArray events() const; // every event taken, in order

    static QString path(Call call);

private:
    ScriptedReply answer(Call call, const RecordedRequest &request);
    QJsonObject heartbeat(const QJsonObject &body);
    ScriptedReply claim(const QJsonObject &body);
    ScriptedReply report(const QJsonObject &body);
    ScriptedReply ingest(const QJsonObject &body);
    void expireLeases();
    static QString moment(const QDateTime &t);

    TestServer &m_server;
    Clock &m_clock;
    QString m_token;
    std::vector<Send> m_sends;
    std::map<Call, std::deque<Fault>> m_faults;
    QSet<QString> m_rejected;
    std::optional<QString> m_channelStatus = QStringLiteral("active");
    std::optional<QString> m_cursor;
    std::optional<int> m_readyOverride;
    int m_leaseSeconds = 120;
    bool m_refuseLate = false;
    int m_nextOutbox = 1;
    int m_nextLease = 1;
    QList<QJsonObject> m_heartbeats, m_claims, m_reports, m_ingests;
};
