#pragma once

// A chat.db of conversations that went quiet, or did not, in every way the
// scan must tell apart. Shared by the scan, model and end-to-end tests.

#include "messages/AppleTime.h"
#include "support/ChatDbFixture.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

struct FixtureText
{
    qint64 secondsAgo;
    QString text;
    bool fromMe = false;
    qint64 associated = 0;    // a reaction when set
    bool asBody = false;      // stored only in attributedBody
    bool secondsDate = false; // stored in seconds, as older rows are
};

inline constexpr qint64 kDay = 86'400;

// Adds one chat with its texts, dated back from `now`.
inline void addConversation(ChatDbFixture &db, const QDateTime &now, const QString &guid, const QString &handle,
                            const QList<FixtureText> &texts, qint64 style = 45,
                            const std::optional<QString> &service = QStringLiteral("iMessage"))
{
    const qint64 chat = db.addChat({guid, handle, style, service},
                                   {db.addHandle(handle, service.value_or(QStringLiteral("iMessage")))});
    for (const FixtureText &t : texts) {
        FixtureMessage m;
        if (t.asBody)
            m.attributedBody = typedStream::attributedBody(t.text.toUtf8());
        else
            m.text = t.text;
        const QDateTime at = now.addSecs(-t.secondsAgo);
        m.date = t.secondsDate ? at.toSecsSinceEpoch() - appleTime::referenceUnixSeconds : appleTime::nanoseconds(at);
        m.fromMe = t.fromMe;
        m.associatedType = t.associated;
        m.chatId = chat;
        db.addMessage(m);
    }
}

namespace quietFixture {

// The chats the scan offers, best first.
inline const QStringList expectedIds = {
    QStringLiteral("iMessage;-;+15552010001"), // score 11: their question, 38 days, three of theirs, "house"
    QStringLiteral("SMS;-;+15552010009"),      // 10: SMS, 100 days, "listing"
    QStringLiteral("iMessage;-;+15552010002"), // 7: quiet 21 days and a second, "tour"
    QStringLiteral("iMessage;-;+15552010008"), // 5, 30 days: a later reaction does not count
    QStringLiteral("iMessage;-;+15552010011"), // 5, 44 days: the better of the person's two chats
    QStringLiteral("iMessage;-;+15552010010"), // 5, 199 days: a text only in attributedBody, "buy"
};

inline const QString longLine = QStringLiteral("Let's talk soon ") + QString(700, u'x');

inline void build(ChatDbFixture &db, const QDateTime &now)
{
    db.exec(QStringLiteral("BEGIN")); // one write to disk, not one per row
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010001"), QStringLiteral("+15552010001"),
                    {{40 * kDay, QStringLiteral("Hi, is the house on Elm still open?")},
                     {39 * kDay, QStringLiteral("Yes! Want to come by?"), true},
                     {38 * kDay + 60, QStringLiteral("We loved the kitchen")},
                     {38 * kDay, QStringLiteral("Maybe. What are they asking for it?")}});
    // Quiet exactly 21 days and a second: offered. Exactly 21 days: still active, and
    // it blocks the person's other chat. 20 days: active.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010002"), QStringLiteral("+15552010002"),
                    {{22 * kDay, QStringLiteral("Thanks for the tour today")},
                     {21 * kDay + 60, QStringLiteral("Glad you liked it"), true},
                     {21 * kDay + 1, QStringLiteral("We will think it over")}});
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010003"), QStringLiteral("+15552010003"),
                    {{22 * kDay, QStringLiteral("Thanks for the tour today")},
                     {21 * kDay + 60, QStringLiteral("Glad you liked it"), true},
                     {21 * kDay, QStringLiteral("We will think it over")}});
    addConversation(db, now, QStringLiteral("SMS;-;+15552010003"), QStringLiteral("(555) 201-0003"),
                    {{52 * kDay, QStringLiteral("Can we talk about the price?")},
                     {51 * kDay, QStringLiteral("Of course"), true},
                     {50 * kDay, QStringLiteral("Great, call me tomorrow?")}},
                    45, QStringLiteral("SMS"));
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010004"), QStringLiteral("+15552010004"),
                    {{22 * kDay, QStringLiteral("Thanks for the tour today")},
                     {21 * kDay, QStringLiteral("Glad you liked it"), true},
                     {20 * kDay, QStringLiteral("We will think it over")}});
    // A person quiet here but active in another chat.
    addConversation(db, now, QStringLiteral("SMS;-;+15552010005"), QStringLiteral("+15552010005"),
                    {{62 * kDay, QStringLiteral("Is the condo still for sale?")},
                     {61 * kDay, QStringLiteral("It is"), true},
                     {60 * kDay, QStringLiteral("Could I see it this week?")}},
                    45, QStringLiteral("SMS"));
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010005"), QStringLiteral("+15552010005"),
                    {{3 * kDay, QStringLiteral("Saw it, loved it, thanks again")},
                     {2 * kDay, QStringLiteral("Anytime"), true},
                     {2 * kDay - 60, QStringLiteral("Talk soon about next steps")}});
    // A group chat.
    addConversation(db, now, QStringLiteral("iMessage;+;chat5552010006123"), QStringLiteral("chat5552010006123"),
                    {{42 * kDay, QStringLiteral("Who is bringing the listing sheets?")},
                     {41 * kDay, QStringLiteral("I will"), true},
                     {40 * kDay, QStringLiteral("Perfect, see everyone there?")}},
                    43);
    // An automated sender: one text anywhere, in any case, is enough.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010007"), QStringLiteral("+15552010007"),
                    {{45 * kDay, QStringLiteral("Your ORDER has shipped, see the link")},
                     {44 * kDay, QStringLiteral("thanks"), true},
                     {43 * kDay, QStringLiteral("Anything else we can help with?")}});
    // Quiet for 30 days; their reaction 3 days ago is not a text.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010008"), QStringLiteral("+15552010008"),
                    {{32 * kDay, QStringLiteral("Are you free for coffee")},
                     {31 * kDay, QStringLiteral("Sure"), true},
                     {30 * kDay, QStringLiteral("great, see you then!")},
                     {3 * kDay, QStringLiteral("Loved \u201CSure\u201D"), false, 2000}});
    addConversation(db, now, QStringLiteral("SMS;-;+15552010009"), QStringLiteral("+15552010009"),
                    {{102 * kDay, QStringLiteral("Hello from the open house")},
                     {101 * kDay, QStringLiteral("Thanks for coming"), true},
                     {100 * kDay, QStringLiteral("Could you send the listing?")}},
                    45, QStringLiteral("SMS"));
    // Their first text only in attributedBody; an attachment alone is no text.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010010"), QStringLiteral("+15552010010"),
                    {{201 * kDay, QStringLiteral("I want to buy a bigger place"), false, 0, true},
                     {200 * kDay, longLine, true},
                     {199 * kDay - 60, QStringLiteral("\uFFFC")},
                     {199 * kDay, QStringLiteral("ok, will do!")}});
    // One person, two quiet chats: only the better-ranked one stays.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010011"), QStringLiteral("+15552010011"),
                    {{45 * kDay, QStringLiteral("Thanks for the info")},
                     {44 * kDay + 60, QStringLiteral("Anytime"), true},
                     {44 * kDay, QStringLiteral("Talk later then")}});
    addConversation(db, now, QStringLiteral("SMS;-;+15552010011"), QStringLiteral("+15552010011"),
                    {{47 * kDay, QStringLiteral("hello there friend")},
                     {46 * kDay + 60, QStringLiteral("are you around")},
                     {46 * kDay, QStringLiteral("yes"), true}},
                    45, QStringLiteral("SMS"));
    // Dates stored in seconds lie below every bound.
    addConversation(db, now, QStringLiteral("iMessage;-;+15552010012"), QStringLiteral("+15552010012"),
                    {{42 * kDay, QStringLiteral("Hello, saw your sign"), false, 0, false, true},
                     {41 * kDay, QStringLiteral("Hi!"), true, 0, false, true},
                     {40 * kDay, QStringLiteral("Is it still on the market?"), false, 0, false, true}});
    db.exec(QStringLiteral("COMMIT"));
}

} // namespace quietFixture
