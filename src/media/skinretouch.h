#pragma once

#include <QColor>
#include <QImage>
#include <QList>

#include <functional>

// The skin operations the media steps call, handed in by start-up from the beauty processor of
// the filter library. Unset operations leave the image as it is.
struct SkinRetouch
{
    std::function<void(QImage &, float intensity)> skinBlur;
    std::function<void(QImage &, float intensity, const QList<QColor> &skin, float sharpness)> applySkinFilter;
    std::function<void(QImage &, float amount, const QList<QColor> &skin, float tolerance)> brightenSkin;
    std::function<void(QImage &, float amount, const QList<QColor> &skin, float tolerance)> whitenSkin;
};
