#pragma once

// Writes a realistic Messages database with the full schema for benchmarks.

#include <QString>

struct ChatDbShape
{
    int messages = 1'000'000;
    int chats = 20'000;
    int years = 5;
    quint64 seed = 20250131;
};

// Creates `path` (replacing any file). Throws std::runtime_error on failure.
void generateChatDb(const QString &path, const ChatDbShape &shape = {});

// The last message's date (Apple-time nanoseconds) of a database this wrote.
qint64 generatedEndNanoseconds();

// The database a benchmark runs on: the path given as --chatdb=<path> (taken
// out of the arguments), else /tmp/zib-bench-chat.db; generated when missing.
QString benchmarkChatDb(int &argc, char **argv);
