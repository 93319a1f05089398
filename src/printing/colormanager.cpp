#include "printing/colormanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <new>
#include <vector>

namespace {
QString cannotOpenText(const QString &path)
{
    return QStringLiteral("Không mở được tệp màu:\n%1").arg(path);
}
}

ColorManager &ColorManager::instance()
{
    static ColorManager manager;
    return manager;
}

ColorManager::ColorManager()
{
    cmsSetLogErrorHandler(&ColorManager::lcmsErrorHandler);
}

ColorManager::~ColorManager()
{
    QMutexLocker lock(&m_lock);
    releaseHandles();
}

void ColorManager::releaseHandles()
{
    if (m_transform)
        cmsDeleteTransform(m_transform);
    if (m_profile)
        cmsCloseProfile(m_profile);
    m_transform = nullptr;
    m_profile = nullptr;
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
    if (cmsGetDeviceClass(profile) != cmsSigOutputClass) {
        cmsCloseProfile(profile);
        if (error)
            *error = QStringLiteral("Đây không phải profile của máy in.\n"
                                    "Hãy chọn tệp ICC do nhà sản xuất máy in cung cấp, hoặc tệp đo từ máy đo màu.");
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

    QMutexLocker lock(&m_lock);
    releaseHandles();
    m_profile = profile;
    m_profilePath = path;
    m_description = description;
    m_dirty = true;
    qInfo().noquote() << "[ColorManager] Đã nạp profile máy in:" << description << "-" << path;
    return true;
}

QString ColorManager::probeProfile(const QString &path, QString *error) const
{
    cmsHPROFILE profile = openPrinterProfile(path, error);
    if (!profile)
        return {};
    const QString description = readDescription(profile);
    cmsCloseProfile(profile);
    return description;
}

void ColorManager::unload()
{
    QMutexLocker lock(&m_lock);
    releaseHandles();
    m_profilePath.clear();
    m_description.clear();
    m_dirty = true;
}

void ColorManager::setIntent(int intent)
{
    QMutexLocker lock(&m_lock);
    if (intent != m_intent) {
        m_intent = intent;
        m_dirty = true;
    }
}

void ColorManager::setBlackPointCompensation(bool enabled)
{
    QMutexLocker lock(&m_lock);
    if (enabled != m_blackPointCompensation) {
        m_blackPointCompensation = enabled;
        m_dirty = true;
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

bool ColorManager::ensureTransform()
{
    if (m_transform && !m_dirty)
        return true;
    if (m_transform) {
        cmsDeleteTransform(m_transform);
        m_transform = nullptr;
    }
    if (!m_profile)
        return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) {
        qWarning() << "[ColorManager] Không dựng được profile sRGB nguồn";
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC;
    if (m_blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    m_transform = cmsCreateTransform(srgb, TYPE_RGB_8, m_profile, TYPE_RGB_8, cmsUInt32Number(m_intent), flags);
    cmsCloseProfile(srgb);
    if (!m_transform) {
        qWarning() << "[ColorManager] Không dựng được transform màu";
        return false;
    }
    m_dirty = false;
    qInfo().nospace() << "[ColorManager] Dựng transform xong trong " << timer.elapsed() << " ms (intent="
                      << m_intent << ", BPC=" << (m_blackPointCompensation ? "true" : "false") << ")";
    return true;
}

bool ColorManager::transformRgb32(const QImage &from, QImage &to, QString *error)
{
    const int width = from.width();
    std::vector<uchar> in;
    std::vector<uchar> out;
    try {
        in.resize(size_t(width) * 3);
        out.resize(size_t(width) * 3);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
        return false;
    }
    for (int y = 0; y < from.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        uchar *p = in.data();
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = uchar(qRed(src[x]));
            p[1] = uchar(qGreen(src[x]));
            p[2] = uchar(qBlue(src[x]));
        }
        cmsDoTransform(m_transform, in.data(), out.data(), cmsUInt32Number(width));
        auto *dst = reinterpret_cast<QRgb *>(to.scanLine(y));
        const uchar *q = out.data();
        for (int x = 0; x < width; ++x, q += 3)
            dst[x] = qRgb(q[0], q[1], q[2]); // opaque: alpha does not survive
    }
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
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return;

    QMutexLocker lock(&m_lock);
    if (!m_profile)
        return;
    if (!ensureTransform()) {
        if (error)
            *error = QStringLiteral("Không dựng được bảng chuyển màu, đã in bằng màu gốc.");
        return;
    }
    const QImage::Format format = image.format();
    const int width = image.width();
    const int height = image.height();
    QElapsedTimer timer;
    timer.start();

    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) {
        // The usual print image: packed to RGB a line at a time over itself, so no second
        // full-size image is made.
        if (!transformRgb32(image, image, error))
            return;
    } else {
        const QImage source = image.convertToFormat(QImage::Format_RGB888);
        QImage target = source.isNull() ? QImage() : QImage(source.size(), QImage::Format_RGB888);
        if (target.isNull()) {
            if (error)
                *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
            return;
        }
        for (int y = 0; y < height; ++y)
            cmsDoTransform(m_transform, source.constScanLine(y), target.scanLine(y), cmsUInt32Number(width));
        QImage converted = format == QImage::Format_RGB888 ? target : target.convertToFormat(format);
        if (converted.isNull()) {
            if (error)
                *error = QStringLiteral("Thiếu bộ nhớ khi chuyển màu, đã in bằng màu gốc.");
            return;
        }
        image = converted;
    }
    qDebug().nospace() << "[ColorManager] Chuyển màu " << width << "x" << height << " mất " << timer.elapsed()
                       << " ms";
}
