/*
 * Reads the format from the bytes themselves and refuses any format not in the list. It then
 * refuses an image whose header size is above maxPixels before decoding it. An image whose header
 * size cannot be read, or whose full decode fails, is Broken. Only Ok carries a suffix, with
 * "jpeg" written as "jpg".
 */
#include "imaging/imagebytescheck.h"

#include <QBuffer>
#include <QImageReader>

ImageBytesCheck::Result ImageBytesCheck::check(const QByteArray &bytes, const QList<QByteArray> &formats, qint64 maxPixels)
{
    Result result;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!formats.contains(format)) {
        result.outcome = Outcome::NotAnAllowedFormat;
        return result;
    }
    result.size = reader.size();
    if (result.size.isValid() && qint64(result.size.width()) * result.size.height() > maxPixels) {
        result.outcome = Outcome::TooManyPixels;
        return result;
    }
    if (!result.size.isValid() || reader.read().isNull()) {
        result.outcome = Outcome::Broken;
        result.error = reader.errorString();
        return result;
    }
    result.outcome = Outcome::Ok;
    result.suffix = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    return result;
}
