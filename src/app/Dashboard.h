#pragma once

// The signed-in web dashboard: its state, the path waiting for the sign-in
// handoff, and the readiness record offered to the page.

#include "account/Renewal.h"
#include "app/Readiness.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class DashboardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
public:
    enum class StateKind { signingIn, ready, failed };
    Q_ENUM(StateKind)

    struct State
    {
        StateKind kind = StateKind::signingIn;
        QString message; // failed only
        bool operator==(const State &) const = default;
        static State signingIn() { return {}; }
        static State ready() { return {StateKind::ready, {}}; }
        static State failed(QString message) { return {StateKind::failed, std::move(message)}; }
    };

    explicit DashboardModel(QObject *parent = nullptr);

    const State &state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    QString failure() const { return m_state.message; }
    void setState(State state);

    std::optional<QString> pending;

    SessionProvider session = [] { return noSession(); };
    SessionProvider renew = [] { return noSession(); };
    std::function<std::optional<Readiness>()> readiness = [] { return std::nullopt; };

    // Shows a dashboard path now, or once the sign-in handoff has finished.
    void go(const QString &path);
    // Offers the current readiness record to the page.
    void pushReadiness(bool force);
    // Sign-out's reset: back to signing in, nothing pending, a blank page.
    void blank();

Q_SIGNALS:
    void stateChanged();
    void readinessOffered(bool force);

private:
    static QCoro::Task<std::optional<Session>> noSession() { co_return std::nullopt; }
    State m_state;
};
