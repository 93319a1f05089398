/*
 * Builds print composites from a frame overlay, slot rectangles and guest photos. Each composition
 * sizes a canvas from the overlay, raised toward a standard paper size and the resolution mode and
 * capped by available RAM. It fills background and white slots, paints the prepared photos and
 * then the overlay only where its pixels reach, in parallel row bands, and saves a JPEG. Photos
 * are decoded at slot size on idle global-pool threads while the overlay loads, cropped by cover
 * or by placement, and sharpened when reduced. Strips become cut sheets by splitting, padding,
 * doubling or tripling them. Shared state is the dpi and mode atomics and the last plain collage,
 * kept under a mutex so a matching strip can reuse its file.
 */
#include "imaging/imagecompositor.h"

#include "base/apppaths.h"
#include "imaging/jpegcodec.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/parallelbands.h"
#include "imaging/phototransform.h"
#include "imaging/recentimages.h"
#include "imaging/resolutionmode.h"
#include "imaging/systemmemory.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <sys/stat.h>

namespace {
// Process-wide settings read by the static getters from any thread; the setters store only 300 or
// 600 for the dpi and 0, 1 or 2 for the mode.
std::atomic<int> g_printerDpi{600};
std::atomic<int> g_resolutionMode{0};


int roundi(double v)
{
    return int(std::lround(v));
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Slots are given in overlay pixels; a scale of 1 or less leaves them as they are. Example: slot
// (100, 200, 600, 900) at scale 2.5 becomes (250, 500, 1500, 2250), each edge rounded on its own.
QRect mapSlot(const QRect &r, double scale)
{
    if (scale <= 1.0)
        return r;
    return QRect(roundi(r.x() * scale), roundi(r.y() * scale), roundi(r.width() * scale),
                 roundi(r.height() * scale));
}

// A missing key reads as 0, so a slot without width or height becomes an empty rectangle, which
// originalPhotoScale skips and painting fills with nothing.
QRect slotRect(const QVariant &value)
{
    const QVariantMap m = value.toMap();
    return QRect(m.value(QStringLiteral("x")).toInt(), m.value(QStringLiteral("y")).toInt(),
                 m.value(QStringLiteral("width")).toInt(), m.value(QStringLiteral("height")).toInt());
}

bool ensureFolderFor(const QString &outputPath, QString *errorText)
{
    return AppPaths::ensureDirectory(QFileInfo(outputPath).absolutePath(), errorText);
}

// JPEG at quality 95 through a temporary file, so a failed save never leaves a truncated print image.
bool saveJpeg(const QImage &image, const QString &path)
{
    return JpegCodec::save(image, path, 95);
}

// The shared end of every file-writing composition: output folder, JPEG, log line.
bool writeOutput(const QImage &image, const QString &outputPath, const char *folderText, const char *saveFailText,
                 const char *savedText)
{
    QString folderError;
    if (!ensureFolderFor(outputPath, &folderError)) {
        qCritical() << folderText << folderError;
        return false;
    }
    if (!saveJpeg(image, outputPath)) {
        qWarning() << saveFailText << outputPath;
        return false;
    }
    // The next step of the session (QR, stamp, cut sheet, print) starts from these pixels.
    RecentImages::remember(outputPath, image);
    qDebug() << savedText << outputPath;
    return true;
}

// What a plain collage was made from, and where it went. A strip asked for with the same inputs
// at the same canvas is the very same picture when every slot was covered by an opaque photo
// (the collage's white slot backdrop then shows nowhere, and that is its only difference from a
// strip): in resolution mode 2 with small slots both canvases come out equal. The strip then
// takes the collage's pixels and file instead of decoding, composing and encoding them again.
struct PlainComposition
{
    // inputs is the compositionInputs text, canvas and scale are as planned, output is the JPEG
    // written. An empty output means no plain collage has been recorded, and reuse is then
    // refused.
    QString inputs;
    QSize canvas;
    double scale = 0;
    QString output;
};
// Guards g_lastPlain: compose writes it after a successful save, reusePlainComposition copies it
// under the lock and compares the copy outside it.
QMutex g_plainLock;
PlainComposition g_lastPlain;

// The inputs of a composition as one text: each file by path and identity (inode, size and
// modification time), the slots and the placements.
QString compositionInputs(const QStringList &photoPaths, const QString &overlayPath, const QVariantList &slotList,
                          const QVariantList &transforms)
{
    QString text;
    // A file that cannot be stat'ed adds only its path, so its later appearance changes the text.
    // Any rewrite that changes its inode, size or nanosecond modification time changes the text
    // too and stops reuse.
    const auto file = [&text](const QString &path) {
        struct stat st {};
        const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        text += path + QLatin1Char('|');
        if (known)
            text += QStringLiteral("%1|%2|%3.%4").arg(st.st_ino).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
        text += QLatin1Char('\n');
    };
    file(overlayPath);
    for (const QString &photo : photoPaths)
        file(photo);
    // Slots and placements are added as compact JSON, so any change of a coordinate, zoom or
    // offset gives a different text.
    text += QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(slotList)).toJson(QJsonDocument::Compact));
    text += QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(transforms)).toJson(QJsonDocument::Compact));
    return text;
}

// Writes the strip at `outputPath` from the last plain collage when that is the same picture and
// its file and pixels are still at hand: the collage's JPEG bytes are what encoding these pixels
// at the same quality gives. False when it cannot, so the strip is composed as usual.
bool reusePlainComposition(const QString &inputs, const QSize &canvas, double scale, const QString &outputPath,
                           const char *folderText, const char *saveFailText, const char *savedText, bool *failed)
{
    PlainComposition last;
    {
        QMutexLocker lock(&g_plainLock);
        last = g_lastPlain;
    }
    // Inputs, canvas size and scale must all match exactly, the scale as a double. compose and
    // composeRawFiltered derive their scales by different routes, so reuse happens only when both
    // reach the very same value.
    if (last.output.isEmpty() || last.inputs != inputs || last.canvas != canvas || last.scale != scale)
        return false;
    // The pixels remembered under the collage's path must still be there and of the canvas size; a
    // forgotten entry comes back as a null image, whose size differs, and stops reuse.
    const QImage kept = RecentImages::recall(last.output);
    if (kept.size() != canvas)
        return false;
    QFile source(last.output);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // Still the file those pixels were written to, now that its bytes are read.
    if (bytes.isEmpty() || RecentImages::recall(last.output).cacheKey() != kept.cacheKey())
        return false;
    QString folderError;
    // From here on the answer is true, because the strip has been handled. *failed tells the
    // caller whether the write failed, so a failed copy is not followed by a second composition.
    if (!ensureFolderFor(outputPath, &folderError)) {
        qCritical() << folderText << folderError;
        *failed = true;
        return true;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failed copy leaves any
    // earlier file at outputPath as it was.
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        qWarning() << saveFailText << outputPath;
        *failed = true;
        return true;
    }
    // The strip's path now recalls the collage's pixels, so the next step that starts from the
    // strip finds them without decoding.
    RecentImages::remember(outputPath, kept);
    qDebug() << savedText << outputPath << "(the collage's picture)";
    return true;
}

// A region of an image scaled to `size`. The region is read in place rather than copied first: for
// a camera photo that copy is tens of megabytes of fresh memory, which costs more than the scaling.
QImage scaledRegion(const QImage &image, const QRect &region, const QSize &size)
{
    // The in-place view is used only for a region wholly inside the image, in a format with a
    // whole number of bytes per pixel and no colour table; anything else is copied first. Example:
    // at 32 bits per pixel, region (100, 50, w, h) starts 50 * bytesPerLine + 100 * 4 bytes into
    // the image.
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty() || r != region || image.depth() < 8 || image.depth() % 8 != 0 || !image.colorTable().isEmpty())
        return image.copy(region).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const uchar *first = image.constBits() + qsizetype(r.y()) * image.bytesPerLine() + qsizetype(r.x()) * (image.depth() / 8);
    // The view wraps `image`'s memory with its stride, so it is valid only while `image` lives,
    // and it is only read.
    const QImage view(first, r.width(), r.height(), image.bytesPerLine(), image.format());
    QImage out = view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // An unchanged size comes back sharing the view's pixels, which belong to `image`.
    if (out.constBits() == view.constBits())
        out = view.copy();
    return out;
}

// Pixels are left as allocated; every caller of newCanvas fills the whole image before drawing on
// it.
QImage newCanvas(int w, int h)
{
    return QImage(w, h, QImage::Format_ARGB32);
}

// Composition canvases are opaque once filled, so the premultiplied form holds the same pixels and
// lets the painter blend without converting every span.
QImage newOpaqueCanvas(int w, int h)
{
    return QImage(w, h, QImage::Format_ARGB32_Premultiplied);
}

// An opaque premultiplied canvas holds the very bytes of its plain ARGB32 form: relabel it instead
// of converting tens of megapixels.
void asPlainArgb(QImage &opaqueCanvas)
{
    if (opaqueCanvas.format() == QImage::Format_ARGB32_Premultiplied)
        opaqueCanvas.reinterpretAsFormat(QImage::Format_ARGB32);
}

void setupPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Paints a canvas in bands of rows on this thread and idle threads of the global pool: `paint`
// runs once per band with a painter on that band's rows, set up as for the whole canvas and
// translated so it draws in canvas coordinates. The fresh canvas's pages are thus first touched,
// and cleared by the kernel, on several threads, and so is every pixel filled and blended.
template<typename Paint>
void paintInBands(QImage &canvas, Paint paint)
{
    // Each band's QImage shares the canvas memory from row y0 with the canvas stride, so a band
    // can only change its own rows even though `paint` draws the whole scene each time. Example: H
    // = 3600 in 4 bands gives rows 0-899, 900-1799, 1800-2699 and 2700-3599.
    const int W = canvas.width();
    const int H = canvas.height();
    const int bands = ParallelBands::bandsFor(H, qint64(W) * H, 2'000'000, 64);
    uchar *bits = canvas.bits();
    const qsizetype stride = canvas.bytesPerLine();
    const QImage::Format format = canvas.format();
    const auto band = [&](int b) {
        const int y0 = int(qint64(H) * b / bands);
        const int y1 = int(qint64(H) * (b + 1) / bands);
        QImage rows(bits + y0 * stride, W, y1 - y0, stride, format);
        QPainter painter(&rows);
        setupPainter(painter);
        painter.translate(0, -y0);
        paint(painter);
    };
    ParallelBands::run(bands, band);
}

// The centred window of a photo of `size` with the slot's shape; empty when there is none.
QRect coverCropWindow(const QSize &size, const QSize &target)
{
    // The window keeps the whole of the photo's shorter side for the slot's shape and cuts the
    // longer side evenly. Example: photo 4000x3000, slot 600x900: aspect 0.667 is narrower than
    // 1.333, so the width is cut to round(3000 * 0.667) = 2000 and the window is (1000, 0, 2000,
    // 3000).
    const int iw = size.width();
    const int ih = size.height();
    if (iw <= 0 || ih <= 0 || target.width() <= 0 || target.height() <= 0)
        return {};
    const double a = double(target.width()) / target.height();
    if (double(iw) / ih > a) {
        const int cw = std::min(iw, roundi(ih * a));
        return QRect((iw - cw) / 2, 0, cw, ih);
    }
    const int ch = std::min(ih, roundi(iw / a));
    return QRect(0, (ih - ch) / 2, iw, ch);
}

// The window of a photo of `size` that a placement (zoom and offsets) shows in the slot; empty
// when there is none.
QRect transformWindow(const QSize &size, const QSize &target, double zoom, double tx, double ty)
{
    const int iw = size.width();
    const int ih = size.height();
    const int tw = target.width();
    const int th = target.height();
    if (iw <= 0 || ih <= 0 || tw <= 0 || th <= 0)
        return {};
    // s is the cover scale times zoom, so zoom 1 with no offsets shows the cover window; vw x vh
    // is the slot seen in photo pixels. tx and ty move the window by fractions of that view,
    // positive values toward the left and top. Example: photo 4000x3000, slot 600x900, zoom 1, tx
    // = ty = 0: s = max(0.3, 0.15) = 0.3, view 2000x3000, left 1000, top 0, window (1000, 0, 2000,
    // 3000).
    const double s = std::max(double(th) / ih, double(tw) / iw) * zoom;
    if (!(s > 0))
        return {};
    const double vw = tw / s;
    const double vh = th / s;
    // The corner is clamped into the photo and the size cut at its far edge, so a window pushed
    // past an edge shrinks rather than reaching outside the photo.
    const int left = std::clamp(roundi(iw / 2.0 - tx * vw - vw / 2.0), 0, std::max(0, iw - 1));
    const int top = std::clamp(roundi(ih / 2.0 - ty * vh - vh / 2.0), 0, std::max(0, ih - 1));
    int cw = std::min(iw - left, roundi(vw));
    int ch = std::min(ih - top, roundi(vh));
    const double a = double(tw) / th;
    // When that cut changes the shape by more than 0.001 in aspect, the longer side is trimmed
    // again, so the window keeps the slot's proportions and is scaled without distortion.
    if (cw > 0 && ch > 0 && std::abs(double(cw) / ch - a) > 0.001) {
        if (a < double(cw) / ch)
            cw = std::min(iw - left, roundi(ch * a));
        else
            ch = std::min(ih - top, roundi(cw / a));
    }
    if (cw <= 0 || ch <= 0)
        return {};
    return QRect(left, top, cw, ch);
}

// One photo to prepare: the slot index it fills, its path, the slot's size on the canvas and its
// placement as read by PhotoTransform::at.
struct SlotJob
{
    int index = 0;
    QString path;
    QSize target;
    PhotoTransform transform;
};

// A slot's photo ready to draw: `source` is the part of `image` that fills the slot.
struct SlotPhoto
{
    QImage image;
    QRect source;
    bool opaque = false; // read without an alpha channel (the later steps keep that)
};

// Load at slot size, crop by the placement, sharpen for the reduction. Safe to run in parallel.
// A crop that is already the slot's size and needs no sharpening is not copied out: the photo is
// drawn from its window (at the photos' own resolution that saves a copy of each whole photo).
SlotPhoto prepareSlotPhoto(const SlotJob &job)
{
    SlotPhoto out;
    double loadFactor = 1.0;
    QImage photo = ImageCompositor::loadImageScaled(job.path, job.target, job.transform.scale, &loadFactor);
    if (photo.isNull())
        return out;
    // Alpha is judged on the decoded image; a photo with an alpha channel clears everySlotOpaque
    // and so keeps its collage from being reused for a strip.
    out.opaque = !photo.hasAlphaChannel();
    const QRect window = job.transform.isIdentity()
                             ? coverCropWindow(photo.size(), job.target)
                             : transformWindow(photo.size(), job.target, job.transform.scale, job.transform.tx,
                                               job.transform.ty);
    // Example: a 6000x4000 photo for a 600x900 slot loads at 1350x900 (loadFactor 0.225). Its
    // cover window is already 600x900, but sharpenAmount(0.225) is 0.6, so the crop is copied out
    // and sharpened. A photo decoded whole (loadFactor 1) whose window is exactly the slot size is
    // kept as it is.
    if (window.size() == job.target && ImageCompositor::sharpenAmount(loadFactor) <= 0) {
        out.image = std::move(photo);
        out.source = window;
        return out;
    }
    double cropFactor = 1.0;
    photo = job.transform.isIdentity()
                ? ImageCompositor::coverCrop(photo, job.target, &cropFactor)
                : ImageCompositor::applyPhotoTransform(photo, job.target, job.transform.scale,
                                                       job.transform.tx, job.transform.ty, &cropFactor);
    // The sharpening strength comes from the product of both reductions, the decoder's and the
    // crop's scaling.
    ImageCompositor::sharpenAfterDownscale(photo, cropFactor * loadFactor);
    out.source = photo.rect();
    out.image = std::move(photo);
    return out;
}

// The per-slot procedure shared by every composition: photo i into slot i. Decoding starts as soon
// as the canvas scale is known, on idle threads of the global pool, so it overlaps the overlay's
// decode and the canvas fill; the composing thread takes whatever jobs are left when it gets to
// drawing. Helpers only start on threads that are free at that moment, so a busy pool slows a
// composition down but can never stall it.
class SlotPhotos
{
public:
    // Each slot gets its canvas rectangle. A slot without a path, because the list is too short or
    // the string is empty, is recorded as missing and never becomes a job.
    SlotPhotos(const QStringList &photoPaths, const QVariantList &slotList, const QVariantList &transforms,
               double scale)
        : m_work(std::make_shared<Work>())
    {
        for (int i = 0; i < slotList.size(); ++i) {
            const QRect target = mapSlot(slotRect(slotList.at(i)), scale);
            m_targets.append(target);
            if (i >= photoPaths.size() || photoPaths.at(i).isEmpty()) {
                m_missing.append(i);
                continue;
            }
            m_work->jobs.append({i, photoPaths.at(i), target.size(), PhotoTransform::at(transforms, i)});
        }
        // results has one entry per job, and each entry is written only by the thread that claimed
        // that job, so no two threads write the same element.
        m_work->results.resize(m_work->jobs.size());
        // Every prepared photo is held until the canvas is painted, so decoding them one at a time
        // would not lower the peak: they are decoded side by side whatever the canvas.
        const int helpers = std::min<int>(m_work->jobs.size(), QThread::idealThreadCount());
        // running is raised before tryStart, so waitForHelpers cannot return while a started
        // helper is still uncounted. A refused start lowers it again and stops asking for more
        // helpers.
        for (int k = 0; k < helpers; ++k) {
            {
                QMutexLocker lock(&m_work->mutex);
                ++m_work->running;
            }
            // Each helper holds its own shared_ptr to Work, so the mutex and wait condition it
            // touches after run() stay alive until the lambda ends, even once SlotPhotos is gone.
            const std::shared_ptr<Work> work = m_work;
            if (!QThreadPool::globalInstance()->tryStart([work] {
                    work->run();
                    QMutexLocker lock(&work->mutex);
                    --work->running;
                    work->finished.wakeAll();
                })) {
                QMutexLocker lock(&m_work->mutex);
                --m_work->running;
                break;
            }
        }
    }

    ~SlotPhotos()
    {
        // Moving next to the end stops every helper's loop after the photo it is on, and the wait
        // means no helper is still decoding when the destructor returns, for example when compose
        // discards a plan and starts over.
        m_work->next.store(int(m_work->jobs.size()));
        m_work->waitForHelpers();
    }

    // A photo and the part of it that fills `target` on the canvas.
    struct Drawn
    {
        QRect target;
        QImage photo;
        QRect source;
    };
    using Placed = std::vector<Drawn>;

    // Every photo that could be prepared, processed, with the rectangle it is drawn into.
    Placed take(const PhotoProcessor &processor, const char *failText, CompositionReport *report)
    {
        Placed placed;
        // The calling thread decodes whatever jobs no helper has claimed, then waits for helpers
        // still finishing theirs; after that every results entry is final.
        m_work->run();
        m_work->waitForHelpers();
        QList<int> empty = m_missing;
        for (qsizetype j = 0; j < m_work->jobs.size(); ++j) {
            const SlotJob &job = m_work->jobs.at(j);
            // std::exchange empties the entry in results, so each prepared photo is held once, by
            // `placed`.
            SlotPhoto prepared = std::exchange(m_work->results[j], SlotPhoto());
            QImage photo = std::move(prepared.image);
            // A photo that did not decode leaves its slot empty and is named in
            // report->failedPhotos. The report's emptySlots then lists missing and failed slots
            // together, sorted by index.
            if (photo.isNull()) {
                qWarning() << failText << job.path;
                empty.append(job.index);
                if (report)
                    report->failedPhotos.append(job.path);
                continue;
            }
            if (processor) {
                // The processor works on the slot's pixels alone.
                if (prepared.source != photo.rect())
                    photo = photo.copy(prepared.source);
                prepared.source = photo.rect();
                processor(photo);
            }
            // everySlotOpaque stays true only if every job decoded without alpha and no slot was
            // missing or failed; it reads true before take() has run.
            m_everySlotOpaque = m_everySlotOpaque && prepared.opaque;
            placed.push_back({m_targets.at(job.index), std::move(photo), prepared.source});
        }
        m_everySlotOpaque = m_everySlotOpaque && empty.isEmpty();
        if (report) {
            std::sort(empty.begin(), empty.end());
            report->emptySlots = empty;
        }
        return placed;
    }

    // After take(): every slot got a photo read without an alpha channel.
    bool everySlotOpaque() const { return m_everySlotOpaque; }

private:
    struct Work
    {
        QList<SlotJob> jobs;
        std::vector<SlotPhoto> results;
        std::atomic<int> next{0};
        QMutex mutex;
        QWaitCondition finished;
        int running = 0;

        // next++ is an atomic fetch-and-add, so each job index is claimed by exactly one thread,
        // and an index past the end ends the loop for every thread.
        void run()
        {
            for (int i = next++; i < jobs.size(); i = next++)
                results[size_t(i)] = prepareSlotPhoto(jobs.at(i));
        }
        void waitForHelpers()
        {
            QMutexLocker lock(&mutex);
            while (running > 0)
                finished.wait(&mutex);
        }
    };

    std::shared_ptr<Work> m_work;
    QList<QRect> m_targets;
    QList<int> m_missing;
    bool m_everySlotOpaque = true;
};

// The overlay is converted to plain ARGB32 whatever its stored format; a file that does not decode
// gives false and leaves *overlay untouched.
bool loadOverlay(const QString &path, QImage *overlay)
{
    QImage loaded(path);
    if (loaded.isNull())
        return false;
    *overlay = loaded.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// Raw pixel loops over 32-bit ARGB words.
inline int red(quint32 p) { return (p >> 16) & 0xff; }
inline int green(quint32 p) { return (p >> 8) & 0xff; }
inline int blue(quint32 p) { return p & 0xff; }
} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

QString ImageCompositor::resolutionModeLabel(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("CAO (×2 mật độ in, ~1200dpi)");
    case 2:
        return QStringLiteral("BẰNG ẢNH GỐC (canvas tự phóng)");
    default:
        return QStringLiteral("THEO MÁY IN (như cũ)");
    }
}

void ImageCompositor::setPrinterDpi(int dpi)
{
    // Any value other than 300 is stored as 600, including 0 or an unknown dpi.
    const int stored = dpi == 300 ? 300 : 600;
    g_printerDpi.exchange(stored);
    qDebug().noquote() << "ImageCompositor: mật độ MÁY IN →" << stored << "dpi"
                       << "(canvas ghép không đổi — luôn dựng ở mốc 600dpi)";
}

int ImageCompositor::printerDpi()
{
    return g_printerDpi.load();
}

void ImageCompositor::setResolutionMode(int mode)
{
    // An unknown mode falls back to 0, the only mode in which compose may resample to 2480x3688.
    const int stored = (mode == 1 || mode == 2) ? mode : 0;
    g_resolutionMode.exchange(stored);
    qDebug().noquote() << "ImageCompositor: mốc độ phân giải ảnh ghép →" << resolutionModeLabel(stored)
                       << "| trần RAM lúc này" << fixed(ramMegapixelCeiling(), 1) << "MP";
}

int ImageCompositor::resolutionMode()
{
    return g_resolutionMode.load();
}

QThreadPool *ImageCompositor::heavyComposePool()
{
    // Built once on first use, since a function-local static is initialised only once, with one
    // low-priority thread; it is never deleted and lives as long as the process.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        qDebug() << "[ImageCompositor] Bể luồng ghép nặng: 1 luồng, ưu tiên THẤP";
        return p;
    }();
    return pool;
}

double ImageCompositor::ramMegapixelCeiling()
{
    // Example: 4e9 bytes available gives 4e9 * 0.5 / 10 / 1e6 = 200 MP; 16e9 gives 800, clamped to
    // 400; 5e8 gives 25, raised to 40. When SystemMemory reports 0 the ceiling is 100.
    const quint64 bytes = SystemMemory::availablePhysicalMemory();
    if (bytes == 0)
        return 100.0;
    return std::clamp(double(bytes) * 0.5 / 10.0 / 1000000.0, 40.0, 400.0);
}

double ImageCompositor::capScaleForRam(double scale, int width, int height, const char *label)
{
    // Example: a 1200x1800 overlay at scale 8 is 2.16 * 64 = 138.24 MP; against a ceiling of 100
    // it is capped to 8 * sqrt(100 / 138.24), about 6.80.
    const double mp = double(height) * double(width) * scale * scale / 1000000.0;
    const double ceiling = ramMegapixelCeiling();
    if (mp <= ceiling)
        return scale;
    // Multiplying by sqrt(ceiling / mp) brings the canvas area down to the ceiling, but never
    // below a factor of 1, so an overlay already above the ceiling is drawn at its own size.
    const double capped = std::max(1.0, scale * std::sqrt(ceiling / mp));
    qDebug().noquote() << "[ImageCompositor]" << label << ": canvas" << fixed(mp, 1) << "MP vượt trần RAM"
                       << fixed(ceiling, 1) << "MP → hạ hệ số" << fixed(scale, 2) << "→" << fixed(capped, 2);
    return capped;
}

QSize ImageCompositor::standardCanvasFor(const QSize &frameSize, const QString &printerName)
{
    // When the analyzer has no standard size, (-1, -1) is returned, an invalid size, and callers
    // test isValid() before using it.
    const LayoutAnalyzer analyzer;
    const QSize size = analyzer.detectPaperSize(frameSize, QStringLiteral("600dpi"), printerName);
    if (size.width() <= 0 || size.height() <= 0) {
        qWarning() << "ImageCompositor: LayoutAnalyzer không có khổ chuẩn cho" << "600dpi" << "với tỉ lệ"
                   << frameSize << "— giữ nguyên canvas";
        return {-1, -1};
    }
    return size;
}

double ImageCompositor::originalPhotoScale(const QStringList &photoPaths, const QVariantList &slotList)
{
    // Only the largest slot by area and the first photo whose header gives a usable size decide
    // the factor; photos after that one are not read.
    QRect largest;
    qint64 largestArea = 0;
    for (const QVariant &v : slotList) {
        const QRect r = slotRect(v);
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        const qint64 area = qint64(r.width()) * r.height();
        if (area > largestArea) {
            largestArea = area;
            largest = r;
        }
    }
    if (largestArea == 0)
        return 1.0;
    for (const QString &path : photoPaths) {
        if (path.isEmpty())
            continue;
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // Camera photos are stored sideways with an orientation tag; scale by what the guest sees.
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
        if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
            continue;
        // Example: largest slot 600x900 and a 6000x4000 photo: the photo is wider than the slot's
        // shape, so its usable width is 4000 * 0.667 = 2667 and the factor is 2667 / 600, about
        // 4.44. A photo smaller than the slot gives 1.
        const double a = double(largest.width()) / largest.height();
        const double p = double(size.width()) / size.height();
        const double usableWidth = p > a ? size.height() * a : double(size.width());
        const double factor = usableWidth / largest.width();
        return factor > 1.0 ? factor : 1.0;
    }
    return 1.0;
}

// ---------------------------------------------------------------------------------------------
// Placement

QColor ImageCompositor::sampleBackgroundColor(const QImage &overlay)
{
    if (overlay.isNull())
        return Qt::white;
    const int w = overlay.width();
    const int h = overlay.height();
    // Probed in order: edge midpoints, corners, then the centre; the first pixel at least half
    // opaque wins and is returned fully opaque. An overlay with none of these gives white.
    const QPoint probes[] = {{w / 2, 0},     {w / 2, h - 1}, {0, h / 2},
                             {w - 1, h / 2}, {0, 0},         {w - 1, 0},
                             {0, h - 1},     {w - 1, h - 1}, {w / 2, h / 2}};
    for (const QPoint &p : probes) {
        const QRgb c = overlay.pixel(p);
        if (qAlpha(c) >= 128)
            return QColor(qRed(c), qGreen(c), qBlue(c), 255);
    }
    return Qt::white;
}

void ImageCompositor::fillCanvasAndSlots(QPainter &painter, int canvasWidth, int canvasHeight,
                                         const QImage &overlay, const QVariantList &slotList,
                                         double scale)
{
    // The sampled colour fills the whole canvas, then each slot is painted white, so a slot left
    // empty or a photo with transparent parts shows white rather than the frame's colour.
    painter.fillRect(QRect(0, 0, canvasWidth, canvasHeight), sampleBackgroundColor(overlay));
    for (const QVariant &v : slotList)
        painter.fillRect(mapSlot(slotRect(v), scale), Qt::white);
}

// The parts of the canvas the frame overlay can change. Drawing the overlay scaled to the canvas
// samples every canvas pixel, yet over the photo slots the overlay is fully transparent and
// changes nothing: for a composition at the photos' resolution that is tens of megapixels of
// filtering for no effect. The overlay is cut into tiles; a tile whose pixels and their
// neighbours (the filter's reach) are all transparent is left out, the rest become one canvas
// region. Drawing the whole overlay once, clipped to that region, gives the very pixels one
// unclipped draw gives.
QRegion ImageCompositor::overlayReach(const QImage &overlay, int W, int H)
{
    QRegion rects;
    const int w0 = overlay.width();
    const int h0 = overlay.height();
    if (w0 <= 0 || h0 <= 0 || W <= 0 || H <= 0)
        return rects;
    // An overlay without alpha can change every pixel, so its reach is the whole canvas; an empty
    // overlay or canvas gives an empty region.
    if (!overlay.hasAlphaChannel())
        return QRegion(0, 0, W, H);
    const QImage argb = overlay.format() == QImage::Format_ARGB32 || overlay.format() == QImage::Format_ARGB32_Premultiplied
                            ? overlay
                            : overlay.convertToFormat(QImage::Format_ARGB32);
    // Example: a 1200x1800 overlay gives 75 x 113 tiles (1800 / 16 rounded up). Each run of seen
    // tiles in a tile row becomes one rectangle, widened by 2 canvas pixels each side for the
    // smoothing filter. At canvas 2400x3600, a run of tiles 3 to 5 in row 0 spans x from 96 - 2 =
    // 94 to 96 * 2 + 2 = 194 and y from 0 to 34.
    constexpr int T = 16;
    const int cols = (w0 + T - 1) / T;
    const int rows = (h0 + T - 1) / T;
    std::vector<char> seen(size_t(cols) * rows, 0);
    for (int y = 0; y < h0; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < w0; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            // This pixel reaches the tiles within one pixel of it.
            for (int ty = std::max(0, (y - 1) / T); ty <= std::min(rows - 1, (y + 1) / T); ++ty)
                for (int tx = std::max(0, (x - 1) / T); tx <= std::min(cols - 1, (x + 1) / T); ++tx)
                    seen[size_t(ty) * cols + tx] = 1;
        }
    }
    const double sx = double(W) / w0;
    const double sy = double(H) / h0;
    for (int ty = 0; ty < rows; ++ty) {
        const int top = std::max(0, int(std::floor(ty * T * sy)) - 2);
        const int bottom = std::min(H, int(std::ceil(std::min(h0, (ty + 1) * T) * sy)) + 2);
        for (int tx = 0; tx < cols;) {
            if (!seen[size_t(ty) * cols + tx]) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx < cols && seen[size_t(ty) * cols + tx])
                ++tx;
            const int left = std::max(0, int(std::floor(first * T * sx)) - 2);
            const int right = std::min(W, int(std::ceil(std::min(w0, tx * T) * sx)) + 2);
            rects += QRect(left, top, right - left, bottom - top);
        }
    }
    return rects;
}

// The overlay over the whole canvas, drawn only where it can change anything.
void ImageCompositor::drawOverlay(QPainter &painter, const QImage &overlay, int W, int H, const QRegion &reach)
{
    // The clip is switched off again afterwards, so later drawing with the same painter is not
    // limited to the overlay's reach.
    painter.setClipRegion(reach);
    painter.drawImage(QRect(0, 0, W, H), overlay);
    painter.setClipping(false);
}

QImage ImageCompositor::loadImageScaled(const QString &path, const QSize &slotSize, double zoom,
                                        double *loadFactor)
{
    // *loadFactor is the decoded width over the photo's upright width, and stays 1 when the photo
    // is decoded whole; the sharpening strength is later judged from it.
    if (loadFactor)
        *loadFactor = 1.0;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A whole photo is decoded once for the session's compositions (collage, then strip, at
    // native resolution both): the second finds it in memory.
    const auto decodeWhole = [&path] {
        // JPEG files, recognised by their start-of-image marker, are decoded by JpegCodec with
        // their EXIF orientation applied. Other files, or a JPEG it cannot decode, are read by
        // QImageReader with automatic orientation. The result is remembered under the photo's
        // path.
        QImage kept = RecentImages::recall(path);
        if (!kept.isNull())
            return kept;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.peek(2) == QByteArray("\xFF\xD8", 2)) {
            const QByteArray jpeg = file.readAll();
            kept = JpegCodec::decode(jpeg);
            if (!kept.isNull())
                kept = JpegCodec::transformed(kept, JpegCodec::upright(JpegCodec::exifOrientation(jpeg)));
        }
        if (kept.isNull()) {
            QImageReader whole(path);
            whole.setAutoTransform(true);
            kept = whole.read();
        }
        RecentImages::remember(path, kept);
        return kept;
    };
    // Without a readable header size or a non-empty slot no reduction can be planned, so the photo
    // is decoded whole.
    if (!full.isValid() || full.width() <= 0 || full.height() <= 0 || slotSize.width() <= 0
        || slotSize.height() <= 0)
        return decodeWhole();

    // The header gives the stored size; a rotating orientation tag swaps what the guest sees.
    const bool swapped = reader.autoTransform()
                         && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const int iw = swapped ? full.height() : full.width();
    const int ih = swapped ? full.width() : full.height();

    // A zoom below 1 counts as 1, and f is the smallest reduction that still covers the zoomed
    // slot in both directions. Example: stored 6000x4000 without rotation, slot 600x900, zoom 1: f
    // = max(600 / 6000, 900 / 4000) = 0.225, so the decoder is asked for 1350x900 and loadFactor
    // becomes 0.225. At zoom 2, f = 0.45 and it asks for 2700x1800.
    const double z = std::max(zoom, 1.0);
    const double f = std::max(roundi(slotSize.width() * z) / double(iw),
                              roundi(slotSize.height() * z) / double(ih));
    // A photo no larger than the zoomed slot is never enlarged by the decoder: it is decoded whole
    // and scaled later.
    if (f >= 1.0)
        return decodeWhole();

    const QSize scaled(std::max(1, roundi(f * iw)), std::max(1, roundi(f * ih)));
    // setScaledSize works in stored orientation, so a sideways photo is given the transposed size
    // and comes back rotated by the reader.
    reader.setScaledSize(swapped ? scaled.transposed() : scaled);
    QImage image = reader.read();
    // A failed scaled read falls back to the whole decode, leaving loadFactor at 1.
    if (image.isNull())
        return decodeWhole();
    if (loadFactor)
        *loadFactor = double(image.width()) / iw;
    return image;
}

QImage ImageCompositor::coverCrop(const QImage &photo, const QSize &target, double *cropFactor)
{
    if (cropFactor)
        *cropFactor = 1.0;
    // cropFactor is the slot's width over the window's width, the reduction the crop's scaling
    // applies. A null photo or an empty window gives an unscaled copy with factor 1.
    const QRect crop = coverCropWindow(photo.size(), target);
    if (photo.isNull() || crop.isEmpty())
        return photo.copy();
    if (cropFactor)
        *cropFactor = double(target.width()) / crop.width();
    return scaledRegion(photo, crop, target);
}

QImage ImageCompositor::applyPhotoTransform(const QImage &photo, const QSize &target, double zoom,
                                            double tx, double ty, double *cropFactor)
{
    if (cropFactor)
        *cropFactor = 1.0;
    const QRect window = transformWindow(photo.size(), target, zoom, tx, ty);
    if (photo.isNull() || window.isEmpty())
        return photo.copy();
    // As in coverCrop, the factor is the slot's width over the chosen window's width; a window
    // narrower than the slot gives a factor above 1 and no sharpening.
    if (cropFactor)
        *cropFactor = double(target.width()) / window.width();
    return scaledRegion(photo, window, target);
}

// ---------------------------------------------------------------------------------------------
// Whole-frame compositions

namespace {
// The overlay's size comes from its header so that photo decoding can start before the overlay
// itself is decoded; a header that cannot be read falls back to decoding the overlay first.
struct OverlaySource
{
    // path is the overlay file, size the size planning uses (header first, decoded pixels once
    // known), image the decoded overlay or null.
    QString path;
    QSize size;
    QImage image;

    explicit OverlaySource(const QString &overlayPath)
        : path(overlayPath)
    {
        // Only the header is read here. If it gives no size, the overlay is decoded at once so
        // planning still has one; sizeKnown() is false when even that fails.
        QImageReader header(overlayPath);
        size = header.size();
        if (!size.isValid() || size.isEmpty())
            load();
    }

    // Decodes at most once. True only when the decoded pixels match the size planning used; on a
    // mismatch size takes the decoded size and the result is false with a non-null image, which
    // compose takes as the cue to plan again. A null image means the decode failed.
    bool load()
    {
        if (image.isNull() && !loadOverlay(path, &image))
            return false;
        if (image.size() != size) {
            size = image.size();
            return false;
        }
        return true;
    }
    bool sizeKnown() const { return size.isValid() && !size.isEmpty(); }
};
} // namespace

bool ImageCompositor::compose(const QStringList &photoPaths, const QString &overlayPath,
                              const QVariantList &slotList, const QString &outputPath,
                              const QVariantList &transforms, const QString &printerName,
                              const PhotoProcessor &processor, CompositionReport *report)
{
    if (report)
        report->clear();
    if (overlayPath.isEmpty() || slotList.isEmpty()) {
        qWarning() << "ImageCompositor: Missing overlay or slot metadata";
        return false;
    }
    OverlaySource overlay(overlayPath);
    if (!overlay.sizeKnown()) {
        qWarning() << "ImageCompositor: Failed to load overlay" << overlayPath;
        return false;
    }
    // For a printer LayoutAnalyzer::isQw410Printer accepts, the standard size and resolution mode
    // are skipped and only the RAM cap is applied to a factor of 1.
    const bool qw410 = LayoutAnalyzer::isQw410Printer(printerName);
    // One read of the mode for the whole composition.
    const int mode = resolutionMode();

    int W = 0, H = 0;
    double scale = 1.0;
    // plan sets W, H and scale from a frame size and runs again if the decoded overlay differs
    // from its header. Example: a 1200x1800 overlay with a 2400x3600 standard gives l = 2; mode 1
    // raises u to 4, mode 2 to originalPhotoScale's factor when that is larger; capScaleForRam may
    // then lower u, never below 1. A factor of 1 or less keeps the overlay's own size.
    const auto plan = [&](const QSize &frame) {
        const int W0 = frame.width();
        const int H0 = frame.height();
        double l = 1.0;
        double u = 1.0;
        if (!qw410) {
            const LayoutAnalyzer analyzer;
            const QSize standard = analyzer.detectPaperSize(frame, QStringLiteral("600dpi"), printerName);
            if (standard.width() <= 0 || standard.height() <= 0) {
                qWarning() << "ImageCompositor: LayoutAnalyzer không có khổ chuẩn cho" << "600dpi"
                           << "với tỉ lệ" << frame << "— giữ nguyên canvas";
            } else {
                l = std::min(double(standard.width()) / W0, double(standard.height()) / H0);
                // A raise of 1% or less is ignored, as is any shrink, so l never falls below 1.
                if (!(l > 1.01))
                    l = 1.0;
            }
            u = l;
            if (mode == 1 || mode == 2) {
                const double m = mode == 1 ? 2.0 * l : originalPhotoScale(photoPaths, slotList);
                if (l < m) {
                    u = m;
                    qDebug().noquote() << "ImageCompositor::compose: mốc" << (mode == 1 ? "CAO" : "ẢNH GỐC")
                                       << "→ hệ số" << fixed(l, 2) << "→" << fixed(m, 2);
                }
            }
        }
        const double Z = capScaleForRam(u, W0, H0, "compose");
        W = W0;
        H = H0;
        scale = 1.0;
        if (Z > 1.0) {
            W = roundi(W0 * Z);
            H = roundi(H0 * Z);
            scale = Z;
            const double mp = double(W) * H / 1000000.0;
            qDebug().noquote() << "ImageCompositor::compose: nâng canvas" << W0 << "x" << H0 << "→" << W << "x"
                               << H << "(x" << fixed(Z, 2) << ") =" << fixed(mp, 1) << "MP, RAM ước tính ~"
                               << fixed(mp * 10 / 1024, 2) << "GB";
        }
    };

    plan(overlay.size);
    // Photo decoding starts here, before the overlay is decoded, using the scale planned from the
    // header.
    auto photos = std::make_unique<SlotPhotos>(photoPaths, slotList, transforms, scale);
    if (!overlay.load()) {
        if (overlay.image.isNull()) {
            qWarning() << "ImageCompositor: Failed to load overlay" << overlayPath;
            return false;
        }
        // The header told another size than the pixels: plan again from the decoded image.
        photos.reset();
        plan(overlay.size);
        photos = std::make_unique<SlotPhotos>(photoPaths, slotList, transforms, scale);
    }

    // The canvas is allocated only after planning; a size that cannot be allocated gives a null
    // image and the composition fails.
    QImage canvas = newOpaqueCanvas(W, H);
    if (canvas.isNull()) {
        qWarning() << "ImageCompositor: Failed to allocate canvas" << W << "x" << H;
        return false;
    }
    bool everySlotOpaque = false;
    {
        const SlotPhotos::Placed placed = photos->take(processor, "ImageCompositor: Failed to load photo at", report);
        everySlotOpaque = photos->everySlotOpaque();
        photos.reset();
        // Painting order in each band: background and white slots, photos into their slot
        // rectangles, then the overlay over them within its reach.
        const QRegion reach = overlayReach(overlay.image, W, H);
        paintInBands(canvas, [&](QPainter &painter) {
            fillCanvasAndSlots(painter, W, H, overlay.image, slotList, scale);
            for (const auto &p : placed)
                painter.drawImage(p.target, p.photo, p.source);
            drawOverlay(painter, overlay.image, W, H, reach);
        });
    }

    QImage result;
    bool resampled = false;
    if (qw410) {
        result = newOpaqueCanvas(W, H);
        result.fill(sampleBackgroundColor(overlay.image));
        // A portrait canvas is shrunk so at least 30 pixels are free across and 20 down, then
        // centred on the background. Example: 1200x1800 gives f = min(0.975, 0.989) = 0.975, so
        // the picture is 1170x1755 at (15, 22). A landscape canvas keeps f = 1.
        const double f = W <= H ? std::min(double(W - 30) / W, double(H - 20) / H) : 1.0;
        const int sw = roundi(W * f);
        const int sh = roundi(H * f);
        QPainter painter(&result);
        setupPainter(painter);
        painter.drawImage(QRect((W - sw) / 2, (H - sh) / 2, sw, sh), canvas);
        painter.end();
        canvas = QImage();
    } else {
        result = std::move(canvas);
        // Only in mode 0 and only when the canvas aspect is within 0.05 of 2480:3688. Example:
        // 1200x1800 has aspect 0.667, about 0.006 away, and is rescaled to exactly 2480x3688,
        // whether that enlarges or reduces it.
        if (H > 0 && mode == 0 && std::abs(double(W) / H - 2480.0 / 3688.0) < 0.05) {
            result = result.scaled(2480, 3688, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            resampled = true;
            qDebug().noquote() << "ImageCompositor::compose: resized to DNP-exact 2480x3688 (khổ 10x15/4x6)";
        }
    }

    asPlainArgb(result);
    if (!writeOutput(result, outputPath, "Failed to create compositor output directory:",
                     "ImageCompositor: Failed to save result to", "ImageCompositor: Successfully saved composition to"))
        return false;
    // Only a plain collage is recorded: not for the qw410 branch, not when resampled, not with a
    // processor, and only when every slot holds an opaque photo. Recording follows a successful
    // write, so a failed save never offers its path for reuse.
    if (!qw410 && !resampled && !processor && everySlotOpaque) {
        const QString inputs = compositionInputs(photoPaths, overlayPath, slotList, transforms);
        QMutexLocker lock(&g_plainLock);
        g_lastPlain = {inputs, QSize(W, H), scale, outputPath};
    }
    return true;
}

bool ImageCompositor::composeRawFiltered(const QStringList &photoPaths, const QString &overlayPath,
                                         const QVariantList &slotList, const QString &outputPath,
                                         const QVariantList &transforms,
                                         const PhotoProcessor &processor, CompositionReport *report)
{
    if (report)
        report->clear();
    if (overlayPath.isEmpty() || slotList.isEmpty()) {
        qWarning() << "[ImageCompositor] composeRawFiltered: Missing overlay or slot metadata";
        return false;
    }
    QImage overlay;
    if (!loadOverlay(overlayPath, &overlay)) {
        qWarning() << "[ImageCompositor] composeRawFiltered: Failed to load overlay:" << overlayPath;
        return false;
    }
    const int W0 = overlay.width();
    const int H0 = overlay.height();
    const int mode = resolutionMode();

    double e = 1.0;
    const QSize standard = standardCanvasFor(overlay.size(), QString());
    if (standard.isValid()) {
        // The raw strip aims at three times the standard size, found without a printer name.
        // Example: a 600x1800 overlay with a 1200x3600 standard gives min(6, 6) = 6 before the RAM
        // cap. No standard, or a raise of 1% or less, leaves 1.
        e = std::min(3.0 * standard.width() / W0, 3.0 * standard.height() / H0);
        if (!(e > 1.01))
            e = 1.0;
    }
    // Only mode 2 can raise the factor further, to the photos' own resolution; mode 1 changes
    // nothing here.
    if (mode == 2) {
        const double h = originalPhotoScale(photoPaths, slotList);
        if (e < h) {
            qDebug().noquote() << "[ImageCompositor] composeRawFiltered: mốc ẢNH GỐC → hệ số" << fixed(e, 2)
                               << "→" << fixed(h, 2);
            e = h;
        }
    }
    const double m = capScaleForRam(e, W0, H0, "composeRawFiltered");
    int W = W0;
    int H = H0;
    double scale = 1.0;
    if (m > 1.0) {
        W = roundi(W0 * m);
        H = roundi(H0 * m);
        scale = m;
        qDebug().noquote() << "[ImageCompositor] composeRawFiltered: nâng canvas digital" << W0 << "x" << H0
                           << "→" << W << "x" << H << "(x" << fixed(m, 2) << ")";
    }

    // Reuse is tried only without a processor, since the collage's pixels are unfiltered, and
    // needs the same inputs, canvas size and scale the collage recorded.
    if (!processor) {
        bool failed = false;
        if (reusePlainComposition(compositionInputs(photoPaths, overlayPath, slotList, transforms), QSize(W, H), scale,
                                  outputPath, "[ImageCompositor] composeRawFiltered: Cannot create dir:",
                                  "[ImageCompositor] composeRawFiltered: Failed to save:",
                                  "[ImageCompositor] composeRawFiltered: Saved raw strip:", &failed))
            return !failed;
    }

    SlotPhotos photos(photoPaths, slotList, transforms, scale);
    QImage canvas = newOpaqueCanvas(W, H);
    if (canvas.isNull()) {
        qWarning() << "[ImageCompositor] composeRawFiltered: Failed to allocate canvas" << W << "x" << H;
        return false;
    }
    {
        const SlotPhotos::Placed placed =
            photos.take(processor, "[ImageCompositor] composeRawFiltered: Failed to load photo:", report);
        // Unlike compose, slots are not painted white: only the sampled background lies under the
        // photos and under empty slots.
        const QColor background = sampleBackgroundColor(overlay);
        const QRegion reach = overlayReach(overlay, W, H);
        paintInBands(canvas, [&](QPainter &painter) {
            painter.fillRect(QRect(0, 0, W, H), background);
            for (const auto &p : placed)
                painter.drawImage(p.target, p.photo, p.source);
            drawOverlay(painter, overlay, W, H, reach);
        });
    }

    asPlainArgb(canvas);
    return writeOutput(canvas, outputPath, "[ImageCompositor] composeRawFiltered: Cannot create dir:",
                       "[ImageCompositor] composeRawFiltered: Failed to save:",
                       "[ImageCompositor] composeRawFiltered: Saved raw strip:");
}

bool ImageCompositor::composeRaw(const QStringList &photoPaths, const QString &overlayPath,
                                 const QVariantList &slotList, const QString &outputPath,
                                 const QVariantList &transforms, CompositionReport *report)
{
    return composeRawFiltered(photoPaths, overlayPath, slotList, outputPath, transforms, {}, report);
}

// ---------------------------------------------------------------------------------------------
// Strips and cut sheets

QImage ImageCompositor::renderStrip(const QStringList &photoPaths, const QImage &overlay,
                                    const QVariantList &slotList, const QVariantList &transforms,
                                    double scale, CompositionReport *report)
{
    const int w = overlay.width();
    const int h = overlay.height();
    int W = w;
    int H = h;
    double c = scale;
    // Factors up to 1.01 count as 1, the overlay's own size; every caller here passes a factor
    // already capped for RAM or exactly 1. A canvas that cannot be allocated comes back null,
    // while missing photos only leave slots white.
    if (c > 1.01) {
        W = roundi(w * c);
        H = roundi(h * c);
        qDebug().noquote() << "[ImageCompositor] renderStrip: nâng canvas" << w << "x" << h << "→" << W
                           << "x" << H << "(x" << fixed(c, 2) << ")";
    } else {
        c = 1.0;
    }
    SlotPhotos photos(photoPaths, slotList, transforms, c);
    QImage canvas = newOpaqueCanvas(W, H);
    if (canvas.isNull())
        return canvas;
    {
        const SlotPhotos::Placed placed = photos.take({}, "[ImageCompositor] renderStrip: Failed to load photo:", report);
        const QRegion reach = overlayReach(overlay, W, H);
        paintInBands(canvas, [&](QPainter &painter) {
            fillCanvasAndSlots(painter, W, H, overlay, slotList, c);
            for (const auto &p : placed)
                painter.drawImage(p.target, p.photo, p.source);
            drawOverlay(painter, overlay, W, H, reach);
        });
    }
    asPlainArgb(canvas);
    return canvas;
}

namespace {
// Log texts for one sheet operation: missing input, overlay load failure, folder failure, save
// failure (also used when the sheet comes back null) and success.
struct CutTexts
{
    const char *missing;
    const char *overlay;
    const char *folder;
    const char *save;
    const char *saved;
};

const CutTexts kCutTexts{"[ImageCompositor] composeWithCut: Missing overlay or slot metadata",
                         "[ImageCompositor] composeWithCut: Failed to load overlay:",
                         "[ImageCompositor] composeWithCut: Failed to create output dir:",
                         "[ImageCompositor] composeWithCut: Failed to save:",
                         "[ImageCompositor] composeWithCut: Saved 4x6 composite:"};
const CutTexts kQw410Texts{"[ImageCompositor] composeWithCutQW410: Missing overlay or slot metadata",
                           "[ImageCompositor] composeWithCutQW410: Failed to load overlay:",
                           "[ImageCompositor] composeWithCutQW410: Failed to create output dir:",
                           "[ImageCompositor] composeWithCutQW410: Failed to save:",
                           "[ImageCompositor] composeWithCutQW410: Saved 15x10 composite:"};
const CutTexts kHorizontalTexts{
    "[ImageCompositor] composeWithCutHorizontal: Missing overlay or slot metadata",
    "[ImageCompositor] composeWithCutHorizontal: Failed to load overlay:",
    "[ImageCompositor] composeWithCutHorizontal: Failed to create output dir:",
    "[ImageCompositor] composeWithCutHorizontal: Failed to save:",
    "[ImageCompositor] composeWithCutHorizontal: Saved 15x10 landscape composite:"};

// The shared start and end of the three sheet-writing operations.
template<typename MakeSheet>
bool writeSheet(const CutTexts &texts, const QString &overlayPath, const QVariantList &slotList,
                const QString &outputPath, CompositionReport *report, MakeSheet makeSheet)
{
    // The report is cleared before any check, so a call that fails early leaves it empty;
    // makeSheet gets the overlay as plain ARGB32 and a null sheet counts as a save failure.
    if (report)
        report->clear();
    if (overlayPath.isEmpty() || slotList.isEmpty()) {
        qWarning() << texts.missing;
        return false;
    }
    QImage overlay;
    if (!loadOverlay(overlayPath, &overlay)) {
        qWarning() << texts.overlay << overlayPath;
        return false;
    }
    const QImage sheet = makeSheet(overlay);
    if (sheet.isNull()) {
        qWarning() << texts.save << outputPath;
        return false;
    }
    return writeOutput(sheet, outputPath, texts.folder, texts.save, texts.saved);
}
} // namespace

bool ImageCompositor::composeWithCut(const QStringList &photoPaths, const QString &overlayPath,
                                     const QVariantList &slotList, const QString &outputPath,
                                     const QVariantList &transforms, const QString &printerName,
                                     int sheetWidth, int sheetHeight, int cutShift, int kerf,
                                     CompositionReport *report)
{
    const bool qw410 = LayoutAnalyzer::isQw410Printer(printerName);
    return writeSheet(kCutTexts, overlayPath, slotList, outputPath, report, [&](const QImage &overlay) {
        const int W0 = overlay.width();
        const int H0 = overlay.height();
        double g = 1.0;
        if (!qw410) {
            // The strip is sized to fill half the sheet's width or its full height, whichever
            // needs more. Example: sheet 2480x3688, overlay 600x1800: max(1, 1240 / 600, 3688 /
            // 1800) = max(1, 2.067, 2.049) = 2.067, then capped for RAM.
            const double wanted = std::max({1.0, double(sheetWidth / 2) / W0, double(sheetHeight) / H0});
            g = capScaleForRam(wanted, W0, H0, "composeWithCut");
        }
        QImage strip = renderStrip(photoPaths, overlay, slotList, transforms, g, report);
        if (strip.isNull())
            return strip;
        if (qw410) {
            // In the qw410 branch the strip stays at the overlay's size and is doubled side by
            // side with a 30-pixel outer margin; sheetWidth, sheetHeight, cutShift and kerf play
            // no part.
            QImage sheet = duplicateStripSideBySide(strip, sampleBackgroundColor(overlay), 30, 0, 0);
            qDebug() << "[ImageCompositor] composeWithCut QW410: strip=" << strip.width() << "x"
                     << strip.height() << "→ sheet=" << sheet.width() << "x" << sheet.height();
            return sheet;
        }
        // A vertical cut in kerf mode: the strip is fitted to half the sheet less half the kerf
        // and drawn once on each side of the cut.
        QImage sheet = buildCutCanvas(strip, sheetWidth, sheetHeight, false, cutShift, true, kerf);
        qDebug() << "[ImageCompositor] composeWithCut RX1: content=" << sheetWidth << "x" << sheetHeight
                 << "→ canvas=" << sheet.width() << "x" << sheet.height() << "| cut="
                 << sheetWidth / 2 - cutShift << "| cutShift=" << cutShift << "| kerf=" << kerf;
        return sheet;
    });
}

bool ImageCompositor::composeWithCutQW410(const QStringList &photoPaths, const QString &overlayPath,
                                          const QVariantList &slotList, const QString &outputPath,
                                          const QVariantList &transforms, CompositionReport *report)
{
    return writeSheet(kQw410Texts, overlayPath, slotList, outputPath, report, [&](const QImage &overlay) {
        QImage strip = renderStrip(photoPaths, overlay, slotList, transforms, 1.0, report);
        if (strip.isNull())
            return strip;
        QImage sheet = tripleStripRotated(strip);
        qDebug() << "[ImageCompositor] composeWithCutQW410: strip=" << strip.width() << "x"
                 << strip.height() << "→ rotated" << sheet.width() << "x" << sheet.height();
        return sheet;
    });
}

bool ImageCompositor::composeWithCutHorizontal(const QStringList &photoPaths, const QString &overlayPath,
                                               const QVariantList &slotList, const QString &outputPath,
                                               const QVariantList &transforms, CompositionReport *report)
{
    return writeSheet(kHorizontalTexts, overlayPath, slotList, outputPath, report, [&](const QImage &overlay) {
        const int W0 = overlay.width();
        const int H0 = overlay.height();
        double c = 1.0;
        const QSize standard = standardCanvasFor(overlay.size(), QString());
        if (standard.isValid()) {
            c = std::min(double(standard.width()) / W0, double(standard.height()) / H0);
            if (!(c > 1.01))
                c = 1.0;
        }
        const double e = capScaleForRam(c, W0, H0, "composeWithCutHorizontal");
        QImage strip = renderStrip(photoPaths, overlay, slotList, transforms, e, report);
        if (strip.isNull())
            return strip;
        // The sheet is one strip wide and two strips tall, cut across its height with shift 84 and
        // no kerf, so the cut lies 84 pixels above the middle, within cutPosition's quarter
        // limits.
        QImage sheet = buildCutCanvas(strip, strip.width(), 2 * strip.height(), true, 84, false, 0);
        qDebug() << "[ImageCompositor] composeWithCutHorizontal: strip=" << strip.width() << "x"
                 << strip.height() << "→ sheet=" << sheet.width() << "x" << sheet.height();
        return sheet;
    });
}

QImage ImageCompositor::composeCutCanvasFromStrip(const QImage &input, bool qw410Printer, int cutShift,
                                                  int kerf)
{
    if (input.isNull())
        return {};
    QImage strip = input; // shared; the steps below make new images and never write into it
    // aspect is width over height, and above 2 the strip is laid out as a landscape strip. Any
    // other strip, for a printer outside the qw410 branch, goes straight to the 2480x3688 kerf
    // sheet at its own size.
    const double aspect = strip.height() > 0 ? double(strip.width()) / strip.height() : 0.0;
    if (!qw410Printer && (strip.height() <= 0 || aspect <= 2.0))
        return buildCutCanvas(strip, 2480, 3688, false, cutShift, true, kerf);

    const QSize standard = standardCanvasFor(strip.size(), qw410Printer ? QStringLiteral("QW410") : QString());
    // Only a strip larger than the standard size in some direction is brought to that size, then
    // sharpened by the width ratio; a smaller strip is left as it is.
    if (standard.isValid() && (standard.width() < strip.width() || standard.height() < strip.height())) {
        qDebug().noquote() << "[ImageCompositor] composeCutCanvasFromStrip: thu strip về mật độ in"
                           << strip.width() << "x" << strip.height() << "→" << standard.width() << "x"
                           << standard.height() << "(canvas cắt phụ thuộc kích thước strip)";
        const double factor = double(standard.width()) / strip.width();
        strip = strip.scaled(standard, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        sharpenAfterDownscale(strip, factor);
    }
    if (qw410Printer)
        return tripleStripRotated(strip);
    if (aspect > 2.0)
        return buildCutCanvas(strip, strip.width(), 2 * strip.height(), true, 84, false, 0);
    return buildCutCanvas(strip, 2480, 3688, false, cutShift, true, kerf);
}

// ---------------------------------------------------------------------------------------------
// Cut-sheet layouts

int ImageCompositor::cutPosition(int acrossSize, int cutShift)
{
    // The cut sits cutShift before the middle but never outside the middle half. Example: L =
    // 2480, shift 20: min(1220, 1860) = 1220, max(620, 1220) = 1220; a shift of 1000 gives 240,
    // raised to 620.
    const int L = acrossSize;
    return std::max(L / 4, std::min(L / 2 - cutShift, (3 * L) / 4));
}

QImage ImageCompositor::buildCutCanvas(const QImage &strip, int sheetWidth, int sheetHeight,
                                       bool horizontal, int cutShift, bool kerfMode, int kerf)
{
    const int W = sheetWidth;
    const int H = sheetHeight;
    // L is the sheet's length across the cut and S its length along it: width and height for a
    // vertical cut, the other way round for a horizontal one.
    const int L = horizontal ? H : W;
    const int S = horizontal ? W : H;
    const int cut = cutPosition(L, cutShift);
    QImage sheet = newCanvas(W, H);
    if (sheet.isNull())
        return sheet;
    sheet.fill(sampleBackgroundColor(strip));
    QPainter painter(&sheet);
    setupPainter(painter);

    const auto across = [horizontal](int from, int size, int S) {
        return horizontal ? QRect(0, from, S, size) : QRect(from, 0, size, S);
    };

    // Each side gets a piece half the sheet less half the kerf long, centred in the room before or
    // after the kerf and clipped to that room. Example: L = 2480, cut 1220, kerf 40: hk = 20, hw =
    // 1220, e1 = 1200, e2 = 1240; the first piece is drawn at -10 and clipped to 0..1200, the
    // second at 1250, covering 1250..2470.
    if (kerfMode) {
        const int hk = std::max(kerf, 0) / 2;
        const int hw = L / 2 - hk;
        const int e1 = std::max(cut - hk, 0);
        const int e2 = std::min(cut + hk, L);
        const QImage piece = fitOrPad(strip, horizontal ? QSize(S, hw) : QSize(hw, S), horizontal, true);
        const auto drawAt = [&](int pos) {
            painter.drawImage(horizontal ? QPoint(0, pos) : QPoint(pos, 0), piece);
        };
        painter.setClipRect(across(0, e1, S));
        drawAt(e1 / 2 - hw / 2);
        painter.setClipRect(across(e2, L - e2, S));
        drawAt(e2 + (L - e2) / 2 - hw / 2);
        return sheet;
    }

    // Without kerf the sheet is split exactly at the cut and the strip is fitted to each part
    // separately, so unequal parts hold differently scaled or cropped copies.
    const QSize first = horizontal ? QSize(S, cut) : QSize(cut, S);
    const QSize second = horizontal ? QSize(S, L - cut) : QSize(L - cut, S);
    const QImage a = fitOrPad(strip, first, horizontal, false);
    const QImage b = fitOrPad(strip, second, horizontal, false);
    painter.drawImage(QRect(QPoint(0, 0), first), a);
    painter.drawImage(QRect(horizontal ? QPoint(0, cut) : QPoint(cut, 0), second), b);
    return sheet;
}

QImage ImageCompositor::fitOrPad(const QImage &strip, const QSize &target, bool horizontal,
                                 bool preserveLength)
{
    const int tw = target.width();
    const int th = target.height();
    const int stripAlong = horizontal ? strip.width() : strip.height();
    const int stripAcross = horizontal ? strip.height() : strip.width();
    const int targetAlong = horizontal ? tw : th;
    const int targetAcross = horizontal ? th : tw;
    const QColor background = sampleBackgroundColor(strip);

    // The strip is scaled so its length along the cut matches, then either stretched to the target
    // if the other side is off by at most 2%, or centred on the background. Example: strip
    // 1200x3600 into 1220x3688 (vertical): t = 1.0244, across becomes 1229, off by 0.74%, so it is
    // stretched to 1220x3688.
    if (preserveLength && stripAlong > 0 && targetAlong > 0) {
        const double t = double(targetAlong) / stripAlong;
        const int scaledAcross = roundi(stripAcross * t);
        const double dev = targetAcross < 1 ? 1.0 : std::abs(targetAcross - scaledAcross) / double(targetAcross);
        if (dev <= 0.02) {
            QImage out = strip.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            sharpenAfterDownscale(out, t);
            qDebug().noquote() << "[ImageCompositor] fitOrPad(preserveLength): strip" << strip.size()
                               << "→ kéo khít ô" << target << "| méo" << fixed(dev * 100, 2) << "%";
            return out;
        }
        const QSize scaledSize = horizontal ? QSize(targetAlong, scaledAcross) : QSize(scaledAcross, targetAlong);
        QImage scaled = strip.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        sharpenAfterDownscale(scaled, t);
        QImage out = newCanvas(tw, th);
        out.fill(background);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QPoint((tw - scaled.width()) / 2, (th - scaled.height()) / 2), scaled);
        p.end();
        qWarning().noquote() << "[ImageCompositor] fitOrPad(preserveLength): strip" << strip.size()
                             << "lệch tỉ lệ" << fixed(dev * 100, 1) << "% so với ô" << target
                             << "— lấp nền, KIỂM TRA LẠI khổ frame";
        return out;
    }

    // A strip at least as large as the target across the cut is cover-cropped and sharpened. A
    // smaller one is still cover-cropped, and so enlarged, when the aspect ratios differ by at
    // most 5%; beyond that it is centred unscaled on the background, cut off wherever it is
    // larger.
    const bool coversAcross = horizontal ? strip.height() >= th : strip.width() >= tw;
    const auto cropAndSharpen = [&] {
        double factor = 1.0;
        QImage out = coverCrop(strip, target, &factor);
        sharpenAfterDownscale(out, factor);
        return out;
    };
    if (coversAcross)
        return cropAndSharpen();

    const double sa = strip.height() > 0 ? double(strip.width()) / strip.height() : 0.0;
    const double ta = th > 0 ? double(tw) / th : 0.0;
    const double dev = (th <= 0 || ta <= 0) ? 1.0 : std::abs(sa - ta) / ta;
    if (dev <= 0.05)
        return cropAndSharpen();

    QImage out = newCanvas(tw, th);
    out.fill(background);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QPoint((tw - strip.width()) / 2, (th - strip.height()) / 2), strip);
    p.end();
    qWarning().noquote() << "[ImageCompositor] fitOrPad: aspect lệch quá 5% (diff=" << fixed(dev * 100, 1)
                         << "%) — strip=" << strip.width() << "x" << strip.height() << "target=" << target
                         << "→ giữ nguyên strip + tô màu nền, không phóng to (cần xem lại layout này)";
    return out;
}

QImage ImageCompositor::duplicateStripSideBySide(const QImage &strip, const QColor &background,
                                                 int outerMargin, int innerMargin, int verticalMargin)
{
    const int w = strip.width();
    const int h = strip.height();
    if (w <= 0 || h <= 0)
        return {};
    // Each half is the strip's width; the copy is scaled to fit inside the margins and centred.
    // Example: strip 1200x3600 with margins 30, 0, 0: s = min(0.975, 1) = 0.975, copies 1170x3510
    // at x = 30 and x = 1200, y = 45, on a 2400x3600 sheet.
    const int a = outerMargin;
    const int b = innerMargin;
    const int v = verticalMargin;
    QImage sheet = newCanvas(2 * w, h);
    sheet.fill(background);
    const double s = std::min(double(w - a - b) / w, double(h - 2 * v) / h);
    const int sw = roundi(w * s);
    const int sh = roundi(h * s);
    const int px = (w - a - b - sw) / 2;
    const int y = v + (h - 2 * v - sh) / 2;
    QPainter painter(&sheet);
    setupPainter(painter);
    painter.drawImage(QRect(a + px, y, sw, sh), strip);
    painter.drawImage(QRect(w + b + px, y, sw, sh), strip);
    return sheet;
}

QImage ImageCompositor::tripleStripRotated(const QImage &strip)
{
    const int w = strip.width();
    const int h = strip.height();
    if (w <= 0 || h <= 0)
        return {};
    QImage sheet = newCanvas(3 * w, h);
    sheet.fill(sampleBackgroundColor(strip));
    // Three cells share the width less 50 pixels of margins and gaps, with 20 pixels top and
    // bottom. Example: strip 1200x3600: cell 1183, s = min(0.986, 0.989), copies 1183x3549 at x =
    // 20, 1208 and 2397, y = 25.
    const int cell = (3 * w - 50) / 3;
    const double s = std::min(double(cell) / w, double(h - 40) / h);
    const int sw = roundi(w * s);
    const int sh = roundi(h * s);
    const int pad = (cell - sw) / 2;
    const int y = 20 + (h - 40 - sh) / 2;
    {
        QPainter painter(&sheet);
        setupPainter(painter);
        for (const int x : {20 + pad, cell + 25 + pad, (3 * w - 20 - cell) + pad})
            painter.drawImage(QRect(x, y, sw, sh), strip);
    }
    // The sheet is three strips wide and one tall before the quarter turn, so the result is h wide
    // and 3 * w tall.
    return sheet.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------------------------------
// Print sharpening

void ImageCompositor::boxBlur(const QImage &source, QImage &destination, int radius)
{
    // A separable box blur of radius r: a horizontal pass into temp, then a vertical pass into
    // destination, each with running sums so the cost does not grow with r. Edge pixels repeat
    // beyond the borders, sums are truncated by integer division, and alpha is copied from the
    // centre pixel. Example, r = 1, reds 10, 20, 60 at x = 0: window 10, 10, 20 gives 13.
    // destination must already have source's size, otherwise nothing is written.
    const int w = source.width();
    const int h = source.height();
    if (w <= 0 || h <= 0 || destination.size() != source.size())
        return;
    const int r = std::max(radius, 0);
    const int window = 2 * r + 1;
    QImage temp(w, h, QImage::Format_ARGB32);

    for (int y = 0; y < h; ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        auto *out = reinterpret_cast<quint32 *>(temp.scanLine(y));
        int sr = 0, sg = 0, sb = 0;
        for (int k = -r; k <= r; ++k) {
            const quint32 p = in[std::clamp(k, 0, w - 1)];
            sr += red(p);
            sg += green(p);
            sb += blue(p);
        }
        for (int x = 0; x < w; ++x) {
            out[x] = (in[x] & 0xff000000u) | quint32(sr / window) << 16 | quint32(sg / window) << 8
                     | quint32(sb / window);
            // After pixel x is written the window slides: pixel x + r + 1 enters and x - r leaves,
            // both clamped to the row.
            const quint32 add = in[std::min(x + r + 1, w - 1)];
            const quint32 sub = in[std::max(x - r, 0)];
            sr += red(add) - red(sub);
            sg += green(add) - green(sub);
            sb += blue(add) - blue(sub);
        }
    }

    // Column pass, carried row by row so memory is read in order.
    std::vector<int> sr(w), sg(w), sb(w);
    const auto row = [&temp, h](int y) {
        return reinterpret_cast<const quint32 *>(temp.constScanLine(std::clamp(y, 0, h - 1)));
    };
    for (int k = -r; k <= r; ++k) {
        const quint32 *line = row(k);
        for (int x = 0; x < w; ++x) {
            sr[x] += red(line[x]);
            sg[x] += green(line[x]);
            sb[x] += blue(line[x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        const quint32 *self = row(y);
        const quint32 *add = row(y + r + 1);
        const quint32 *sub = row(y - r);
        auto *out = reinterpret_cast<quint32 *>(destination.scanLine(y));
        for (int x = 0; x < w; ++x) {
            out[x] = (self[x] & 0xff000000u) | quint32(sr[x] / window) << 16
                     | quint32(sg[x] / window) << 8 | quint32(sb[x] / window);
            sr[x] += red(add[x]) - red(sub[x]);
            sg[x] += green(add[x]) - green(sub[x]);
            sb[x] += blue(add[x]) - blue(sub[x]);
        }
    }
}

double ImageCompositor::sharpenAmount(double factor)
{
    // No sharpening for an enlargement, no change, or a reduction milder than 1:1.15. Example:
    // factor 0.5 gives (2 - 1.5) / 2.5 = 0.2 and amount 0.4; factor 0.8 gives 0.35; factor 0.2, a
    // reduction beyond 1:4, gives the most, 0.6.
    if (!(factor > 0) || factor >= 1.0 || 1.0 / factor < 1.15)
        return 0.0;
    const double a = (1.0 / factor - 1.5) / 2.5;
    if (a <= 0)
        return 0.35;
    if (a <= 1)
        return 0.35 + 0.25 * a;
    return 0.6;
}

namespace {
// The two radius-1 box blurs of the sharpening, streamed row by row through small ring buffers so
// the whole pass stays in cache and needs no full-size temporary images. Every stage truncates
// exactly as two separate boxBlur calls would, so the results are identical.
class DoubleBoxBlurRows
{
public:
    // Rows outside [first, last) are read from `edges` (the two rows above the band, then the two
    // below it, as they were before any band was sharpened): a neighbouring band may be
    // rewriting them.
    DoubleBoxBlurRows(const QImage &image, int first, int last, const std::vector<quint32> &edges)
        : m_image(image)
        , m_w(image.width())
        , m_h(image.height())
        , m_first(first)
        , m_last(last)
        , m_edges(edges)
    {
        // Each stage keeps four rows of w interleaved red, green and blue ints, tagged -1 so no
        // row counts as computed yet.
        for (Stage *stage : {&m_h1, &m_v1, &m_h2}) {
            for (Row &row : stage->rows) {
                row.tag = -1;
                row.data.resize(size_t(m_w) * 3);
            }
        }
    }

    // Red, green, blue of the doubly blurred row y, interleaved.
    void blurredRow(int y, int *out)
    {
        // The final vertical average; reading h2 at y - 1 to y + 1 reaches source rows y - 2 to y
        // + 2 through the stages, clamped inside the image.
        const int *a = h2(clampRow(y - 1));
        const int *b = h2(y);
        const int *c = h2(clampRow(y + 1));
        for (int i = 0; i < m_w * 3; ++i)
            out[i] = (a[i] + b[i] + c[i]) / 3;
    }

private:
    struct Row
    {
        int tag;
        std::vector<int> data;
    };
    struct Stage
    {
        Row rows[4];
    };

    int clampRow(int y) const { return std::clamp(y, 0, m_h - 1); }

    template<typename Fill>
    const int *cached(Stage &stage, int y, Fill fill)
    {
        // A ring of four rows per stage in slot y & 3: the rows one output row needs from a stage
        // span at most y - 1 to y + 2, so they never evict one another, and a row already computed
        // is returned as is.
        Row &row = stage.rows[y & 3];
        if (row.tag != y) {
            fill(row.data.data());
            row.tag = y;
        }
        return row.data.data();
    }

    // A three-tap horizontal average over interleaved ints with the edge value repeated,
    // truncating as boxBlur's row pass does.
    void horizontal(const int *in, int *out) const
    {
        const int w = m_w;
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - 1, 0) * 3;
            const int m = x * 3;
            const int r = std::min(x + 1, w - 1) * 3;
            out[m] = (in[l] + in[m] + in[r]) / 3;
            out[m + 1] = (in[l + 1] + in[m + 1] + in[r + 1]) / 3;
            out[m + 2] = (in[l + 2] + in[m + 2] + in[r + 2]) / 3;
        }
    }

    // The first horizontal pass, straight from the 32-bit pixels of the source row.
    const int *h1(int y)
    {
        return cached(m_h1, y, [this, y](int *out) {
            const quint32 *line = source(y);
            const int w = m_w;
            for (int x = 0; x < w; ++x) {
                const quint32 l = line[std::max(x - 1, 0)];
                const quint32 m = line[x];
                const quint32 r = line[std::min(x + 1, w - 1)];
                out[x * 3] = (red(l) + red(m) + red(r)) / 3;
                out[x * 3 + 1] = (green(l) + green(m) + green(r)) / 3;
                out[x * 3 + 2] = (blue(l) + blue(m) + blue(r)) / 3;
            }
        });
    }

    // The first vertical pass, averaging three first-pass rows with edge rows repeated.
    const int *v1(int y)
    {
        return cached(m_v1, y, [this, y](int *out) {
            const int *a = h1(clampRow(y - 1));
            const int *b = h1(y);
            const int *c = h1(clampRow(y + 1));
            for (int i = 0; i < m_w * 3; ++i)
                out[i] = (a[i] + b[i] + c[i]) / 3;
        });
    }

    const int *h2(int y)
    {
        return cached(m_h2, y, [this, y](int *out) { horizontal(v1(y), out); });
    }

    // Rows before the band come from edges entries 0 and 1 (first - 2, first - 1), rows after it
    // from entries 2 and 3 (last, last + 1); every other row is read from the image.
    const quint32 *source(int y) const
    {
        if (y < m_first)
            return m_edges.data() + size_t(y - (m_first - 2)) * m_w;
        if (y >= m_last)
            return m_edges.data() + size_t(2 + y - m_last) * m_w;
        return reinterpret_cast<const quint32 *>(m_image.constScanLine(y));
    }

    const QImage &m_image;
    const int m_w;
    const int m_h;
    const int m_first;
    const int m_last;
    const std::vector<quint32> &m_edges;
    Stage m_h1, m_v1, m_h2;
};
} // namespace

void ImageCompositor::sharpenAfterDownscale(QImage &image, double factor)
{
    // Images under 8 pixels in either direction and factors that get no sharpening are left
    // untouched; otherwise the image is converted to plain ARGB32 in place.
    if (image.isNull() || image.width() < 8 || image.height() < 8)
        return;
    const double amount = sharpenAmount(factor);
    if (amount <= 0)
        return;
    if (image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Bands of rows on several threads. The blur of row y reads source rows y - 2 .. y + 2, so
    // each band takes a copy of the two rows on either side of it before any band starts.
    const int bands = ParallelBands::bandsFor(h, qint64(w) * h, 1'000'000, 8);
    std::vector<int> first(size_t(bands) + 1);
    for (int b = 0; b <= bands; ++b)
        first[size_t(b)] = int(qint64(h) * b / bands);
    std::vector<std::vector<quint32>> edges(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        std::vector<quint32> &e = edges[size_t(b)];
        e.resize(size_t(w) * 4);
        // The two rows above and below each band, clamped into the image. For the first and last
        // bands the clamped copies are never read, since clampRow keeps every row index inside the
        // image and so inside those bands.
        const int rows[4] = {first[size_t(b)] - 2, first[size_t(b)] - 1, first[size_t(b) + 1], first[size_t(b) + 1] + 1};
        for (int k = 0; k < 4; ++k)
            std::memcpy(e.data() + size_t(k) * w, image.constScanLine(std::clamp(rows[k], 0, h - 1)), size_t(w) * 4);
    }
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto sharpenBand = [&](int b) {
        const int y0 = first[size_t(b)];
        const int y1 = first[size_t(b) + 1];
        // The row caches keep the rows above y, so row y can be rewritten as soon as its blurred
        // row is known.
        DoubleBoxBlurRows blur(image, y0, y1, edges[size_t(b)]);
        std::vector<int> blurred(size_t(w) * 3);
        for (int y = y0; y < y1; ++y) {
            blur.blurredRow(y, blurred.data());
            auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
            for (int x = 0; x < w; ++x) {
                const quint32 p = line[x];
                const int dr = red(p) - blurred[x * 3];
                const int dg = green(p) - blurred[x * 3 + 1];
                const int db = blue(p) - blurred[x * 3 + 2];
                // Pixels within 2 of their blur in every channel stay as they are; others move
                // away from the blur by `amount` of the difference, clamped to 0..255, with alpha
                // kept. Example, amount 0.4: red 200 over a blurred 180 becomes 200 + 8 = 208.
                if (std::abs(dr) <= 2 && std::abs(dg) <= 2 && std::abs(db) <= 2)
                    continue;
                const auto channel = [amount](int v, int d) {
                    return std::clamp(v + int(d * amount), 0, 255);
                };
                line[x] = (p & 0xff000000u) | quint32(channel(red(p), dr)) << 16
                          | quint32(channel(green(p), dg)) << 8 | quint32(channel(blue(p), db));
            }
        }
    };
    // Each band runs once, and every edge copy was taken above, so no band reads a row that
    // another band is rewriting.
    ParallelBands::run(bands, sharpenBand);
}
