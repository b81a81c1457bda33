#pragma once

#include "base/Outside.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user, as the hosted back end's token replies describe it.
struct Session
{
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    QString userId;
    QString email; // empty when the back end gives none, or one no address could be

    // The e-mail is shown: it passes the outside gate whole, as a cut
    // address would be someone else's (the longest address there is, 320).
    static constexpr outside::Field emailField{320, 1};

    bool operator==(const Session &) const = default;

    // Stored form: the field names as keys, "expiresAt" in seconds since 2001-01-01 UTC.
    QJsonObject toJson() const;
    // Needs all five keys with the right kinds; unknown keys are ignored.
    static std::optional<Session> fromJson(const QJsonObject &object);
};

// Seconds since 2001-01-01 00:00:00 UTC, the reference moment of stored dates.
// Moments made from seconds are clamped to a few hundred thousand years either
// way, so an absurd number from outside gives a far moment, never an overflow.
double secondsSinceReferenceDate(const QDateTime &t);
QDateTime fromSecondsSinceReferenceDate(double seconds);
QDateTime fromSecondsSince1970(double seconds);
