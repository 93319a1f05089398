#pragma once

#include <QColor>
#include <QImage>
#include <QList>

// Portrait retouching on the processor: skin smoothing limited to skin-coloured
// areas, L*a*b* brighten and whiten of skin, and a whole-picture soft focus.
// Stateless; every function works in place on an ARGB32 copy of the format and
// never changes alpha. Safe on several threads at once (scratch is per thread).
class BeautyProcessor
{
public:
    static void applySkinFilter(QImage &image, float intensity, const QList<QColor> &skinColors, float sharpness);
    static void smoothSkin(QImage &image, float intensity, const QList<QColor> &skinColors, float sharpness);
    static void brightenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance);
    static void whitenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance);
    // brightenSkin then whitenSkin with the same colours and tolerance, in one pass over the image.
    static void brightenAndWhitenSkin(QImage &image, float brighten, float whiten, const QList<QColor> &skinColors,
                                      float tolerance);
    static void skinBlur(QImage &image, float intensity);

    // Three running-sum box passes (about a Gaussian); the result is in data.
    static void boxBlur(float *data, float *temp, int width, int height, int radius);
    // 0..1: how closely the pixel's hue matches one of the skin colours.
    static float skinWeight(QRgb pixel, const QList<QColor> &skinColors, float tolerance);
    static void rgbToLab(QRgb pixel, float &L, float &a, float &b);
    static QRgb labToRgb(float L, float a, float b, int alpha);
};
