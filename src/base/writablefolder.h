#pragma once

#include <QString>

// Whether a new file can be made in a folder at this moment: a read-only mount, a folder the
// program may not write to, or one that cannot be made answers no. Asked before a camera fires,
// so that a photo is never taken that could not be stored.
namespace WritableFolder {

// Makes the folder when it is missing, then creates and removes a small file in it.
bool check(const QString &folder);

} // namespace WritableFolder
