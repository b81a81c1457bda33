#pragma once

// Desktop entries, the files through which the desktop learns what to run for
// an application and which links it opens: "<data>/applications/<id>.desktop",
// with the default handler of each kind of link kept in "<config>/mimeapps.list".

#include <QByteArray>
#include <QString>

#include <optional>

namespace DesktopEntry {

// A program path as one argument of an Exec line: quoted, so that blanks and the
// characters the Exec rules reserve stay part of the path.
QString execArgument(const QString &argument);

// A text as the value of a string key: one line, with the format's escapes.
QString value(const QString &text);

struct Handler
{
    QString name;    // shown by the desktop
    QString program; // started with the link as its one argument
    QString icon;    // an icon name of the desktop's theme
    QString scheme;  // the links it opens, without the colon
};

// The entry of an application that opens links of its scheme.
QString handlerText(const Handler &handler);

// The bytes of a mimeapps.list with `desktopId` as the default application for
// `mimeType`, every other line kept byte for byte.
QByteArray withDefault(const QByteArray &mimeapps, const QString &mimeType, const QString &desktopId);

struct Folders
{
    QString data;   // XDG data home
    QString config; // XDG config home
};
// The user's folders, from the XDG variables or their defaults under the home folder.
Folders userFolders();

// Makes the desktop start the handler for links of its scheme: writes its entry
// "<id>.desktop" and its icon (the SVG file at `iconSource`, installed under the
// handler's icon name), and records the entry as the default handler in
// mimeapps.list; refreshes the desktop's cache of handlers when its tool is
// installed. Each file is replaced in one step, and only when it would change.
// Answers what went wrong, or nothing. Blocks on the file system.
std::optional<QString> claimLinks(const Handler &handler, const QString &id, const QString &iconSource,
                                  const Folders &folders = userFolders());

} // namespace DesktopEntry
