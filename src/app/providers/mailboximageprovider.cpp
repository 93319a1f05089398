#include "app/providers/mailboximageprovider.h"

#include <QReadLocker>
#include <QWriteLocker>

MailboxImageProvider::MailboxImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

MailboxImageProvider::~MailboxImageProvider() = default;

QImage MailboxImageProvider::requestImage(const QString &, QSize *size, const QSize &)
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

void MailboxImageProvider::setImage(const QImage &image)
{
    QWriteLocker locker(&m_lock);
    m_image = image;
}
