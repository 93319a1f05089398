#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QReadWriteLock>

// "image://holepunch/...": the current hole-punch preview, written by the
// event manager on the GUI thread.
class HolePunchImageProvider : public QQuickImageProvider
{
public:
    HolePunchImageProvider();
    ~HolePunchImageProvider() override;

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    void setImage(const QImage &image);

private:
    QImage m_image;
    QReadWriteLock m_lock;
};
