#pragma once

// The agent loop: carries out one goal of the user in this machine's
// applications, one step at a time, with the service choosing every step.
// Each step lists the applications the run opened, reads the window of the
// one it works in, asks the service for one action, checks it against the
// local rules, waits for the user's OK where they require it, carries it out
// and logs it. At most `maxSteps` steps; the run ends on "done", on the
// user's Stop, when a step cannot be fetched, or when the steps run out.

#include "agent/ScreenIO.h"
#include "agent/ScreenRun.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace ScreenRunner {

inline constexpr int maxSteps = 40;
inline constexpr qsizetype summaryLimit = 600;
inline constexpr qsizetype answerLimit = 500;

// Runs on the main thread and suspends in the io. Every change of the run is
// published through the io; the final run is also returned. Never fails.
QCoro::Task<ScreenRun> run(QString goal, std::shared_ptr<ScreenIO> io);

} // namespace ScreenRunner
