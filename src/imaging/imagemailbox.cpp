/*
 * Guards one shared image with a read-write lock: writers replace it whole, readers get a copy.
 */
#include "imaging/imagemailbox.h"

#include <QReadLocker>
#include <QWriteLocker>

ImageMailbox::ImageMailbox() = default;
ImageMailbox::~ImageMailbox() = default;

void ImageMailbox::setImage(const QImage &image)
{
    QWriteLocker locker(&m_lock);
    m_image = image;
}

QImage ImageMailbox::image() const
{
    QReadLocker locker(&m_lock);
    // Copied before the lock is released, so a concurrent write cannot interleave with the copy.
    return m_image;
}
