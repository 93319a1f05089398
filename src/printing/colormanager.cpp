/*
 * Converts print images from sRGB into a loaded printer ICC profile with Little CMS. A profile
 * file is read whole into memory within a size limit, checked to be an RGB printer profile, and
 * swapped in under m_lock. Changing the profile, intent or black-point option marks both cached
 * transforms dirty; ensureTransform rebuilds the one a conversion needs when that conversion runs.
 * Each conversion holds m_lock from start to end, so a load or option change waits for it, while
 * the rows themselves are split into bands across pool threads.
 */
#include "printing/colormanager.h"

#include "imaging/parallelbands.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <new>
#include <numeric>
#include <vector>

namespace {
// A printer profile's device class, 'prtr'; Little CMS names it cmsSigOutputClass.
constexpr cmsProfileClassSignature cmsSigPrinterClass = cmsSigOutputClass;

QString cannotOpenText(const QString &path)
{
    return QStringLiteral("Không mở được tệp màu:\n%1").arg(path);
}

// Runs `rows(first, last)` over [0, height) in bands on the calling thread and idle threads of the
// global pool. A transform only reads its tables, so bands may share it.
template<typename Rows>
void inBands(int height, qint64 pixels, Rows rows)
{
    // Images under 1,000,000 pixels run as one band on the calling thread. Example: 1200x1800 is
    // 2,160,000 pixels; with 8 ideal threads that gives min(1800, 16) = 16 bands. Capping at the
    // height keeps every band at least one row.
    const int bands = pixels < 1'000'000 ? 1 : std::min(height, std::max(1, QThread::idealThreadCount()) * 2);
    if (bands <= 1) {
        rows(0, height);
        return;
    }
    // Band b covers rows [height*b/bands, height*(b+1)/bands), computed in 64 bits. Example:
    // height 1800 with 16 bands gives band 3 the rows 337 to 449.
    ParallelBands::run(bands, [&](int b) { rows(int(qint64(height) * b / bands), int(qint64(height) * (b + 1) / bands)); });
}
}

ColorManager &ColorManager::instance()
{
    // Built on first use; a function-local static is initialised once even when several threads
    // call this at the same time.
    static ColorManager manager;
    return manager;
}

ColorManager::ColorManager()
{
    // Little CMS reports its errors through this handler, which only logs them.
    cmsSetLogErrorHandler(&ColorManager::lcmsErrorHandler);
}

ColorManager::~ColorManager()
{
    QMutexLocker lock(&m_lock);
    releaseHandles();
}

void ColorManager::releaseHandles()
{
    // Both transforms are freed and marked dirty, so the next conversion rebuilds against whatever
    // profile is current.
    for (CachedTransform *t : {&m_rgb24, &m_rgb32}) {
        if (t->handle)
            cmsDeleteTransform(t->handle);
        t->handle = nullptr;
        t->dirty = true;
    }
    if (m_profile)
        cmsCloseProfile(m_profile);
    m_profile = nullptr;
}

void ColorManager::markDirty()
{
    m_rgb24.dirty = true;
    m_rgb32.dirty = true;
}

void ColorManager::lcmsErrorHandler(cmsContext, cmsUInt32Number code, const char *text)
{
    qWarning().noquote() << "[ColorManager] lcms2 lỗi" << code << ":" << QString::fromUtf8(text ? text : "");
}

cmsHPROFILE ColorManager::openProfileFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = cannotOpenText(path);
        return nullptr;
    }
    // A profile is a few hundred kilobytes; refuse anything huge rather than read it whole.
    if (file.size() > MaxProfileBytes) {
        if (error)
            *error = QStringLiteral("Tệp màu quá lớn (trên %1 MB), không phải profile ICC hợp lệ.")
                         .arg(MaxProfileBytes / (1024 * 1024));
        return nullptr;
    }
    QByteArray content;
    try {
        // One byte more than the limit is asked for, so a file that grew after the size check is
        // still caught below; a failed allocation leaves the content empty, which the 128-byte
        // check then refuses.
        content = file.read(MaxProfileBytes + 1);
    } catch (const std::bad_alloc &) {
        content.clear();
    }
    file.close();
    if (content.size() > MaxProfileBytes) {
        if (error)
            *error = QStringLiteral("Tệp màu quá lớn (trên %1 MB), không phải profile ICC hợp lệ.")
                         .arg(MaxProfileBytes / (1024 * 1024));
        return nullptr;
    }
    // 128 bytes is the size of an ICC profile header, so anything shorter cannot be a profile.
    if (content.size() < 128) {
        if (error)
            *error = QStringLiteral("Tệp màu hỏng hoặc quá nhỏ.");
        return nullptr;
    }
    cmsHPROFILE profile = cmsOpenProfileFromMem(content.constData(), cmsUInt32Number(content.size()));
    if (!profile) {
        if (error)
            *error = QStringLiteral("Tệp không phải profile ICC hợp lệ.");
        return nullptr;
    }
    return profile;
}

cmsHPROFILE ColorManager::openPrinterProfile(const QString &path, QString *error)
{
    cmsHPROFILE profile = openProfileFile(path, error);
    if (!profile)
        return nullptr;
    // The class is checked first, so an RGB display profile gets the printer text.
    if (cmsGetDeviceClass(profile) != cmsSigPrinterClass) {
        cmsCloseProfile(profile);
        if (error)
            *error = QStringLiteral("Đây không phải profile của máy in.\nHãy chọn tệp ICC do nhà sản xuất máy in cung cấp, hoặc tệp đo từ máy đo màu.");
        return nullptr;
    }
    if (cmsGetColorSpace(profile) != cmsSigRgbData) {
        cmsCloseProfile(profile);
        if (error)
            *error = QStringLiteral("Profile này không dùng hệ màu RGB nên máy in nhiệt không dùng được.");
        return nullptr;
    }
    return profile;
}

QString ColorManager::readDescription(cmsHPROFILE profile)
{
    char buffer[256] = {};
    // Reads the English description into a zeroed buffer of at most 255 characters, so it stays
    // terminated; a profile without a description gives an empty string.
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", buffer, 255);
    if (n == 0)
        return {};
    return QString::fromLatin1(buffer).trimmed();
}

bool ColorManager::loadProfile(const QString &path, QString *error)
{
    // Reading and checking stay outside the lock so a running conversion does not delay them.
    cmsHPROFILE profile = openPrinterProfile(path, error);
    if (!profile)
        return false;
    const QString description = readDescription(profile);

    // Only the swap runs under the lock; the previous profile and its transforms are freed before
    // the new profile is stored.
    QMutexLocker lock(&m_lock);
    releaseHandles();
    m_profile = profile;
    m_profilePath = path;
    m_description = description;
    markDirty();
    qInfo().noquote() << "[ColorManager] Đã nạp profile máy in:" << description << "-" << path;
    return true;
}

// Checks a file without touching the loaded profile and closes the handle before returning. An
// empty result means failure or a profile without a description; only `error` tells these apart.
QString ColorManager::probeProfile(const QString &path, QString *error) const
{
    cmsHPROFILE profile = openPrinterProfile(path, error);
    if (!profile)
        return {};
    const QString description = readDescription(profile);
    cmsCloseProfile(profile);
    return description;
}

// With no profile, conversions return images unchanged until the next loadProfile.
void ColorManager::unload()
{
    QMutexLocker lock(&m_lock);
    releaseHandles();
    m_profilePath.clear();
    m_description.clear();
    markDirty();
}

void ColorManager::setIntent(int intent)
{
    QMutexLocker lock(&m_lock);
    // An unchanged value keeps the cached transforms instead of forcing a rebuild.
    if (intent != m_intent) {
        m_intent = intent;
        markDirty();
    }
}

void ColorManager::setBlackPointCompensation(bool enabled)
{
    QMutexLocker lock(&m_lock);
    if (enabled != m_blackPointCompensation) {
        m_blackPointCompensation = enabled;
        markDirty();
    }
}

QString ColorManager::profileDescription() const
{
    QMutexLocker lock(&m_lock);
    return m_description;
}

QString ColorManager::profilePath() const
{
    QMutexLocker lock(&m_lock);
    return m_profilePath;
}

bool ColorManager::ensureTransform(CachedTransform &cached, cmsUInt32Number format)
{
    // Called with m_lock held. A failed build leaves the handle null and the entry dirty, so the
    // next conversion tries again.
    if (cached.handle && !cached.dirty)
        return true;
    if (cached.handle) {
        cmsDeleteTransform(cached.handle);
        cached.handle = nullptr;
    }
    if (!m_profile)
        return false;
    // The sRGB source profile is made for each build and closed once the transform exists.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) {
        qWarning() << "[ColorManager] Không dựng được profile sRGB nguồn";
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The high-resolution flag makes Little CMS precalculate a larger table, trading build time
    // (logged below) for accuracy per pixel.
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC;
    if (m_blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    cached.handle = cmsCreateTransform(srgb, format, m_profile, format, cmsUInt32Number(m_intent), flags);
    cmsCloseProfile(srgb);
    if (!cached.handle) {
        qWarning() << "[ColorManager] Không dựng được transform màu";
        return false;
    }
    cached.dirty = false;
    qInfo().nospace() << "[ColorManager] Dựng transform xong trong " << timer.elapsed() << " ms (intent="
                      << m_intent << ", BPC=" << (m_blackPointCompensation ? "true" : "false") << ")";
    return true;
}

QImage ColorManager::applyIccTransform(const QImage &image, QString *error)
{
    // Shares the input until the conversion writes (32-bit images detach on the first line).
    QImage result = image;
    applyIccTransformInPlace(result, error);
    return result;
}

void ColorManager::applyIccTransformInPlace(QImage &image, QString *error)
{
    // Empty images return without taking the lock.
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return;

    QMutexLocker lock(&m_lock);
    if (!m_profile)
        return;
    const QImage::Format format = image.format();
    // Only RGB32 and ARGB32 take the in-place path; every other format, premultiplied ARGB
    // included, goes through the copy path.
    const bool rgb32 = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    // In memory a 32-bit pixel is B, G, R, A on this (little-endian) machine.
    CachedTransform &cached = rgb32 ? m_rgb32 : m_rgb24;
    if (!ensureTransform(cached, rgb32 ? TYPE_BGRA_8 : TYPE_RGB_8)) {
        if (error)
            *error = QStringLiteral("Không dựng được bảng chuyển màu, đã in bằng màu gốc.");
        return;
    }
    const cmsHTRANSFORM transform = cached.handle;
    const int width = image.width();
    const int height = image.height();
    const qint64 pixels = qint64(width) * height;
    QElapsedTimer timer;
    timer.start();

    if (rgb32) {
        // The usual print image: converted where it lies, no second full-size image.
        uchar *bits = image.bits(); // detaches a shared image
        // A null pointer here means detaching the shared image found no memory; the image is left
        // as it was.
        if (!bits) {
            if (error)
                *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
            return;
        }
        const qsizetype stride = image.bytesPerLine();
        // Only ARGB32 has its alpha forced to 0xFF after the conversion; RGB32 ignores its top
        // byte.
        const bool opaqueResult = format == QImage::Format_ARGB32;
        inBands(height, pixels, [&](int first, int last) {
            uchar *start = bits + first * stride;
            // The same buffer is input and output, with one stride for both and no separate
            // planes.
            cmsDoTransformLineStride(transform, start, start, cmsUInt32Number(width), cmsUInt32Number(last - first),
                                     cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
            if (opaqueResult) { // alpha does not survive the conversion
                for (int y = first; y < last; ++y) {
                    auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
                    for (int x = 0; x < width; ++x)
                        line[x] |= 0xFF000000u;
                }
            }
        });
    } else {
        // Other formats are copied to packed RGB, converted row by row into a new image, then
        // converted back to their own format. A failed copy leaves the source null, so no target
        // is made and the out-of-memory error is returned.
        const QImage source = image.convertToFormat(QImage::Format_RGB888);
        QImage target = source.isNull() ? QImage() : QImage(source.size(), QImage::Format_RGB888);
        if (target.isNull()) {
            if (error)
                *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
            return;
        }
        const uchar *from = source.constBits();
        uchar *to = target.bits();
        const qsizetype inStride = source.bytesPerLine();
        const qsizetype outStride = target.bytesPerLine();
        inBands(height, pixels, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                cmsDoTransform(transform, from + y * inStride, to + y * outStride, cmsUInt32Number(width));
        });
        // RGB888 input is already in the target's format and needs no conversion back.
        QImage converted = format == QImage::Format_RGB888 ? target : target.convertToFormat(format);
        if (converted.isNull()) {
            if (error)
                *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
            return;
        }
        // The image is replaced only after every step has succeeded, so a failure leaves it
        // unconverted.
        image = converted;
    }
    qDebug().nospace() << "[ColorManager] Chuyển màu " << width << "x" << height << " mất " << timer.elapsed()
                       << " ms";
}
