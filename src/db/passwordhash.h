#pragma once

#include <QByteArray>
#include <QString>

// Password and PIN digests.
//
// Secrets that are only made and checked on this machine (user PINs) are stored as a
// salted PBKDF2-HMAC-SHA256 digest: "pbkdf2-sha256$<iterations>$<salt>$<key>", salt and
// key in base64. Secrets whose digest the cloud dashboard sends (staff passwords) keep
// its form, the unsalted SHA-256 as 64 hexadecimal characters. verify() accepts both, so
// rows written by older versions keep working and can be upgraded at the next sign-in.
class PasswordHash
{
public:
    static constexpr int kIterations = 120000;

    // A new salted digest of the secret's UTF-8 bytes.
    static QString makeLocal(const QString &secret);

    // SHA-256 of the secret's UTF-8 bytes as 64 hexadecimal characters.
    static QString sha256Hex(const QString &secret, bool upperCase = false);

    // True when the stored digest is the salted form of makeLocal().
    static bool isLocalForm(const QString &stored);

    // Checks the secret against a stored digest of either form, in constant time over the
    // digest bytes. legacy (when given) tells whether the stored form is the unsalted one.
    static bool verify(const QString &secret, const QString &stored, bool *legacy = nullptr);

    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
};
