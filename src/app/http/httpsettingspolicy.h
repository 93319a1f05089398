#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which app settings the unauthenticated local HTTP interface may read and write. It is an
// allow-list: a key is matched exactly (no trimming, case folding or decoding), so a look-alike
// of a listed key is simply not listed. Everything else — money, payment and device settings,
// secrets, the program's own state, image and video paths, addresses — stays out of reach, and
// an unknown key is never created.
class HttpSettingsPolicy
{
public:
    enum class Access { None, Read, ReadWrite };

    static Access accessFor(const QString &key);
    static bool mayRead(const QString &key) { return accessFor(key) != Access::None; }
    static bool mayWrite(const QString &key) { return accessFor(key) == Access::ReadWrite; }
    // Empty when `value` may be stored under the writable `key`; otherwise why not (Vietnamese,
    // for the client).
    static QString checkValue(const QString &key, const QString &value);

    // A write request's body as a client sends it: a JSON object in UTF-8 with a "value" that
    // suits the key (a text; for a flag also a JSON boolean, for a number also a JSON whole
    // number). `stored` gets the text to store, in one form per value: numbers in plain decimal
    // without leading zeros, flags as "true" or "false". The result is the status to answer:
    // 200, or 400 / 413 with `problem` set.
    static int checkWrite(const QString &key, const QByteArray &body, QString *stored, QString *problem);

    static QStringList writableKeys();
    // Readable but not writable.
    static QStringList readOnlyKeys();

    // Largest value a scripting client may store in one setting.
    static constexpr int MaxValueBytes = 64 * 1024;
};
