#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QReadWriteLock>

// A one-image mailbox: a producer replaces the image, readers take an implicitly shared copy.
// Reads and writes cost one lock each, whatever the image size; nothing is scaled or converted.
class MailboxImageProvider : public QQuickImageProvider
{
public:
    MailboxImageProvider();
    ~MailboxImageProvider() override;

    // The current image, or a 1 x 1 placeholder before the first write; id and size are ignored.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    void setImage(const QImage &image);

private:
    QImage m_image;
    QReadWriteLock m_lock;
};
