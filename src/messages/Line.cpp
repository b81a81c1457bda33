#include "messages/Line.h"

namespace Line {

std::optional<QString> handleFromAccount(const QString &account)
{
    QString value = account.trimmed();
    // Drop a one-letter service prefix and its colon.
    if (value.size() >= 3 && value.at(1) == u':')
        value = value.mid(2);
    if (value.contains(u'@'))
        return value;
    qsizetype digits = 0;
    for (QChar c : value) {
        if (c.isNumber())
            ++digits;
    }
    if (digits >= 8)
        return value;
    return std::nullopt;
}

} // namespace Line
