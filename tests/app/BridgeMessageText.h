#pragma once

// Bridge messages named in a failing comparison.

#include "app/Bridge.h"

#include <QTest>

namespace QTest {
template<>
inline char *toString(const BridgeMessage &message)
{
    return qstrdup(qPrintable(message.describe()));
}
} // namespace QTest
