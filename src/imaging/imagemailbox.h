#pragma once

#include <QImage>
#include <QReadWriteLock>

// A one-image mailbox: a producer replaces the image, readers take an implicitly shared copy.
// Reads and writes cost one lock each, whatever the image size; nothing is scaled or converted.
// Lives below the QML layer so the camera front and the event manager can publish into it
// without knowing about image providers.
class ImageMailbox
{
public:
    ImageMailbox();
    virtual ~ImageMailbox();

    ImageMailbox(const ImageMailbox &) = delete;
    ImageMailbox &operator=(const ImageMailbox &) = delete;

    void setImage(const QImage &image);
    // The current image; null before the first write or after a null write.
    QImage image() const;

private:
    QImage m_image;
    mutable QReadWriteLock m_lock;
};
