#pragma once

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>

// One picture from a webcam as a source hands it on: whether it holds a picture, its size, what
// the binding says about its pixels, and the conversion to a QImage, run only when toImage() is
// called, so a frame that is dropped never pays for it. Copies share the picture. Holds no Qt
// Multimedia type: the layers above link without it.
class WebcamFrame
{
public:
    // An empty frame, as a device sends while it settles.
    WebcamFrame() = default;
    // pixelFormat and handleType: the binding's own numbers (QVideoFrameFormat::PixelFormat and
    // QVideoFrame::HandleType for Qt Multimedia; 0 and 0 for a frame that is a QImage).
    WebcamFrame(QSize size, QString format, std::function<QImage()> convert, int pixelFormat = 0, int handleType = 0)
        : m_size(size)
        , m_format(std::move(format))
        , m_convert(std::move(convert))
        , m_pixelFormat(pixelFormat)
        , m_handleType(handleType)
    {
    }

    // A frame that already is a QImage (simulated sources).
    static WebcamFrame fromImage(const QImage &image)
    {
        if (image.isNull())
            return {};
        return WebcamFrame(image.size(), QStringLiteral("QImage"), [image] { return image; });
    }

    bool isValid() const { return bool(m_convert); }
    QSize size() const { return m_size; }
    // Pixel format (and where the pixels live) in the binding's words, for diagnostics.
    QString format() const { return m_format; }
    int pixelFormat() const { return m_pixelFormat; }
    int handleType() const { return m_handleType; }
    // The picture; a null image for an empty frame or a failed conversion.
    QImage toImage() const { return m_convert ? m_convert() : QImage(); }

private:
    QSize m_size;
    QString m_format;
    std::function<QImage()> m_convert;
    int m_pixelFormat = 0;
    int m_handleType = 0;
};

Q_DECLARE_METATYPE(WebcamFrame)
