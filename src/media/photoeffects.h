#pragma once

#include "media/skinretouch.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Effects on session photos and strips: colour and brightness sampling, a brightness change,
// skin smoothing and the beauty preview, and mirroring captured photos in place. GUI thread;
// the background members answer by signal.
class PhotoEffects : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void setSkinRetouch(const SkinRetouch &retouch) { m_retouch = retouch; }

    static QString sampleImageColor(const QString &imagePath, float relX, float relY);
    static double sampleRegionBrightness(const QString &imagePath, double xNorm, double yNorm, double wNorm,
                                         double hNorm);
    static QString getBeautyTestStorageDir();
    static QString applyBrightnessToStrip(const QString &stripPath, float brightness);
    QString applyBeautyToStrip(const QString &stripPath, float intensity) const;
    void applyBeautyToStripAsync(const QString &stripPath, float intensity);
    void applyBeautyPreviewAsync(const QString &imagePath, float intensity, const QStringList &skinColors,
                                 float brighten, float whiten, float sharpness);
    void flipPhotosAsync(const QStringList &filePaths);

    // [0, 1]; NaN and values not above 0 give 0.
    static float clamp01(float v);

signals:
    void beautyStripReady(const QString &outPath);
    void beautyPreviewReady(const QString &resultPath);
    void photosFlipped(bool ok);

private:
    SkinRetouch m_retouch;
};
