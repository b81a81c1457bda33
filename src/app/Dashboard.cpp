#include "app/Dashboard.h"

DashboardModel::DashboardModel(QObject *parent)
    : QObject(parent)
{}

void DashboardModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void DashboardModel::go(const QString &path)
{
    pending = path;
}

void DashboardModel::pushReadiness(bool force)
{
    Q_EMIT readinessOffered(force);
}

void DashboardModel::blank()
{
    setState(State::signingIn());
    pending.reset();
}
