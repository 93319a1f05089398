#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

// Paper-size choice, photo-slot detection and frame processing. Holds no state: every member may run
// on any thread at the same time, also on one instance.
class LayoutAnalyzer : public QObject
{
    Q_OBJECT
public:
    explicit LayoutAnalyzer(QObject *parent = nullptr);

    // Printer family whose paper table differs ("QW410", "QW-410" or just "410", any case).
    static bool isQw410Printer(const QString &printerName);

    // Paper canvas for a frame of this size; "600dpi" selects the 600 dpi column, anything else 300.
    QSize detectPaperSize(const QSize &frameSize, const QString &dpi, const QString &printerName) const;
    QSize standardCanvasSize(const QString &orientation, const QString &dpi) const;
    static QString orientationOf(const QSize &size);

    // A pixel is transparent when its alpha is 9 or less.
    static bool isTransparentPixel(unsigned int argb) { return argb <= 0x09FFFFFFu; }
    bool hasTransparency(const QImage &image) const;
    // Bounding boxes of the 4-connected transparent areas that pass the size, area, fill and aspect
    // tests, in discovery order (the caller sorts them into reading order).
    QList<QRect> detectSlots(const QImage &image) const;
    bool isExcludedRegion(const QRect &slot, const QList<QRectF> &areas, const QSize &imageSize) const;
    QList<QRectF> readExcludedSlots(const QString &jsonPath) const;

    // Normalises the frame at pngPath to its paper canvas, keeps its first original under
    // .originals, detects its slots and writes the sidecar at jsonPath. True when the sidecar
    // was written. Nothing on disk changes unless the whole run succeeds.
    bool processLayout(const QString &pngPath, const QString &jsonPath, const QString &dpi,
                       const QString &printerName, QString *errorText = nullptr,
                       QString *warningText = nullptr, const QList<QRect> &newExclusions = {},
                       bool fromHolePunch = false) const;

    QImage resizeLayout(const QImage &image, const QSize &size) const;

    // The canvas a frame of this size is normalised to: the paper canvas (at "600dpi" except for
    // the QW410 family), doubled in resolution mode 1, the frame's own size up to 100 MP in mode 2.
    QSize frameTargetSize(const QSize &imageSize, const QString &dpi, const QString &printerName,
                          int resolutionMode) const;
};
