/*
 * Decides whether a field name denotes a secret by splitting it into lower-case words and checking
 * them against fixed lists, alone or as neighbouring pairs. displayValue() builds on that to
 * replace a non-empty value with the redaction marker.
 */
#include "base/secretmask.h"

#include <QStringList>

namespace {

// Splits at each character that is not a letter or digit, and before an upper-case letter that
// follows a lower-case one. For example, "sepayApiKey" gives sepay, api, key and "ACCESS_KEY"
// gives access, key, because a run of capitals stays one word.
QStringList splitWords(const QString &name)
{
    QStringList words;
    QString current;
    QChar previous;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber()) {
            if (!current.isEmpty())
                words << current.toLower();
            current.clear();
        } else {
            if (c.isUpper() && previous.isLower() && !current.isEmpty()) {
                words << current.toLower();
                current.clear();
            }
            current += c;
        }
        previous = c;
    }
    if (!current.isEmpty())
        words << current.toLower();
    return words;
}

} // namespace

namespace SecretMask {

bool isSecretName(const QString &name)
{
    static const QStringList secretWords{
        QStringLiteral("pin"),    QStringLiteral("pins"),     QStringLiteral("password"),
        QStringLiteral("passwd"), QStringLiteral("pwd"),      QStringLiteral("passcode"),
        QStringLiteral("secret"), QStringLiteral("token"),    QStringLiteral("apikey"),
        QStringLiteral("passhash"), QStringLiteral("credential"), QStringLiteral("credentials")};
    const QStringList words = splitWords(name);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (secretWords.contains(w))
            return true;
        // "key" counts as part of a compound name (sepay_key, secretKey, access_key_id);
        // a lone word "key" is too common in ordinary messages.
        if ((w == QLatin1String("key") || w == QLatin1String("keys")) && words.size() > 1)
            return true;
        // Catches the pairs "account no" and "account number", as in accountNumber or account_no.
        if (w == QLatin1String("account")
            && i + 1 < words.size()
            && (words.at(i + 1) == QLatin1String("no") || words.at(i + 1) == QLatin1String("number")))
            return true;
        // Catches names like pass_hash, where "hash" follows a word beginning with "pass".
        if (w == QLatin1String("hash") && i > 0 && words.at(i - 1).startsWith(QLatin1String("pass")))
            return true;
    }
    return false;
}

QString displayValue(const QString &name, const QString &value)
{
    if (value.isEmpty() || !isSecretName(name))
        return value;
    return QString::fromLatin1(kRedacted);
}

} // namespace SecretMask
