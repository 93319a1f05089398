#include "app/http/httpaccesspolicy.h"

#include <QUrl>

bool HttpAccessPolicy::isLoopbackHost(const QString &host)
{
    QString name = host.trimmed().toLower();
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString port = name.mid(colon + 1);
        bool ok = false;
        const uint number = port.toUInt(&ok, 10);
        if (port.isEmpty() || !ok || number > 65535 || port.startsWith(QLatin1Char('+')))
            return false;
        name = name.left(colon);
    }
    return name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost");
}

bool HttpAccessPolicy::isLoopbackOrigin(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (!url.userInfo().isEmpty() || !(url.path().isEmpty()) || url.hasQuery() || url.hasFragment())
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}
