#pragma once

#include <QString>
#include <QStringView>

// Masks secrets in one log line in a single pass (no backtracking, so a hostile value of any
// length costs time in proportion to its length):
// - name/value pairs whose name names a secret: `admin_pin = 1234`, `"token": "..."`,
//   Qt container dumps `("admin_pin", "1234")` and `("pin", QVariant(QString, "1234"))`;
// - `password ...: value`, as people write it in messages;
// - `Authorization:` and `Proxy-Authorization:` headers, to the end of the line;
// - long-term storage access-key ids (AKIA...).
// Lines longer than MaxLineChars are cut after masking, with the number of characters left out.
namespace LogMask {

inline constexpr qsizetype MaxLineChars = 8192;

QString maskSecrets(QStringView text);
QString capLength(const QString &text, qsizetype maxChars = MaxLineChars);

} // namespace LogMask
