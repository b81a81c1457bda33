#pragma once

// Watching programs from outside on a display of their own: whether the screen
// shows a drawn window, and a program started in its own home and process group.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace Watch {

constexpr qint64 startDeadlineMs = 30'000;

// The private desktop of scripts/with-desktop.sh, else the one this runs on;
// false when there is none.
bool useDesktop();

// The screen holds a drawn window: a line of anti-aliased text holds far more
// colours than the empty desktop's one or two.
bool drawn(const QImage &image);
QImage screenNow();
inline bool screenDrawn()
{
    return drawn(screenNow());
}

// A home of its own: every folder a program may cache in lies inside it.
QProcessEnvironment environmentIn(const QString &home);

bool waitUntil(const std::function<bool()> &condition, qint64 deadlineMs);

// Starts `process` in a process group of its own, so its helpers (the web
// engine's) end with it; `home` is made first. Its output is the caller's to route.
bool start(QProcess &process, const QString &home);
// Ends the process and its group, then waits for the screen to be empty again.
void end(QProcess &process);

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

} // namespace Watch
