#pragma once

// Self-update: the model the interface reads, the scheduled and asked-for
// checks of the service's update feed, and the install of an offered version.
// Lives on the main thread for the life of the process.

#include "base/Clock.h"
#include "base/Outside.h"

#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The update feed's record.
class UpdateInfo
{
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString sha256 MEMBER sha256 CONSTANT)
    Q_PROPERTY(QVariant notarized READ notarizedValue CONSTANT)
public:
    // Each text whole through the outside gate, or the answer is unreadable:
    // a version is a few dotted numbers, never a title-wide wall of them.
    static constexpr outside::Field versionField{32, 1};
    static constexpr outside::Field urlField{2048, 1};
    static constexpr outside::Field sha256Field{64, 1};

    QString version;              // dotted numbers
    QString url;                  // of the update image
    QString sha256;               // of the update image, hexadecimal in any letter case
    std::optional<bool> isSigned; // "signed" in the feed; carried, never read
    std::optional<bool> notarized;

    QVariant notarizedValue() const { return notarized ? QVariant(*notarized) : QVariant(); }
    bool operator==(const UpdateInfo &) const = default;

    // The feed's answer: an object with "version", "url" and "sha256" as texts,
    // and "signed" and "notarized" as booleans, absent or null. Anything else
    // makes the whole answer unreadable; other keys are ignored.
    static std::optional<UpdateInfo> fromJson(const QByteArray &body);
};

// What the updater is doing.
class UpdaterState
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString failure MEMBER failure CONSTANT)
public:
    enum class Kind { failed, idle, checking, downloading, installing };
    Q_ENUM(Kind)

    Kind kind = Kind::idle;
    QString failure; // failed only: the sentence the user sees

    static UpdaterState of(Kind kind) { return {kind, {}}; }
    static UpdaterState failedWith(QString sentence) { return {Kind::failed, std::move(sentence)}; }
    bool is(Kind k) const { return kind == k; }
    bool busy() const { return kind == Kind::checking || kind == Kind::downloading || kind == Kind::installing; }

    // Only a failure's own sentence counts.
    bool operator==(const UpdaterState &other) const
    {
        return kind == other.kind && (kind != Kind::failed || failure == other.failure);
    }
};

class Updater : public QObject
{
    Q_OBJECT
    friend struct UpdaterTesting; // the view tests set published fields directly
    friend struct SnapshotSetters; // so do the snapshot pictures
    Q_PROPERTY(QVariant available READ availableValue NOTIFY availableChanged)
    Q_PROPERTY(UpdaterState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString note READ noteText NOTIFY noteChanged)

public:
    using State = UpdaterState;

    // What the updater reaches outside itself; the process's own by default.
    struct Environment
    {
        QString bundlePath; // the running bundle, or the executable outside any bundle
        QString home;
        QString version; // the running version
        // Starts the reopen command and quits; false when the command did not start.
        std::function<bool(const QString &bundlePath)> relaunch;
        // The largest update image taken: several times an application's size,
        // and a bound on what a download may write to the temporary folder.
        qint64 downloadLimit = qint64(1) << 30;

        static Environment process();
    };

    explicit Updater(Environment environment = Environment::process(), QObject *parent = nullptr);
    // Cuts short the scheduled checks' waits, so that they end with it.
    ~Updater() override;

    const std::optional<UpdateInfo> &available() const { return m_available; }
    QVariant availableValue() const { return m_available ? QVariant::fromValue(*m_available) : QVariant(); }
    const State &state() const { return m_state; }
    const std::optional<QString> &note() const { return m_note; }
    QString noteText() const { return m_note.value_or(QString()); }
    // The views hide the note.
    void hideNote() { setNote(std::nullopt); }

    // The first check 10 s from now, then one every 6 hours. Call once.
    void start();
    // Asks the feed for a newer version. `asked` when a person asked: only then
    // does a result without an update, or a failure, leave a note.
    QCoro::Task<void> check(bool asked);
    // Downloads, verifies and installs the available version, then reopens the application.
    QCoro::Task<void> install();

Q_SIGNALS:
    void availableChanged();
    void stateChanged();
    void noteChanged();

private:
    void setAvailable(std::optional<UpdateInfo> info);
    void setState(State state);
    void setNote(std::optional<QString> note);

    Environment m_env;
    std::optional<UpdateInfo> m_available;
    State m_state;
    std::optional<QString> m_note;
    bool m_started = false;
    Wakeup m_leaving; // woken on destruction
};
