/*
 * Accepts HTTPS to any host and plain HTTP only to loopback names. An invalid URL, or one without
 * a host, is refused.
 */
#include "base/trustedurl.h"

namespace TrustedUrl {

bool carriesSecrets(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host().toLower();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

} // namespace TrustedUrl
