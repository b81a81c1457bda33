#include "account/Service.h"

#include "account/Config.h"

namespace Service {

http::Request request(const QByteArray &method, const QString &path, std::chrono::milliseconds timeout,
                      const QString &bearer)
{
    http::Request req;
    req.method = method;
    req.url = http::join(Config::siteURL(), path);
    req.timeout = timeout;
    if (!bearer.isEmpty())
        req.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    return req;
}

} // namespace Service
