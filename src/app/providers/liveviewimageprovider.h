#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QReadWriteLock>

// "image://live/...": one-image mailbox filled by the camera front's decode
// thread and webcam view, read by the QML and by currentFrameJpeg().
class LiveViewImageProvider : public QQuickImageProvider
{
public:
    LiveViewImageProvider();
    ~LiveViewImageProvider() override;

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    void setImage(const QImage &image);

private:
    QImage m_image;
    QReadWriteLock m_lock;
};
