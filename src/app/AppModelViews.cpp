#include "app/AppModel.h"

// The views never wait for the model: each starts the operation and returns;
// progress and failure come back through the published fields.

void AppModel::startSignOut()
{
    signOut();
}

void AppModel::startSignIn(const QString &email, const QString &password)
{
    signIn(email, password);
}

void AppModel::startConnectLine(const QString &handle)
{
    connectLine(handle);
}

void AppModel::clearMessages(bool error, bool notice)
{
    if (error)
        setError(std::nullopt);
    if (notice)
        setNotice(std::nullopt);
}

// The menu's and the settings page's update actions.

void AppModel::checkForUpdates()
{
    m_updater->check(true);
}

void AppModel::installUpdate()
{
    m_updater->install();
}
