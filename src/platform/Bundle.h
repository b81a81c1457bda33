#pragma once

// Application bundles as this system lays them out.
//
// A bundle is a folder whose name ends in ".app":
//
//     Zib.app/
//       Contents/
//         Info.json         the information file
//         MacOS/zib         the program
//         MacOS/zib-app.so  the application's half, loaded by the program from beside itself
//         MacOS/zib-web.so  the web engine's half, loaded by the application when first needed
//
// The information file is one JSON object. The keys read here:
//   "CFBundleIdentifier"          text: the application's identifier
//   "CFBundleShortVersionString"  text: the version the user sees, dotted numbers
// Other keys are allowed and ignored. A bundle without the file, or with a file
// that is not a JSON object, is still a bundle: it has no identifier and no version.

#include <QJsonValue>
#include <QString>

#include <optional>

namespace Bundle {

inline constexpr auto infoFile = "Contents/Info.json";
inline constexpr auto program = "Contents/MacOS/zib";
inline constexpr auto module = "Contents/MacOS/zib-app.so";
inline constexpr auto webModule = "Contents/MacOS/zib-web.so";
inline constexpr auto identifierKey = "CFBundleIdentifier";
inline constexpr auto versionKey = "CFBundleShortVersionString";

struct Info
{
    std::optional<QString> identifier; // absent when missing or not a text
    QJsonValue version;                // the entry as written; Undefined when missing
    // The version when it is a text.
    std::optional<QString> versionText() const;
};

// The information of the bundle at `path`, or nothing when no folder is there.
std::optional<Info> read(const QString &path);

} // namespace Bundle
