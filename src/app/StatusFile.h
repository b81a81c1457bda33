#pragma once

// The status file: the application's last known state, left in its data
// folder for the command-line tool to read when nothing answers on the local
// socket. Every write replaces the whole file atomically.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

class AppModel;

namespace StatusFile {

struct Permissions
{
    bool fullDiskAccess = false;
    bool messagesAutomation = false;
    bool contacts = false;
    std::optional<bool> notifications; // absent when the writer does not know
    bool operator==(const Permissions &) const = default;
};

struct Status
{
    QString version;
    bool signedIn = false;
    bool macPaired = false;
    bool sending = false;
    Permissions permissions;
    std::optional<QString> lastError;
    bool operator==(const Status &) const = default;

    QJsonObject toJson() const;
    // Every key is required but "lastError" and "notifications"; other keys are ignored.
    static std::optional<Status> fromJson(const QJsonObject &object);
};

// The application's data folder: "$XDG_DATA_HOME/Zib", or "~/.local/share/Zib"
// when that variable is unset or not an absolute path.
QString folder();

// Makes `path` (and any missing parents) a folder only its owner can enter.
// An existing folder must belong to this user; a wider mode is narrowed to 0700.
bool makePrivateFolder(const QString &path);

// "status.json" in the data folder.
std::optional<QString> appURL();

// The stamped record for a moment: the status's keys and "updatedAt" side by side, pretty, keys sorted.
std::optional<QByteArray> json(const Status &status, const QDateTime &moment);

// Stamps the status with the clock's moment and writes it atomically; false when nothing was written.
bool write(const Status &status, const std::optional<QString> &path);

// What the application reports about itself. `contacts` is whether contact names may be shown.
Status of(const AppModel &model, bool contacts);

} // namespace StatusFile
