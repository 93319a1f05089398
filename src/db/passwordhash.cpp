#include "db/passwordhash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Bounds a stored iteration count so that a tampered row cannot stall the GUI thread.
constexpr int kMaxIterations = 2000000;

QByteArray derive(const QString &secret, const QByteArray &salt, int iterations, int keyBytes)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret.toUtf8(), salt,
                                              iterations, quint64(keyBytes));
}

bool isHex64(const QString &s)
{
    if (s.size() != 64)
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace

QString PasswordHash::makeLocal(const QString &secret)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          kSaltBytes / int(sizeof(quint32)));
    const QByteArray key = derive(secret, salt, kIterations, kKeyBytes);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

QString PasswordHash::sha256Hex(const QString &secret, bool upperCase)
{
    const QByteArray hex = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
    return upperCase ? QString::fromLatin1(hex).toUpper() : QString::fromLatin1(hex);
}

bool PasswordHash::isLocalForm(const QString &stored)
{
    return stored.startsWith(kScheme + QLatin1Char('$'));
}

bool PasswordHash::verify(const QString &secret, const QString &stored, bool *legacy)
{
    if (legacy)
        *legacy = false;
    if (isLocalForm(stored)) {
        const QStringList parts = stored.split(QLatin1Char('$'));
        if (parts.size() != 4)
            return false;
        bool ok = false;
        const int iterations = parts.at(1).toInt(&ok);
        if (!ok || iterations < 1 || iterations > kMaxIterations)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
        const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
        if (salt.isEmpty() || expected.isEmpty() || expected.size() > 64)
            return false;
        return constantTimeEquals(derive(secret, salt, iterations, int(expected.size())), expected);
    }
    if (!isHex64(stored))
        return false;
    if (legacy)
        *legacy = true;
    // Users store upper-case hex and staff lower-case; compare the digest bytes.
    const QByteArray actual = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
    return constantTimeEquals(actual, QByteArray::fromHex(stored.toLatin1()));
}

bool PasswordHash::constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
