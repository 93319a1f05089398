/*
 * Hands the mailbox's current image to the QML, with a 1 x 1 placeholder while the mailbox is
 * still empty; the request's id and requested size play no part.
 */
#include "app/providers/mailboximageprovider.h"

MailboxImageProvider::MailboxImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

MailboxImageProvider::~MailboxImageProvider() = default;

QImage MailboxImageProvider::requestImage(const QString &, QSize *size, const QSize &)
{
    const QImage current = image();
    if (current.isNull()) {
        if (size)
            *size = QSize(1, 1);
        return QImage(1, 1, QImage::Format_ARGB32);
    }
    if (size)
        *size = current.size();
    return current;
}
