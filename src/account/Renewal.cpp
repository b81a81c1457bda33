#include "account/Renewal.h"

namespace renewal {

ZibError signInRanOut()
{
    return ZibError(QStringLiteral("Your sign in ran out. Sign in again."), 401);
}

ZibError renewedToSameToken()
{
    return ZibError(QStringLiteral("Zib couldn't reach your account just now. Check your connection and try again."),
                    0);
}

} // namespace renewal
