#pragma once

#include <QString>

// Which app settings the unauthenticated local HTTP interface may read and write.
class HttpSettingsPolicy
{
public:
    // PINs, service keys, passwords, tokens: never sent out.
    static bool isSecretKey(const QString &key);
    // Secrets plus the switches that turn protection or payment off or redirect payments.
    static bool isWriteProtectedKey(const QString &key);
};
