#pragma once

// The Messages database counts `date` and `date_delivered` from
// 2001-01-01 00:00:00 UTC, in seconds on older rows and nanoseconds on newer.

#include <QDateTime>
#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace appleTime {

inline constexpr qint64 referenceUnixSeconds = 978307200; // 2001-01-01T00:00:00Z
inline constexpr qint64 secondsLimit = 10'000'000'000;    // at or below: seconds

// A stored value as a moment (UTC, millisecond precision).
inline QDateTime moment(qint64 stored)
{
    qint64 msSinceReference;
    if (stored < secondsLimit + 1) {
        // A far-off negative value saturates: multiplied as it is, it would
        // wrap around (the most negative one lands on the reference date).
        msSinceReference = std::max(stored, std::numeric_limits<qint64>::min() / 1000) * 1000;
    } else {
        msSinceReference = stored / 1'000'000;
    }
    return QDateTime::fromMSecsSinceEpoch(referenceUnixSeconds * 1000 + msSinceReference, Qt::UTC);
}

// A moment as our own queries bind it: nanoseconds since the reference date.
inline qint64 nanoseconds(const QDateTime &moment)
{
    return (moment.toMSecsSinceEpoch() - referenceUnixSeconds * 1000) * 1'000'000;
}

} // namespace appleTime
