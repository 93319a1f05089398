#include "app/providers/qrimageprovider.h"

#include <QUrl>
#include <QtDebug>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

QrImageProvider::QrImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QrImageProvider::~QrImageProvider() = default;

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(id.toUtf8()));
    int target = 512;
    if (requestedSize.width() > 0)
        target = requestedSize.width();
    else if (requestedSize.height() > 0)
        target = requestedSize.height();

    QImage result;
    if (text.isEmpty()) {
        result = QImage(1, 1, QImage::Format_ARGB32);
    } else {
        try {
            const QByteArray utf8 = text.toUtf8();
            // The text encoder stops at a NUL byte; such a text goes in as raw bytes so that
            // nothing after it is lost.
            const qrcodegen::QrCode qr = utf8.contains('\0')
                ? qrcodegen::QrCode::encodeBinary(std::vector<std::uint8_t>(utf8.begin(), utf8.end()),
                                                  qrcodegen::QrCode::Ecc::MEDIUM)
                : qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
            const int n = qr.getSize();
            target = std::max(target, n);
            QImage symbol(n, n, QImage::Format_RGB32);
            symbol.fill(Qt::white);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    if (qr.getModule(x, y))
                        symbol.setPixel(x, y, qRgb(0, 0, 0));
                }
            }
            const int scale = std::max(1, target / n);
            result = symbol.scaled(n * scale, n * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        } catch (const std::exception &e) {
            qWarning("[QrImageProvider] encode failed: %s", e.what());
            result = QImage(1, 1, QImage::Format_ARGB32);
        }
    }
    if (size)
        *size = result.size();
    return result;
}
