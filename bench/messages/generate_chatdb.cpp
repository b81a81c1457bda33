// Writes the benchmark's chat.db: generate_chatdb <path> [messages] [chats]

#include "ChatDbGenerator.h"

#include <QElapsedTimer>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path> [messages] [chats]\n", argv[0]);
        return 2;
    }
    ChatDbShape shape;
    if (argc > 2)
        shape.messages = std::atoi(argv[2]);
    if (argc > 3)
        shape.chats = std::atoi(argv[3]);
    QElapsedTimer timer;
    timer.start();
    try {
        generateChatDb(QString::fromLocal8Bit(argv[1]), shape);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d messages in %d chats written in %.1f s\n", shape.messages, shape.chats, timer.elapsed() / 1000.0);
    return 0;
}
