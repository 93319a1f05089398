#pragma once

#include <QByteArray>
#include <QString>

// Writes that survive a kill at any moment (a file is either absent or whole, through a temporary
// name and a rename) and, with `sync`, a power cut (data and folder entry flushed to the disk).
namespace DurableFile {

// Writes `bytes` to `path` whole or not at all.
bool write(const QString &path, const QByteArray &bytes, bool sync);
// Copies `from` to `to` whole or not at all, replacing `to`.
bool copy(const QString &from, const QString &to, bool sync);
// Flushes a written file's data, or a folder's entries (new, renamed and removed names).
bool syncFile(const QString &path);
bool syncDirectory(const QString &path);

} // namespace DurableFile
