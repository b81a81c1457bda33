#include "bringback/ContactNames.h"

#include "bringback/QuietScan.h"
#include "platform/ContactStore.h"

namespace ContactNames {

bool granted()
{
    return ContactStore::standard().authorization() == ContactStore::Authorization::Authorized;
}

Map names()
{
    Map map;
    if (!granted())
        return map;
    for (const ContactCard &card : ContactStore::standard().contacts()) {
        QStringList parts;
        for (const QString &part : {card.givenName, card.familyName}) {
            if (!part.isEmpty())
                parts << part;
        }
        const QString name = parts.join(u' ');
        if (name.isEmpty() || name.size() > nameLimit)
            continue;
        for (const QStringList &handles : {card.phoneNumbers, card.emailAddresses}) {
            for (const QString &handle : handles) {
                // A value without digits or "@" keys nothing: no lead has the empty key.
                const QString key = handleKey(handle);
                if (!key.isEmpty())
                    map.insert(key, name);
            }
        }
    }
    return map;
}

QCoro::Task<bool> ask()
{
    try {
        co_return co_await ContactStore::standard().requestAccess();
    } catch (...) {
        co_return false;
    }
}

} // namespace ContactNames
