#pragma once

#include <QString>

// What an event's name may hold, for every way a name comes in (the console, the HTTP interface,
// a rename). The name is kept whole; its folder is made from it and cut to fit the file system
// (AppPaths::sanitizeEventFolderName), so only text that cannot be kept or shown as typed is
// refused.
namespace EventNameRule {

// The longest name kept, in UTF-16 units as the console counts them.
constexpr int kMaxLength = 100;

// Why `name` cannot be an event's name (a Vietnamese sentence for the screen and the HTTP
// answer); empty when it can. Blank names are the caller's to refuse with their own text.
QString problem(const QString &name);

// No half of a surrogate pair on its own: such text has no UTF-8 form, so the database and the
// file system would each keep a different text for it.
bool isWellFormed(const QString &text);

} // namespace EventNameRule
