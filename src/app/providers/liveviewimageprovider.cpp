/*
 * Serves the newest live-view frame under a read-write lock: setImage replaces it under the write
 * lock, and requestImage returns it under the read lock, or returns a 1 x 1 placeholder before the
 * first frame.
 */
#include "app/providers/liveviewimageprovider.h"

#include <QReadLocker>
#include <QWriteLocker>

LiveViewImageProvider::LiveViewImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

LiveViewImageProvider::~LiveViewImageProvider() = default;

QImage LiveViewImageProvider::requestImage(const QString &, QSize *size, const QSize &)
{
    QReadLocker locker(&m_lock);
    if (m_image.isNull()) {
        if (size)
            *size = QSize(1, 1);
        return QImage(1, 1, QImage::Format_ARGB32);
    }
    if (size)
        *size = m_image.size();
    return m_image;
}

void LiveViewImageProvider::setImage(const QImage &image)
{
    QWriteLocker locker(&m_lock);
    m_image = image;
}
