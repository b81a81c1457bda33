#pragma once

// An application model with fakes at its seams: memory defaults, secrets and
// login item, quiet system events, notifications that are off (the session
// bus is shared with other tests, one of which plays a notification service),
// and the loopback back end answering the access check, the unlink and the sign-out.

#include "account/Session.h"
#include "app/AppModel.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "platform/SystemEvents.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QDateTime>

class ModelFakes
{
public:
    ModelFakes();
    ~ModelFakes();

    Session session(const QDateTime &now) const;
    LineInfo line() const;
    void storeSession(const QDateTime &now);
    void storeLine();
    // A Messages database with one sent text under `home`, so the checks can reach the ready screen.
    static void addMessages(const QString &home);

    // The process's own environment without a relay, a web view or a status writer.
    AppModel::Environment environment(const QString &home) const;

    TestServer server;
    MemoryDefaults defaults;
    MemorySecretStore secrets;
    MemoryLoginItem login;
    SystemEvents events;
    RecordingNotifier notifier;
};
