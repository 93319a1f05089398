#pragma once

#include <QImage>
#include <QString>

// The images this process wrote last, kept decoded. A session's media is a chain in which every
// step reads the file the step before it wrote (collage, QR overlay, date-time stamp, print; strip,
// cut sheet): each would otherwise decode tens of megapixels that were in memory a moment ago. A
// kept image is handed out only while its file is still the one that was written (same inode,
// size and modification time), so a file changed or replaced by anyone else is read from disk.
// The images held are bounded in bytes (the same pixels kept under two names count once) and in
// age. Thread-safe.
namespace RecentImages {

// After `image` was written to `path`. A null image or a missing file forgets the path.
void remember(const QString &path, const QImage &image);
// The kept image of `path`, null when there is none or the file changed since.
QImage recall(const QString &path);
// As recall(), but the entry is removed, and so is any other name the same pixels are kept under,
// so a caller that paints on the image does not pay for a copy of pixels still shared with the
// cache.
QImage take(const QString &path);
// recall(), else the file decoded upright (EXIF orientation applied).
QImage read(const QString &path);
void forget(const QString &path);
void clear();

// Bytes the cache may hold: a quarter of the free memory, at most 1 GiB (0: keep nothing).
qint64 budgetBytes();
// Bytes of pixels held now.
qint64 heldBytes();
// Tests: a fixed budget instead (negative restores the default).
void setBudgetForTesting(qint64 bytes);

} // namespace RecentImages
