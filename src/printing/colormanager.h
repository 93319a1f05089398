#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <lcms2.h>

// Converts print images from sRGB into the printer's ICC profile with one cached transform.
// One instance per process. The GUI thread loads profiles and sets the options; print threads
// convert. A conversion never fails a print: on trouble the image comes back unconverted.
class ColorManager
{
public:
    // Profiles above this size are refused instead of being read whole.
    static constexpr qint64 MaxProfileBytes = 50LL * 1024 * 1024;

    static ColorManager &instance();

    bool loadProfile(const QString &path, QString *error = nullptr);
    QString probeProfile(const QString &path, QString *error = nullptr) const;
    void unload();
    void setIntent(int intent);
    void setBlackPointCompensation(bool enabled);
    QString profileDescription() const;
    QString profilePath() const;
    QImage applyIccTransform(const QImage &image, QString *error = nullptr);
    // The same conversion written over `image` when it is 32-bit RGB or ARGB (no second image
    // is made); other formats are replaced by the converted copy. On failure `image` is left
    // as it was and `error` says why.
    void applyIccTransformInPlace(QImage &image, QString *error = nullptr);

    ColorManager(const ColorManager &) = delete;
    ColorManager &operator=(const ColorManager &) = delete;

private:
    ColorManager();
    ~ColorManager();

    // Opens and checks the file; on success the caller owns the handle.
    static cmsHPROFILE openPrinterProfile(const QString &path, QString *error);
    static cmsHPROFILE openProfileFile(const QString &path, QString *error);
    static QString readDescription(cmsHPROFILE profile);
    // One cached transform per pixel layout: packed RGB for 24-bit images, and the 32-bit layout
    // in memory (B, G, R, then alpha, which the transform leaves alone) so print images are
    // converted where they lie. Both are made with the same profiles, intent and flags.
    struct CachedTransform
    {
        cmsHTRANSFORM handle = nullptr;
        bool dirty = true;
    };
    bool ensureTransform(CachedTransform &cached, cmsUInt32Number format);
    // Frees the transforms and the profile; the caller holds m_lock.
    void releaseHandles();
    void markDirty();
    static void lcmsErrorHandler(cmsContext context, cmsUInt32Number code, const char *text);

    mutable QMutex m_lock;
    cmsHPROFILE m_profile = nullptr;
    CachedTransform m_rgb24;
    CachedTransform m_rgb32;
    QString m_profilePath;
    QString m_description;
    int m_intent = 0;
    bool m_blackPointCompensation = true;
};
