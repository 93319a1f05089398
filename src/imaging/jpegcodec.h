#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// JPEG work through libjpeg-turbo's TurboJPEG API, without a child process: lossless transforms
// of camera files, decodes that scale in the DCT, and encodes that split a large image into bands
// encoded on several threads and joined with restart markers (the same coefficients as one pass).
// Every function is safe to call from any thread; none keeps state between calls.
namespace JpegCodec {

// The EXIF orientation (1..8) of a JPEG file's bytes; 1 when there is none or it is damaged.
int exifOrientation(const QByteArray &jpeg);
// Rewrites the EXIF orientation in place; false when the file carries no orientation tag.
bool setExifOrientation(QByteArray &jpeg, int orientation);

// Size as stored (before any EXIF orientation); invalid when the bytes are not a readable JPEG.
QSize storedSize(const QByteArray &jpeg);

enum class Transform { None, HFlip, VFlip, Transpose, Transverse, Rot90, Rot180, Rot270 };
// What turns a photo stored with `orientation` into its upright picture, and into that picture
// mirrored left-right; each as one step.
Transform upright(int orientation);
Transform uprightMirror(int orientation);
// The same step on decoded pixels.
QImage transformed(const QImage &image, Transform op);
// Lossless transform of a whole JPEG; metadata segments are kept. Refuses (empty result) when
// the image's edges are not whole MCUs in the direction the transform moves them, rather than
// trimming or leaving a band of untransformed blocks.
QByteArray transform(const QByteArray &jpeg, Transform op, QString *error = nullptr);

// Decoded at the smallest DCT scale that is at least `atLeast` in both directions (stored
// orientation); an invalid `atLeast` decodes at full size. `halvingsOnly` limits the scales to 1,
// 1/2, 1/4 and 1/8, which act as box filters, so a smooth reduction of what they leave gives what
// a smooth reduction of the whole picture gives. Format_RGB32; null on failure.
QImage decode(const QByteArray &jpeg, QSize atLeast = QSize(), bool halvingsOnly = false);

// Encoded at `quality` with 4:2:0 chroma. `image` must be 32-bit (RGB32, ARGB32 or
// ARGB32_Premultiplied; alpha is ignored as Qt's JPEG writer does, premultiplied pixels are
// unpremultiplied first); other formats are converted. Large images are encoded in bands on idle
// threads of the global pool. Empty on failure.
QByteArray encode(const QImage &image, int quality);

// encode() written through a temporary file renamed over `path` (QSaveFile: flushed to the disk
// first), so a reader never sees half a file and a power cut leaves the old file or the new one.
bool save(const QImage &image, const QString &path, int quality);

// The bands an encode of `height` rows splits into; exposed for tests.
int bandCount(int width, int height);

} // namespace JpegCodec
