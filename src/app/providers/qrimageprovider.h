#pragma once

#include <QQuickImageProvider>

// "image://qrgen/<percent-encoded text>": draws a QR code per request, no state.
class QrImageProvider : public QQuickImageProvider
{
public:
    QrImageProvider();
    ~QrImageProvider() override;

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
