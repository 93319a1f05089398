#include "app/http/httpsettingspolicy.h"

#include <QStringList>

namespace {

// Splits "staff_lock_pin", "adminPin", "aws.secret-key" into lower-case words.
QStringList words(const QString &key)
{
    QString spaced;
    spaced.reserve(key.size() * 2);
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper() && i > 0 && key.at(i - 1).isLower())
            spaced += QLatin1Char(' ');
        spaced += c.isLetterOrNumber() ? c.toLower() : QChar(QLatin1Char(' '));
    }
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

bool HttpSettingsPolicy::isSecretKey(const QString &key)
{
    static const QStringList secretWords = {"pin", "pins", "password", "passwd", "pwd", "passcode",
                                            "secret", "secrets", "token", "tokens", "key", "keys", "apikey"};
    for (const QString &w : words(key)) {
        if (secretWords.contains(w))
            return true;
    }
    return false;
}

bool HttpSettingsPolicy::isWriteProtectedKey(const QString &key)
{
    static const QStringList protectedKeys = {"security_enabled", "staff_locked_tabs", "admin_pin", "staff_lock_pin",
                                              "payment_enabled", "payment_bank_id", "payment_account_no",
                                              "payment_account_name", "payment_sepay_key", "payment_va_enabled",
                                              "payment_va_account_no"};
    if (isSecretKey(key) || protectedKeys.contains(key.trimmed(), Qt::CaseInsensitive))
        return true;
    // Whole families, so that a new device or state key is covered the day it is added.
    static const QStringList devicePrefixes = {"bill_", "cash_", "shutter_button", "serial_", "machine_"};
    static const QStringList stateWords = {"version", "migrated", "migration", "hwid", "port"};
    const QString lower = key.trimmed().toLower();
    for (const QString &prefix : devicePrefixes) {
        if (lower.startsWith(prefix))
            return true;
    }
    for (const QString &w : words(key)) {
        if (stateWords.contains(w))
            return true;
    }
    return lower == QLatin1String("image_resolution_mode");
}
