#pragma once

#include "imaging/compositionreport.h"
#include "imaging/photoprocessor.h"

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QPainter;
class QThreadPool;

// Places a session's photos into a frame at print resolution. Every operation is static and keeps
// no state apart from the printer density, the resolution mode and the heavy-composition pool. The
// canvas is built at 600 dpi whatever the printer's density.
class ImageCompositor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // --- process-wide settings
    // The printer's density (300 or 600), kept for the log; the canvas does not follow it.
    static void setPrinterDpi(int dpi);
    static int printerDpi();
    static void setResolutionMode(int mode);
    static int resolutionMode();
    static QString resolutionModeLabel(int mode);
    static QThreadPool *heavyComposePool();

    static double ramMegapixelCeiling();
    static double capScaleForRam(double scale, int width, int height, const char *label);
    static QSize standardCanvasFor(const QSize &frameSize, const QString &printerName);
    static double originalPhotoScale(const QStringList &photoPaths, const QVariantList &slotList);

    // --- placement
    static QColor sampleBackgroundColor(const QImage &overlay);
    static void fillCanvasAndSlots(QPainter &painter, int canvasWidth, int canvasHeight,
                                   const QImage &overlay, const QVariantList &slotList, double scale);
    // The part of a W x H canvas where the overlay, scaled to the canvas, has any visible pixel;
    // drawOverlay() paints it only there, with the same pixels as one whole draw.
    static QRegion overlayReach(const QImage &overlay, int W, int H);
    static void drawOverlay(QPainter &painter, const QImage &overlay, int W, int H, const QRegion &reach);
    static QImage loadImageScaled(const QString &path, const QSize &slotSize, double zoom,
                                  double *loadFactor = nullptr);
    static QImage coverCrop(const QImage &photo, const QSize &target, double *cropFactor = nullptr);
    static QImage applyPhotoTransform(const QImage &photo, const QSize &target, double zoom, double tx,
                                      double ty, double *cropFactor = nullptr);

    // --- whole-frame compositions (JPEG quality 95, output folder created)
    // A photo that cannot be loaded leaves its slot blank; the composition still succeeds and the
    // optional report names the empty slots.
    static bool compose(const QStringList &photoPaths, const QString &overlayPath,
                        const QVariantList &slotList, const QString &outputPath,
                        const QVariantList &transforms = {}, const QString &printerName = {},
                        const PhotoProcessor &processor = {}, CompositionReport *report = nullptr);
    static bool composeRawFiltered(const QStringList &photoPaths, const QString &overlayPath,
                                   const QVariantList &slotList, const QString &outputPath,
                                   const QVariantList &transforms, const PhotoProcessor &processor,
                                   CompositionReport *report = nullptr);
    static bool composeRaw(const QStringList &photoPaths, const QString &overlayPath,
                           const QVariantList &slotList, const QString &outputPath,
                           const QVariantList &transforms = {}, CompositionReport *report = nullptr);

    // --- strips and cut sheets
    static QImage renderStrip(const QStringList &photoPaths, const QImage &overlay,
                              const QVariantList &slotList, const QVariantList &transforms,
                              double scale, CompositionReport *report = nullptr);
    static bool composeWithCut(const QStringList &photoPaths, const QString &overlayPath,
                               const QVariantList &slotList, const QString &outputPath,
                               const QVariantList &transforms, const QString &printerName,
                               int sheetWidth, int sheetHeight, int cutShift, int kerf,
                               CompositionReport *report = nullptr);
    static bool composeWithCutQW410(const QStringList &photoPaths, const QString &overlayPath,
                                    const QVariantList &slotList, const QString &outputPath,
                                    const QVariantList &transforms = {},
                                    CompositionReport *report = nullptr);
    static bool composeWithCutHorizontal(const QStringList &photoPaths, const QString &overlayPath,
                                         const QVariantList &slotList, const QString &outputPath,
                                         const QVariantList &transforms = {},
                                         CompositionReport *report = nullptr);
    // The sheet for a strip rendered earlier; the input is not changed. Null for a null strip.
    static QImage composeCutCanvasFromStrip(const QImage &strip, bool qw410Printer, int cutShift,
                                            int kerf);

    // --- cut-sheet layouts
    static int cutPosition(int acrossSize, int cutShift);
    static QImage buildCutCanvas(const QImage &strip, int sheetWidth, int sheetHeight,
                                 bool horizontal, int cutShift, bool kerfMode, int kerf);
    static QImage fitOrPad(const QImage &strip, const QSize &target, bool horizontal,
                           bool preserveLength);
    static QImage duplicateStripSideBySide(const QImage &strip, const QColor &background,
                                           int outerMargin, int innerMargin, int verticalMargin);
    static QImage tripleStripRotated(const QImage &strip);

    // --- print sharpening
    // factor = new size / old size of the reduction that produced the image.
    static void sharpenAfterDownscale(QImage &image, double factor);
    static double sharpenAmount(double factor);  // 0 when the image is left alone
    static void boxBlur(const QImage &source, QImage &destination, int radius);
};
