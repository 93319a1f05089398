#pragma once

#include <QUrl>

namespace TrustedUrl {

// True when credentials, or settings that move money, may travel to or come from `url`: HTTPS to
// any host, or plain HTTP to this machine only (local test services).
bool carriesSecrets(const QUrl &url);

} // namespace TrustedUrl
