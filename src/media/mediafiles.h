#pragma once

#include <QImage>
#include <QString>

// File rules shared by the session media classes: where results go, how they are named, and
// writing them so that a reader never sees half a file.
namespace MediaFiles {

// "file:///" URL of a local path with forward slashes; empty for an empty path.
QString toUrl(const QString &localPath);
// A local path from a local path or a "file:" URL (percent escapes decoded, native separators).
QString toLocal(const QString &pathOrUrl);

// Beside the source: folder + "/" + complete base name + tag + "." + suffix (or `noSuffix`).
QString besidePath(const QString &sourcePath, const QString &tag, const QString &noSuffix = QStringLiteral("jpg"));
// "yyyyMMdd_HHmmss_zzz" of now.
QString stamp();

// Writes the image to a temporary file in the target folder and renames it over `path`.
// `format` empty: chosen by the suffix (JPEG when the suffix names no known format).
bool saveImageAtomic(const QImage &image, const QString &path, const char *format, int quality);
// The same for bytes.
bool saveBytesAtomic(const QByteArray &bytes, const QString &path);

// The program's private temporary folder (created once with mode 0700; a folder of that name
// that is a link, not ours or open to others is refused). Empty when none can be had.
QString privateTempDir();

// A session id or name as one safe file-name part: every character outside A-Z a-z 0-9 _ . -
// becomes "_", and names made only of dots become underscores, so the result never leaves its folder.
QString safeNamePart(const QString &name);

// Reads an image upright (EXIF orientation applied).
QImage readUpright(const QString &localPath);

} // namespace MediaFiles
