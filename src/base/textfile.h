#pragma once

#include <QString>

namespace TextFile {
// Writes UTF-8 text through a temporary file and a rename, so a reader never sees half a file.
bool write(const QString &path, const QString &content, QString *error = nullptr);
}
