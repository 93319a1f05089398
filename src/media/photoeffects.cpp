/*
 * Image effects for the session screens. Pixel and region sampling read an image upright and
 * answer at once, and the brightness and strip-beauty steps write a new file beside the source.
 * The preview, strip-beauty and mirroring jobs run on the global thread pool and answer through
 * signals on the GUI thread. The skin retouch callbacks set by setSkinRetouch are optional, and
 * each step skips any that is empty.
 */
#include "media/photoeffects.h"

#include "base/threadutils.h"
#include "filters/filtermanager.h"
#include "imaging/collagejob.h"
#include "media/mediafiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

QString cutFileScheme(const QString &path)
{
    if (path.startsWith(QStringLiteral("file:///")))
        return path.mid(8 - (QDir::separator() == QLatin1Char('/') ? 1 : 0));
    if (path.startsWith(QStringLiteral("file://")))
        return path.mid(7);
    return path;
}

} // namespace

float PhotoEffects::clamp01(float v)
{
    // Written as a negated comparison so NaN, which fails every comparison, also yields 0.
    if (!(v > 0.f))
        return 0.f;
    return std::min(v, 1.f);
}

QString PhotoEffects::sampleImageColor(const QString &imagePath, float relX, float relY)
{
    const QImage img = MediaFiles::readUpright(QDir::toNativeSeparators(cutFileScheme(imagePath)));
    if (img.isNull())
        return QString();
    // Relative coordinates are truncated and clamped to the last pixel: on a 100-pixel-wide image
    // relX 0.5 picks column 50 and relX 1.0 picks column 99. Returns "#rrggbb" in lowercase hex,
    // or empty if the image cannot be read.
    const int x = std::clamp(int(float(img.width()) * relX), 0, img.width() - 1);
    const int y = std::clamp(int(float(img.height()) * relY), 0, img.height() - 1);
    const QRgb c = img.pixel(x, y);
    return QStringLiteral("#%1%2%3")
        .arg(qRed(c), 2, 16, QLatin1Char('0'))
        .arg(qGreen(c), 2, 16, QLatin1Char('0'))
        .arg(qBlue(c), 2, 16, QLatin1Char('0'));
}

double PhotoEffects::sampleRegionBrightness(const QString &imagePath, double xNorm, double yNorm, double wNorm,
                                            double hNorm)
{
    QImage img = MediaFiles::readUpright(MediaFiles::toLocal(imagePath));
    if (img.isNull())
        return 0.5;
    // Converting to RGB32 lets each scan line be read directly as QRgb values.
    img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width();
    const int h = img.height();
    // The box is centred on (xNorm, yNorm) and clipped to the image: with w = 1000, xNorm 0.5 and
    // wNorm 0.2 the columns run from 400 to 600.
    const int x0 = std::max(0, int(std::trunc((xNorm - wNorm / 2) * w)));
    const int x1 = std::min(w - 1, int(std::trunc((xNorm + wNorm / 2) * w)));
    const int y0 = std::max(0, int(std::trunc((yNorm - hNorm / 2) * h)));
    const int y1 = std::min(h - 1, int(std::trunc((yNorm + hNorm / 2) * h)));
    // An empty or inverted box answers the neutral 0.5, like an unreadable image.
    if (x1 <= x0 || y1 <= y0)
        return 0.5;
    double sum = 0;
    int count = 0;
    // Every fourth pixel in each direction is sampled to bound the cost (51 columns per row in the
    // example above). Each sample adds Rec. 601 luma scaled to [0, 1].
    for (int y = y0; y <= y1; y += 4) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = x0; x <= x1; x += 4) {
            const QRgb c = line[x];
            sum += (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
            ++count;
        }
    }
    return count ? sum / count : 0.5;
}

QString PhotoEffects::getBeautyTestStorageDir()
{
    // The folder is created if needed, but its path is returned whether or not mkpath succeeded.
    const QString dir = QDir::tempPath() + QStringLiteral("/mq_beauty_test");
    QDir().mkpath(dir);
    return dir;
}

QString PhotoEffects::applyBrightnessToStrip(const QString &stripPath, float brightness)
{
    // Changes smaller than 0.01 either way count as none, and the input is returned as given
    // without writing a file.
    if (std::fabs(brightness) < 0.01f)
        return stripPath;
    const QString local = QDir::fromNativeSeparators(cutFileScheme(stripPath));
    QImage img = MediaFiles::readUpright(local);
    if (img.isNull()) {
        qWarning() << "applyBrightnessToStrip: cannot load" << local;
        return stripPath;
    }
    FilterManager::applyBrightness(img, brightness);
    const QFileInfo info(local);
    // The output is "<name>_bright.<suffix>" beside the source (jpg when there is no suffix), so
    // repeated calls on one strip write the same file.
    const QString out = info.absolutePath() + QStringLiteral("/") + info.completeBaseName() + QStringLiteral("_bright.")
                        + (info.suffix().isEmpty() ? QStringLiteral("jpg") : info.suffix());
    if (!MediaFiles::saveImageAtomic(img, out, nullptr, 95)) {
        qWarning() << "applyBrightnessToStrip: save failed" << out;
        return stripPath;
    }
    return MediaFiles::toUrl(out);
}

QString PhotoEffects::applyBeautyToStrip(const QString &stripPath, float intensity) const
{
    const QString local = QDir::toNativeSeparators(cutFileScheme(stripPath));
    QImage img = MediaFiles::readUpright(local);
    if (img.isNull())
        return QString();
    // The blur callback is optional; without it the image is saved unchanged. Returns the local
    // path (not a URL) of a time-stamped file, or empty on load or save failure.
    if (m_retouch.skinBlur)
        m_retouch.skinBlur(img, clamp01(intensity));
    const QString out = QFileInfo(local).absolutePath() + QStringLiteral("/beauty_strip_%1.jpg").arg(MediaFiles::stamp());
    return MediaFiles::saveImageAtomic(img, out, nullptr, 97) ? out : QString();
}

void PhotoEffects::applyBeautyToStripAsync(const QString &stripPath, float intensity)
{
    // The work runs on the pool through applyBeautyToStrip, which reads m_retouch when it runs.
    // The result, possibly empty, is emitted on the GUI thread.
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this, [this, stripPath, intensity] { return applyBeautyToStrip(stripPath, intensity); },
        [this](const QString &out) { emit beautyStripReady(out); });
}

void PhotoEffects::applyBeautyPreviewAsync(const QString &imagePath, float intensity, const QStringList &skinColors,
                                           float brighten, float whiten, float sharpness)
{
    // All strengths are clamped to [0, 1] before being captured.
    intensity = clamp01(intensity);
    brighten = clamp01(brighten);
    whiten = clamp01(whiten);
    sharpness = clamp01(sharpness);
    const QString local = QDir::toNativeSeparators(cutFileScheme(imagePath));
    QList<QColor> colours;
    // Colour names that QColor cannot parse are dropped rather than failing the preview.
    for (const QString &name : skinColors) {
        if (QColor::isValidColorName(name))
            colours.append(QColor::fromString(name));
    }
    // The callbacks are copied here, so a setSkinRetouch call made while the job runs does not
    // change it.
    const SkinRetouch retouch = m_retouch;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [=] {
            QImage img = MediaFiles::readUpright(local);
            if (img.isNull())
                return QString();
            if (retouch.applySkinFilter)
                retouch.applySkinFilter(img, intensity, colours, sharpness);
            // Brightening and whitening need at least one skin colour and a strength above 0.005.
            // The skin filter runs whenever its callback is set, even with no colours.
            if (brighten > 0.005f && !colours.isEmpty() && retouch.brightenSkin)
                retouch.brightenSkin(img, brighten, colours, 0.35f);
            if (whiten > 0.005f && !colours.isEmpty() && retouch.whitenSkin)
                retouch.whitenSkin(img, whiten, colours, 0.35f);
            const QString out = QFileInfo(local).absolutePath()
                                + QStringLiteral("/beauty_preview_%1.jpg").arg(MediaFiles::stamp());
            // Answers the URL of the time-stamped preview, or empty on failure.
            return MediaFiles::saveImageAtomic(img, out, nullptr, 92) ? MediaFiles::toUrl(out) : QString();
        },
        [this](const QString &url) { emit beautyPreviewReady(url); });
}

void PhotoEffects::flipPhotosAsync(const QStringList &filePaths)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QString &entry : filePaths) {
        if (entry.isEmpty() || entry.startsWith(QStringLiteral("http")))
            continue;
        const QString path = QDir::toNativeSeparators(QDir::cleanPath(cutFileScheme(entry)));
        if (seen.contains(path.toLower()))
            continue;
        seen.insert(path.toLower());
        paths.append(path);
    }
    if (paths.isEmpty()) {
        // With nothing to flip, success is emitted at once, before this call returns.
        emit photosFlipped(true);
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [paths] {
            bool ok = true;
            for (const QString &p : paths)
                ok = CollageJob::mirrorPhotoFile(p) && ok;
            return ok;
        },
        [this](bool ok) {
            qDebug() << "[EventManager] flipPhotosAsync xong — ok =" << (ok ? "true" : "false");
            emit photosFlipped(ok);
        });
}
