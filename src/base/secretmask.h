#pragma once

#include <QString>

// Names whose values must never reach a log: anything that names a pin, a password, a secret,
// a token or a key, and the bank account numbers.
namespace SecretMask {

inline constexpr char kRedacted[] = "[REDACTED]";

// True when `name` (a setting key, a JSON member, a field name) names a secret. Names are split
// into words at "_", "-", ".", "/", blanks and lower-to-upper case changes.
bool isSecretName(const QString &name);

// `value` itself, or "[REDACTED]" when `name` is secret and the value is not empty.
QString displayValue(const QString &name, const QString &value);

} // namespace SecretMask
