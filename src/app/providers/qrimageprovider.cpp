/*
 * Turns the percent-encoded request id back into text and draws it as a QR code for each request.
 */
#include "app/providers/qrimageprovider.h"

#include "media/qrmaker.h"

#include <QUrl>

QrImageProvider::QrImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QrImageProvider::~QrImageProvider() = default;

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(id.toUtf8()));
    // Side in pixels: the requested width, else the requested height, else 512; for example, a 0 x
    // 300 request draws at 300.
    int target = 512;
    if (requestedSize.width() > 0)
        target = requestedSize.width();
    else if (requestedSize.height() > 0)
        target = requestedSize.height();

    QImage result = text.isEmpty() ? QImage() : QrMaker::renderSymbol(text, target);
    // Empty text or a failed render gives a 1 x 1 placeholder.
    if (result.isNull())
        result = QImage(1, 1, QImage::Format_ARGB32);
    if (size)
        *size = result.size();
    return result;
}
