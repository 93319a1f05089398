#pragma once

#include <QString>

// Which app settings the unauthenticated local HTTP interface may read and write.
class HttpSettingsPolicy
{
public:
    // PINs, service keys, passwords, tokens: never sent out.
    static bool isSecretKey(const QString &key);
    // Secrets, the switches that turn protection or payment off or redirect payments, the keys
    // that choose a device (cash reader, shutter button), the machine's identity, and the
    // program's own state (version markers, one-time migration flags, the resolution mode).
    static bool isWriteProtectedKey(const QString &key);

    // Largest value a scripting client may store in one setting.
    static constexpr int MaxValueBytes = 64 * 1024;
};
