// Applying library filters: the guest filter screen's composition requests and single images.
#include "filters/filtermanager.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "filters/beautyprocessor.h"
#include "filters/lut3d.h"
#include "imaging/imagecompositor.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {
// A value at or below this counts as no work for the beauty intensity, the brightness magnitude,
// brighten and whiten. Such values are stored as neutral values in the cache key.
constexpr float kWorkFloor = 0.005f;

bool near(float a, float b)
{
    return std::fabs(a - b) < 0.001f;
}

// setAutoTransform applies the orientation stored in the file, so a rotated camera JPEG is read
// upright.
QImage readUpright(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// The slot file sits beside the frame image with the extension swapped: "layouts/strip.png" gives
// "layouts/strip.json". An unreadable file, bad JSON or a missing "slots" array all give an empty
// list, which the caller treats as failure. slotFile is set in every case so the caller can log
// it.
QVariantList slotsOf(const QString &framePath, QString *slotFile)
{
    const int dot = framePath.lastIndexOf(QLatin1Char('.'));
    *slotFile = (dot < 0 ? framePath : framePath.left(dot)) + QStringLiteral(".json");
    QFile f(*slotFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("slots")).toArray().toVariantList();
}
} // namespace

bool FilterManager::BaseStripCache::sameInputs(const BaseStripCache &o) const
{
    // Compares everything that shapes the base strip except stripPath, using exact equality for
    // strings and lists and near() for floats. The filter and its intensity are not part of the
    // key, because the table is applied after the cached strip.
    return photoPaths == o.photoPaths && layoutPath == o.layoutPath && transforms == o.transforms
        && autoCut == o.autoCut && printerHint == o.printerHint && beautyOn == o.beautyOn
        && skinColors == o.skinColors && near(beautyIntensity, o.beautyIntensity)
        && near(beautySharpness, o.beautySharpness) && near(brighten, o.brighten) && near(whiten, o.whiten)
        && near(brightness, o.brightness);
}

QString FilterManager::toLocalPath(const QString &path)
{
    if (path.startsWith(QLatin1String("file:///")) || path.startsWith(QLatin1String("file://")))
        return FileUrl::toLocalPath(path);
    return path;
}

void FilterManager::applyBrightness(QImage &image, float brightness)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32);
    // Example: brightness 0.1 gives an offset of 25 (25.5 truncated), so the pixel (250, 10, 128)
    // becomes (255, 35, 153). Inputs beyond ±1 are limited to an offset of ±255.
    const int offset = std::clamp(int(255.f * brightness), -255, 255);
    for (int y = 0; y < image.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = px[x];
            px[x] = qRgba(std::clamp(qRed(c) + offset, 0, 255), std::clamp(qGreen(c) + offset, 0, 255),
                          std::clamp(qBlue(c) + offset, 0, 255), qAlpha(c));
        }
    }
}

QString FilterManager::cubePathFor(const QString &filterId) const
{
    const QVariantList entries = loadMetadata();
    for (const QVariant &v : entries) {
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("id")).toString() != filterId)
            continue;
        const QString cube = entry.value(QStringLiteral("cubePath")).toString();
        // The first entry with a matching id decides. An unknown id and a listed table that is
        // missing on disk both give an empty string, which callers report as "cube not found".
        return !cube.isEmpty() && QFileInfo(cube).isFile() ? cube : QString();
    }
    return {};
}

void FilterManager::reportIfCurrent(int generation, const Outcome &outcome)
{
    // Checked again here: a request made while the answer was on its way supersedes it.
    if (outcome.report && m_shared->isCurrent(generation))
        emit filterApplyComplete(outcome.success, outcome.path);
}

void FilterManager::cancelPendingFilter()
{
    // Raising the counter makes every running job's generation stale, so each one stops at its
    // next check and its result is never emitted.
    ++m_shared->generation;
}

void FilterManager::applyFilterToCompositionAsync(const QStringList &photoPaths, const QString &filterId,
                                                  const QString &layoutPath, const QVariantList &transforms,
                                                  bool autoCut, const QString &printerHint, float intensity,
                                                  bool beautyEnabled, float beautyIntensity, float brightness,
                                                  const QStringList &skinColors, float brighten, float whiten,
                                                  float beautySharpness)
{
    // Each request takes a new generation, which supersedes any earlier request still running.
    const int generation = ++m_shared->generation;
    const bool hasFilter = !filterId.isEmpty();
    const bool beautyWork = beautyEnabled && beautyIntensity > kWorkFloor;
    const bool brightnessWork = std::fabs(brightness) > kWorkFloor;
    const bool brightenWork = brighten > kWorkFloor && !skinColors.isEmpty();
    const bool whitenWork = whiten > kWorkFloor && !skinColors.isEmpty();
    if (!hasFilter && !beautyWork && !brightnessWork && !brightenWork && !whitenWork) {
        qWarning() << "[FilterManager] applyFilterToCompositionAsync: nothing to apply";
        // These early failures are emitted directly, without any generation check.
        emit filterApplyComplete(false, QString());
        return;
    }
    CompositionRequest req;
    if (hasFilter) {
        req.cubePath = cubePathFor(filterId);
        if (req.cubePath.isEmpty()) {
            qWarning() << "[FilterManager] Cube not found for filter:" << filterId;
            emit filterApplyComplete(false, QString());
            return;
        }
    }
    const QString framePath = toLocalPath(layoutPath);
    QString slotFile;
    req.slotList = slotsOf(framePath, &slotFile);
    if (req.slotList.isEmpty()) {
        qWarning() << "[FilterManager] No slots in layout JSON:" << slotFile;
        emit filterApplyComplete(false, QString());
        return;
    }
    QStringList photos;
    for (const QString &p : photoPaths)
        photos.append(QDir::toNativeSeparators(toLocalPath(p)));
    if (photos.isEmpty()) {
        qWarning() << "[FilterManager] No photos to filter";
        emit filterApplyComplete(false, QString());
        return;
    }
    // The base strip and the filtered output are both written in the folder of the first photo.
    const QDir folder(QFileInfo(photos.first()).absolutePath());
    // Colour names that do not parse are dropped, but the key keeps the raw strings, so the cache
    // compares exactly what the caller sent.
    for (const QString &name : skinColors) {
        const QColor c = QColor::fromString(name);
        if (c.isValid())
            req.colors.append(c);
    }
    BaseStripCache &key = req.key;
    key.photoPaths = photos;
    key.layoutPath = framePath;
    key.transforms = transforms;
    key.autoCut = autoCut;
    key.printerHint = printerHint;
    key.beautyOn = beautyWork;
    // Disabled effects are stored as neutral values, so beauty switched off with an intensity of
    // 0.7 or 0.3 gives the same key and the same cache hit.
    key.beautyIntensity = beautyWork ? beautyIntensity : 0.f;
    key.beautySharpness = beautyWork ? beautySharpness : 0.5f;
    key.brighten = brightenWork ? brighten : 0.f;
    key.whiten = whitenWork ? whiten : 0.f;
    key.skinColors = skinColors;
    key.brightness = brightnessWork ? brightness : 0.f;
    // The base strip name is fixed, so each rebuild overwrites the last one in that folder.
    // Filtered outputs carry a millisecond timestamp, so successive results get distinct names.
    key.stripPath = folder.filePath(QStringLiteral("filter_base_strip.jpg"));
    if (hasFilter)
        req.filteredPath = folder.filePath(QStringLiteral("filtered_%1.jpg")
                                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"))));
    req.intensity = intensity;
    req.generation = generation;
    // The job holds its own copy of the shared pointer. The answer is checked against the
    // generation again on the main thread.
    ThreadUtils::runThenMain(
        ImageCompositor::heavyComposePool(), this, [shared = m_shared, req] { return compositionJob(*shared, req); },
        [this, generation](const Outcome &outcome) { reportIfCurrent(generation, outcome); });
}

FilterManager::Outcome FilterManager::compositionJob(Shared &shared, const CompositionRequest &req)
{
    const int gen = req.generation;
    // A job superseded before it starts returns the default Outcome, whose report flag is false,
    // so nothing is emitted.
    if (!shared.isCurrent(gen))
        return {};
    const bool hasFilter = !req.cubePath.isEmpty();
    LUT3D lut;
    // The table is parsed before composing, so a broken cube fails before the expensive work.
    if (hasFilter && !lut.loadCubeFile(req.cubePath))
        return {true, false, QString()};

    QString base;
    {
        // A hit needs equal inputs and also a strip file that still exists on disk; the cache is
        // read only under the lock.
        QMutexLocker lock(&shared.cacheLock);
        if (!shared.cache.stripPath.isEmpty() && QFileInfo::exists(shared.cache.stripPath)
            && shared.cache.sameInputs(req.key)) {
            base = shared.cache.stripPath;
            qDebug() << "[FilterManager] Base strip cache HIT — skipping composite";
        }
    }
    if (base.isEmpty()) {
        qDebug() << "[FilterManager] Base strip cache MISS — rebuilding composite";
        const BaseStripCache &k = req.key;
        PhotoProcessor processor;
        // A processor is built only when some effect is active. It runs skin smoothing first, then
        // brighten and whiten with a tolerance of 0.35, then overall brightness.
        if (k.beautyOn || k.brighten > 0.f || k.whiten > 0.f || k.brightness != 0.f) {
            processor = [k, colors = req.colors](QImage &image) {
                if (image.isNull())
                    return;
                if (k.beautyOn)
                    BeautyProcessor::applySkinFilter(image, k.beautyIntensity, colors, k.beautySharpness);
                if (k.brighten > 0.f || k.whiten > 0.f)
                    BeautyProcessor::brightenAndWhitenSkin(image, k.brighten, k.whiten, colors, 0.35f);
                if (k.brightness != 0.f)
                    applyBrightness(image, k.brightness);
            };
        }
        bool ok;
        // With autoCut, the filtered raw composition is used only when there is a processor.
        // Otherwise compose receives the printer hint and the processor, which may be empty.
        if (k.autoCut)
            ok = processor ? ImageCompositor::composeRawFiltered(k.photoPaths, k.layoutPath, req.slotList, k.stripPath,
                                                                 k.transforms, processor)
                           : ImageCompositor::composeRaw(k.photoPaths, k.layoutPath, req.slotList, k.stripPath, k.transforms);
        else
            ok = ImageCompositor::compose(k.photoPaths, k.layoutPath, req.slotList, k.stripPath, k.transforms,
                                          k.printerHint, processor);
        if (!ok)
            return {true, false, QString()};
        if (!shared.isCurrent(gen))
            return {};  // a superseded job leaves the cache alone
        QMutexLocker lock(&shared.cacheLock);
        // The whole key, stripPath included, becomes the new cache entry, but only after the strip
        // was written and the job is still current.
        shared.cache = k;
        base = k.stripPath;
    }
    if (!shared.isCurrent(gen))
        return {};
    // With no filter chosen, the base strip itself is the result.
    if (!hasFilter)
        return {true, true, base};
    const QString filtered = applyLutToStrip(base, lut, req.intensity, req.filteredPath);
    return {true, !filtered.isEmpty(), filtered};
}

QString FilterManager::applyLutToStrip(const QString &stripPath, const LUT3D &lut, float strength,
                                       const QString &outputPath)
{
    QImage image = readUpright(stripPath);
    if (image.isNull()) {
        qWarning() << "[FilterManager] applyLutToStrip: cannot load" << stripPath;
        return {};
    }
    image.convertTo(QImage::Format_ARGB32);
    // The whole strip is filtered in one call, without the cancellable row bands that filterImage
    // uses.
    lut.applyToImage(image, strength);
    // Any earlier file at the output path is removed before the JPEG is written.
    QFile::remove(outputPath);
    if (!image.save(outputPath, "JPG", 95)) {
        qWarning() << "[FilterManager] applyLutToStrip: cannot save to" << outputPath;
        return {};
    }
    return outputPath;
}

void FilterManager::applyFilterAsync(const QString &imagePath, const QString &filterId, const QString &layoutPath)
{
    const QString cubePath = cubePathFor(filterId);
    if (cubePath.isEmpty()) {
        qWarning() << "[FilterManager] Cube not found for filter:" << filterId;
        // On failure, the original path is reported, as in the worker's fallback below, so the
        // screen can keep showing the unfiltered image.
        emit filterApplyComplete(false, imagePath);
        return;
    }
    // The generation is taken only after the cube lookup succeeds, so an unknown filter does not
    // cancel other running requests.
    const int generation = ++m_shared->generation;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [shared = m_shared, imagePath, cubePath, layoutPath, generation]() -> Outcome {
            if (!shared->isCurrent(generation))
                return {};
            const QString out = filterImage(*shared, imagePath, cubePath, layoutPath, generation, 1.0f);
            // When filtering fails, the input path is returned as the outcome's path together with
            // success false.
            return {true, !out.isEmpty(), out.isEmpty() ? imagePath : out};
        },
        [this, generation](const Outcome &outcome) { reportIfCurrent(generation, outcome); });
}

QString FilterManager::applyFilterSync(const QString &imagePath, const QString &cubePath, const QString &layoutPath,
                                       int generation, float strength)
{
    // Uses the manager's shared counter, so cancelPendingFilter or a newer request also stops this
    // synchronous call at its next band.
    return filterImage(*m_shared, imagePath, cubePath, layoutPath, generation, strength);
}

QString FilterManager::filterImage(const Shared &shared, const QString &imagePath, const QString &cubePath,
                                   const QString &layoutPath, int generation, float strength)
{
    const QString input = toLocalPath(imagePath);
    QImage image = readUpright(input);
    if (image.isNull()) {
        qWarning() << "[FilterManager] Cannot load image:" << input;
        return {};
    }
    image.convertTo(QImage::Format_ARGB32);
    LUT3D lut;
    if (!lut.loadCubeFile(cubePath))
        return {};
    const QString frame = toLocalPath(layoutPath);
    const bool withFrame = !frame.isEmpty() && QFileInfo::exists(frame);
    // An unfiltered copy is kept only when a frame exists, so the frame's covered pixels can be
    // restored afterwards.
    const QImage original = withFrame ? image.copy() : QImage();
    // Row bands so that a cancel stops the pass soon; each band runs over all cores.
    const int band = 256;
    for (int y0 = 0; y0 < image.height(); y0 += band) {
        if (!shared.isCurrent(generation)) {
            qDebug() << "[FilterManager] applyFilterSync: cancelled at row" << y0;
            return {};
        }
        const int rows = std::min(band, image.height() - y0);
        // part wraps the band's rows of image without copying and uses the same stride, so
        // applyToImage writes straight into image. Example: a height of 600 gives bands of 256,
        // 256 and 88 rows.
        QImage part(image.scanLine(y0), image.width(), rows, image.bytesPerLine(), QImage::Format_ARGB32);
        lut.applyToImage(part, strength);
    }
    if (withFrame && !original.isNull()) {
        QImage overlay = readUpright(frame);
        if (!overlay.isNull()) {
            // The frame is stretched to the photo's exact size, ignoring aspect ratio, so its
            // alpha lines up pixel for pixel.
            overlay = overlay.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                const auto *f = reinterpret_cast<const QRgb *>(overlay.constScanLine(y));
                const auto *o = reinterpret_cast<const QRgb *>(original.constScanLine(y));
                auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    // Frame alpha decides per pixel: 0 keeps the filtered pixel, 255 restores the
                    // original, and values between mix the two. Example: a=128, original red 200
                    // and filtered red 100 give (25600+12700)/255 = 150. Alpha always comes from
                    // the filtered pixel.
                    const int a = qAlpha(f[x]);
                    if (a == 0)
                        continue;
                    if (a == 255) {
                        px[x] = o[x];
                        continue;
                    }
                    const auto mix = [a](int u, int v) { return (u * a + v * (255 - a)) / 255; };
                    px[x] = qRgba(mix(qRed(o[x]), qRed(px[x])), mix(qGreen(o[x]), qGreen(px[x])),
                                  mix(qBlue(o[x]), qBlue(px[x])), qAlpha(px[x]));
                }
            }
        }
    }
    const QFileInfo info(input);
    // The output goes beside the input: "shot.jpg" gives "shot_filtered.jpg", and "shot.v2.jpg"
    // gives the same name, because baseName stops at the first dot.
    const QString out = info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral("_filtered.")
        + info.suffix();
    // Passing nullptr lets Qt choose the format from the file suffix, at quality 95.
    if (!image.save(out, nullptr, 95)) {
        qWarning() << "[FilterManager] Failed to save filtered image:" << out;
        return {};
    }
    qDebug() << "[FilterManager] Filter applied:" << out;
    return out;
}
