/*
 * Holds one hole-punch editing session over a frame image. loadSession reads the image as ARGB32
 * and turns each slot the analyzer detects into a pre-existing region, unless that slot is
 * excluded. The operator then adds regions by flood fill from a seed or by rectangle, and can
 * remove or merge them. Each region is a bounding rect plus an Alpha8 mask. previewImage clears
 * alpha under every mask. commit saves that preview as the frame, copies the holes into the
 * originals file and validates with processLayout, passing m_excluded along; if validation fails,
 * both files are restored from byte copies taken beforehand. Merged masks are closed with
 * separable sliding max and min passes.
 */
#include "imaging/holepunchtool.h"

#include "imaging/holepuncherrorcode.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cmath>
#include <vector>

namespace {
bool isTransparent(quint32 argb)
{
    return LayoutAnalyzer::isTransparentPixel(argb);
}

// The code is written only when the caller passed an out-parameter.
void setError(QString *error, const QString &code)
{
    if (error)
        *error = code;
}

QByteArray readWhole(const QString &path)
{
    // An open failure gives an empty array; commit treats an empty copy of a file that existed as
    // impossible to restore.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary and replaces path only on commit, so a short write leaves
    // the old file untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// PNG through a temporary file: a failed save never leaves a damaged frame behind.
bool savePng(const QImage &image, const QString &path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&f, "png");
    if (!writer.write(image)) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QImage newMask(const QSize &size, uchar value)
{
    QImage mask(size, QImage::Format_Alpha8);
    // For Alpha8 only the colour's alpha matters, so every byte becomes value.
    mask.fill(QColor(0, 0, 0, value));
    return mask;
}

// Monotonic-queue sliding maximum or minimum over one line of n bytes; the window is clipped
// at the line's ends. `queue` must hold at least n entries.
template<bool Max>
void slideLine(const uchar *in, uchar *out, int n, int r, int *queue)
{
    // Holds indices whose values run from the window's extreme at head toward tail, so
    // in[queue[head]] is always the current max (or min). Each index is pushed once, so n entries
    // suffice.
    int head = 0;
    int tail = 0;  // queue[head..tail)
    // k runs r past the end so the last r outputs are still written; output i = k - r uses the
    // window [i - r, i + r] clipped to the line. Example with n=5, r=1, Max and in = 0,255,0,0,0:
    // the output is 255,255,255,0,0.
    for (int k = 0; k < n + r; ++k) {
        if (k < n) {
            if constexpr (Max) {
                while (tail > head && in[queue[tail - 1]] <= in[k])
                    --tail;
            } else {
                while (tail > head && in[queue[tail - 1]] >= in[k])
                    --tail;
            }
            queue[tail++] = k;
        }
        // Indices before i - r, that is k - 2r, have left the window.
        while (tail > head && queue[head] < k - 2 * r)
            ++head;
        const int i = k - r;
        if (i >= 0 && i < n)
            out[i] = in[queue[head]];
    }
}

// One pass over an Alpha8 mask, in place: each line is copied out before it is rewritten.
template<bool Max>
void slideInPlace(QImage &mask, int radius, bool horizontal)
{
    const int w = mask.width();
    const int h = mask.height();
    if (w <= 0 || h <= 0)
        return;
    // A negative radius becomes 0, a window of one pixel, which leaves each line unchanged.
    const int r = std::max(radius, 0);
    if (horizontal) {
        std::vector<int> queue(static_cast<size_t>(w));
        std::vector<uchar> line(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            uchar *row = mask.scanLine(y);
            // The line is copied first because slideLine writes out[i] behind k while the queue
            // can still refer to those earlier positions.
            std::copy_n(row, w, line.data());
            slideLine<Max>(line.data(), row, w, r, queue.data());
        }
        return;
    }
    // Columns are gathered in blocks into contiguous lines so memory is read row by row.
    constexpr int kBlock = 32;
    // One queue sized to the column height is reused for every column, since slideLine empties it
    // at the start.
    std::vector<int> queue(static_cast<size_t>(h));
    std::vector<uchar> lines(size_t(kBlock) * h), results(size_t(kBlock) * h);
    for (int x0 = 0; x0 < w; x0 += kBlock) {
        // The last block may be narrower than kBlock when the width is not a multiple of it.
        const int cols = std::min(kBlock, w - x0);
        for (int y = 0; y < h; ++y) {
            const uchar *row = mask.constScanLine(y) + x0;
            for (int c = 0; c < cols; ++c)
                lines[size_t(c) * h + y] = row[c];
        }
        for (int c = 0; c < cols; ++c)
            slideLine<Max>(lines.data() + size_t(c) * h, results.data() + size_t(c) * h, h, r, queue.data());
        for (int y = 0; y < h; ++y) {
            uchar *row = mask.scanLine(y) + x0;
            for (int c = 0; c < cols; ++c)
                row[c] = results[size_t(c) * h + y];
        }
    }
}

template<bool Max>
QImage slide(const QImage &source, int radius, bool horizontal)
{
    // slide always works on its own copy, so the caller's mask is never changed; other formats are
    // converted to Alpha8 first.
    QImage mask = source.format() == QImage::Format_Alpha8 ? source.copy()
                                                           : source.convertToFormat(QImage::Format_Alpha8);
    slideInPlace<Max>(mask, radius, horizontal);
    return mask;
}
} // namespace

HolePunchTool::HolePunchTool(QObject *parent)
    : QObject(parent)
{
}

HolePunchTool::~HolePunchTool() = default;

int HolePunchTool::minSlotWidth(int imageWidth)
{
    // The floor is 60 px or 3% of the dimension, whichever is larger; for a width of 2480,
    // int(74.4) gives 74.
    return std::max(60, int(imageWidth * 0.03));
}

int HolePunchTool::minSlotHeight(int imageHeight)
{
    return std::max(60, int(imageHeight * 0.03));
}

// ---------------------------------------------------------------------------------------------
// Session

bool HolePunchTool::loadSession(const QString &pngPath, LayoutAnalyzer *analyzer, bool honourExcludedSlots)
{
    QImageReader reader(pngPath);
    // On a read failure, nothing below runs, so the previous session stays as it was.
    const QImage loaded = reader.read();
    if (loaded.isNull())
        return false;
    // ARGB32 lets every scan line below be read as quint32 pixels.
    m_working = loaded.convertToFormat(QImage::Format_ARGB32);
    m_regions.clear();
    m_excluded.clear();
    m_nextId = 1;
    m_framePath = pngPath;
    m_analyzer = analyzer;
    if (analyzer) {
        // Saved exclusions from the sidecar are honoured only on request; resetSession passes
        // false, so a reset treats every detected slot as a region again.
        const QList<QRectF> areas = honourExcludedSlots
                                        ? analyzer->readExcludedSlots(LayoutMetadata::sidecarPathFor(pngPath))
                                        : QList<QRectF>();
        const QList<QRect> detected = analyzer->detectSlots(m_working);
        for (const QRect &rect : detected) {
            // Excluded slots are remembered rather than dropped, so commit can hand them to
            // processLayout.
            if (analyzer->isExcludedRegion(rect, areas, m_working.size())) {
                m_excluded.append(rect);
                qDebug() << "[HolePunchTool] startSession: bỏ qua vùng đã loại trừ" << rect;
                continue;
            }
            // The mask marks exactly the pixels of the slot that are already transparent in the
            // file.
            HolePunchRegion region{m_nextId++, rect, QImage(rect.size(), QImage::Format_Alpha8), true};
            for (int y = 0; y < rect.height(); ++y) {
                const auto *src = reinterpret_cast<const quint32 *>(m_working.constScanLine(rect.top() + y))
                                  + rect.left();
                uchar *dst = region.mask.scanLine(y);
                for (int x = 0; x < rect.width(); ++x)
                    dst[x] = isTransparent(src[x]) ? 255 : 0;
            }
            m_regions.append(region);
        }
    }
    qDebug() << "[HolePunchTool] startSession:" << m_regions.size() << "vùng có sẵn trong" << pngPath;
    return true;
}

bool HolePunchTool::startSession(const QString &pngPath, LayoutAnalyzer *analyzer, bool honourExcludedSlots)
{
    if (!loadSession(pngPath, analyzer, honourExcludedSlots)) {
        qWarning() << "[HolePunchTool] startSession: failed to load" << pngPath;
        return false;
    }
    return true;
}

void HolePunchTool::resetSession()
{
    // Without a frame path there is nothing to reload, so only the lists and the id counter are
    // reset.
    if (m_framePath.isEmpty()) {
        m_regions.clear();
        m_excluded.clear();
        m_nextId = 1;
        return;
    }
    // loadSession changes nothing when it fails, so the current regions survive a failed reload.
    if (!loadSession(m_framePath, m_analyzer, false)) {
        qWarning() << "[HolePunchTool] resetSession: không dò lại được" << m_framePath
                   << "— giữ nguyên trạng thái đang có";
    }
}

void HolePunchTool::clearSession()
{
    m_working = QImage();
    m_regions.clear();
    m_excluded.clear();
    m_nextId = 1;
    m_framePath.clear();
    m_analyzer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Regions

bool HolePunchTool::floodSelect(const QPoint &seed, int tolerance, QRect *bounds, QImage *mask,
                                QString *error) const
{
    const int W = m_working.width();
    const int H = m_working.height();
    // Fills covering more than 85% of the pixels are refused; a 2480x3688 frame allows about
    // 7,774,304 pixels.
    const qint64 limit = qint64(double(W) * 0.85 * double(H));
    // Tolerance is clamped to 0..100 and scaled to the summed RGB distance, whose maximum is 3 x
    // 255 = 765. Tolerance 10 accepts a distance up to 76.5, and alpha is ignored.
    const double threshold = std::clamp(tolerance, 0, 100) / 100.0 * 765.0;
    const auto *pixels = reinterpret_cast<const quint32 *>(m_working.constBits());
    const qsizetype stride = m_working.bytesPerLine() / 4;
    // The seed must lie inside the image; addSeedRegion checks that before calling.
    const quint32 seedPixel = pixels[seed.y() * stride + seed.x()];
    const int r0 = qRed(seedPixel), g0 = qGreen(seedPixel), b0 = qBlue(seedPixel);
    const auto accepted = [&](int x, int y) {
        const quint32 p = pixels[y * stride + x];
        return std::abs(qRed(p) - r0) + std::abs(qGreen(p) - g0) + std::abs(qBlue(p) - b0) <= threshold;
    };

    // Span fill: takes exactly the 4-connected pixels within the tolerance of the seed colour, a
    // row run at a time, which keeps a fill over most of a large frame short.
    std::vector<quint8> visited(size_t(W) * size_t(H), 0);
    std::vector<QPoint> stack;
    stack.reserve(4096);
    stack.push_back(seed);
    qint64 count = 0;
    int left = seed.x(), right = seed.x(), top = seed.y(), bottom = seed.y();
    // A pixel is open when it is not yet filled and its colour is within the threshold.
    const auto open = [&](int x, int y) { return !visited[qint64(y) * W + x] && accepted(x, y); };
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        quint8 *row = visited.data() + qint64(y) * W;
        // A point can be pushed more than once, and an earlier span may already have filled it.
        if (row[p.x()])
            continue;
        int xl = p.x();
        int xr = p.x();
        while (xl > 0 && open(xl - 1, y))
            --xl;
        while (xr < W - 1 && open(xr + 1, y))
            ++xr;
        std::fill(row + xl, row + xr + 1, quint8(1));
        count += xr - xl + 1;
        // The fill stops as soon as the count passes the limit; the partial result is discarded
        // and nothing is written to bounds or mask.
        if (count > limit) {
            setError(error, HolePunchErrorCode::ToleranceTooHigh);
            return false;
        }
        left = std::min(left, xl);
        right = std::max(right, xr);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        // Only the first pixel of each run of open pixels above and below the span is pushed,
        // which keeps the stack small.
        for (const int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= H)
                continue;
            bool inRun = false;
            for (int x = xl; x <= xr; ++x) {
                const bool o = open(x, ny);
                if (o && !inRun)
                    stack.push_back(QPoint(x, ny));
                inRun = o;
            }
        }
    }

    *bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    *mask = QImage(bounds->size(), QImage::Format_Alpha8);
    for (int y = 0; y < bounds->height(); ++y) {
        const quint8 *src = visited.data() + qint64(top + y) * W + left;
        uchar *dst = mask->scanLine(y);
        for (int x = 0; x < bounds->width(); ++x)
            dst[x] = src[x] ? 255 : 0;
    }
    return true;
}

int HolePunchTool::addSeedRegion(const QPoint &seed, int tolerance, QString *error)
{
    if (!hasSession()) {
        setError(error, HolePunchErrorCode::NoSession);
        return -1;
    }
    if (!m_working.rect().contains(seed)) {
        setError(error, HolePunchErrorCode::OutOfBounds);
        return -1;
    }
    // Seeds on pixels that are already transparent are refused.
    if (isTransparent(m_working.pixel(seed))) {
        setError(error, HolePunchErrorCode::AlreadyTransparent);
        return -1;
    }
    QRect bounds;
    QImage mask;
    if (!floodSelect(seed, tolerance, &bounds, &mask, error))
        return -1;
    const int W = m_working.width();
    const int H = m_working.height();
    const int minW = minSlotWidth(W);
    const int minH = minSlotHeight(H);
    // Both sides must reach the minimum slot size computed from the whole frame.
    if (bounds.width() < minW || bounds.height() < minH) {
        qDebug() << "[HolePunchTool] addSeedRegion: từ chối vùng quá nhỏ" << bounds << "cần tối thiểu" << minW
                 << "x" << minH;
        setError(error, HolePunchErrorCode::RegionTooSmall);
        return -1;
    }
    // The flood limit counts filled pixels, but a thin or L-shaped fill can still span a bounding
    // box above 90% of the frame, which is refused here.
    const double ratio = double(bounds.width()) * bounds.height() / (double(W) * H);
    if (W > 0 && H > 0 && ratio > 0.9) {
        qDebug().noquote() << "[HolePunchTool] addSeedRegion: từ chối vùng trùm cả frame" << bounds << "phủ"
                           << QString::number(ratio * 100, 'f', 1) << "%";
        setError(error, HolePunchErrorCode::RegionTooLarge);
        return -1;
    }
    // A new region over an excluded slot lifts that exclusion, so validation treats the slot as a
    // photo slot again.
    unexcludeRegion(bounds);
    const int id = m_nextId++;
    m_regions.append({id, bounds, mask, false});
    qDebug() << "[HolePunchTool] addSeedRegion: id=" << id << "bounds=" << bounds << "tolerance=" << tolerance;
    return id;
}

int HolePunchTool::addRectRegion(const QRect &rect, QString *error)
{
    if (!hasSession()) {
        setError(error, HolePunchErrorCode::NoSession);
        return -1;
    }
    // normalized accepts a drag in any direction; the rect is then clipped to the image.
    const QRect clipped = rect.normalized() & m_working.rect();
    if (clipped.isEmpty()) {
        setError(error, HolePunchErrorCode::EmptyRegion);
        return -1;
    }
    const int minW = minSlotWidth(m_working.width());
    const int minH = minSlotHeight(m_working.height());
    if (clipped.width() < minW || clipped.height() < minH) {
        qDebug() << "[HolePunchTool] addRectRegion: từ chối vùng quá nhỏ" << clipped << "cần tối thiểu" << minW
                 << "x" << minH;
        setError(error, HolePunchErrorCode::RectTooSmall);
        return -1;
    }
    unexcludeRegion(clipped);
    const int id = m_nextId++;
    // A rectangle region punches every pixel of its bounds.
    m_regions.append({id, clipped, newMask(clipped.size(), 255), false});
    qDebug() << "[HolePunchTool] addRectRegion: id=" << id << "bounds=" << clipped;
    return id;
}

void HolePunchTool::unexcludeRegion(const QRect &rect)
{
    // Empty rectangles are skipped.
    if (m_excluded.isEmpty() || rect.right() < rect.left() || rect.bottom() < rect.top())
        return;
    // An exclusion is lifted when it contains the region's centre. The QRectF edges reach left +
    // width, so a centre on the last column still matches.
    const QPointF centre(rect.left() + rect.width() * 0.5, rect.top() + rect.height() * 0.5);
    // The loop runs backwards so removeAt does not skip the entry after a removed one.
    for (qsizetype i = m_excluded.size() - 1; i >= 0; --i) {
        const QRect &area = m_excluded.at(i);
        const QRectF f(area.left(), area.top(), area.width(), area.height());
        if (centre.x() >= f.left() && centre.x() <= f.right() && centre.y() >= f.top()
            && centre.y() <= f.bottom()) {
            qDebug() << "[HolePunchTool] Bỏ loại trừ" << area << "— admin vừa chọn lại vùng này làm ô ảnh";
            m_excluded.removeAt(i);
        }
    }
}

bool HolePunchTool::removeRegion(int id)
{
    const auto it = std::find_if(m_regions.begin(), m_regions.end(),
                                 [id](const HolePunchRegion &r) { return r.id == id; });
    if (it == m_regions.end())
        return false;
    // A pre-existing hole stays transparent in the file, so removing it marks it excluded instead
    // of making it opaque. New regions just vanish, since m_working never had their alpha cleared.
    if (it->preExisting) {
        m_excluded.append(it->bounds);
        qDebug() << "[HolePunchTool] removeRegion: loại khỏi danh sách ô ảnh (giữ trong suốt)" << it->bounds;
    }
    m_regions.erase(it);
    return true;
}

bool HolePunchTool::mergeRegions(const QList<int> &ids, QString *error)
{
    // Fewer than two ids are refused before any lookup.
    if (ids.size() < 2) {
        setError(error, HolePunchErrorCode::InvalidMergeCount);
        return false;
    }
    QList<qsizetype> positions;
    for (int id : ids) {
        const auto it = std::find_if(m_regions.cbegin(), m_regions.cend(),
                                     [id](const HolePunchRegion &r) { return r.id == id; });
        if (it == m_regions.cend()) {
            setError(error, HolePunchErrorCode::RegionNotFound);
            return false;
        }
        const qsizetype pos = it - m_regions.cbegin();
        if (!positions.contains(pos))  // an id given twice counts once
            positions.append(pos);
    }

    // Starting from the first member keeps the union from including the origin, which an empty
    // QRect could add.
    QRect unionRect = m_regions.at(positions.first()).bounds;
    bool preExisting = false;
    for (qsizetype pos : positions) {
        unionRect |= m_regions.at(pos).bounds;
        // The merged region counts as pre-existing if any member was, so removing it later
        // excludes it rather than dropping it.
        preExisting = preExisting || m_regions.at(pos).preExisting;
    }
    QImage canvas = newMask(unionRect.size(), 0);
    for (qsizetype pos : positions) {
        const HolePunchRegion &member = m_regions.at(pos);
        const QPoint offset = member.bounds.topLeft() - unionRect.topLeft();
        for (int y = 0; y < member.mask.height(); ++y) {
            const uchar *src = member.mask.constScanLine(y);
            uchar *dst = canvas.scanLine(offset.y() + y) + offset.x();
            for (int x = 0; x < member.mask.width(); ++x)
                dst[x] = std::max(dst[x], src[x]);
        }
    }
    // Closing bridges gaps between members up to about the close radius.
    const QImage closed = closeMask(canvas, closeRadius());

    // Removing from the highest position down keeps the remaining stored positions valid.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    for (qsizetype pos : positions)
        m_regions.removeAt(pos);
    // The merged region gets a fresh id and goes to the end of the list.
    m_regions.append({m_nextId++, unionRect, closed, preExisting});
    return true;
}

QVariantList HolePunchTool::regions() const
{
    QVariantList list;
    for (const HolePunchRegion &r : m_regions) {
        // Only the id and bounds are exposed; masks stay internal.
        list.append(QVariantMap{{QStringLiteral("id"), r.id},
                                {QStringLiteral("x"), r.bounds.x()},
                                {QStringLiteral("y"), r.bounds.y()},
                                {QStringLiteral("width"), r.bounds.width()},
                                {QStringLiteral("height"), r.bounds.height()}});
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Previews

QImage HolePunchTool::previewImage() const
{
    if (!hasSession())
        return {};
    QImage preview = m_working.copy();
    for (const HolePunchRegion &r : m_regions) {
        for (int y = 0; y < r.bounds.height(); ++y) {
            const uchar *mask = r.mask.constScanLine(y);
            auto *line = reinterpret_cast<quint32 *>(preview.scanLine(r.bounds.top() + y)) + r.bounds.left();
            for (int x = 0; x < r.bounds.width(); ++x) {
                if (mask[x])
                    line[x] &= 0x00FFFFFFu;
            }
        }
    }
    return preview;
}

QImage HolePunchTool::previewForDisplay() const
{
    QImage preview = previewImage();
    for (int y = 0; y < preview.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(preview.scanLine(y));
        for (int x = 0; x < preview.width(); ++x) {
            if (isTransparent(line[x]))
                line[x] = ((x / 12 + y / 12) % 2 == 0) ? 0xFFEBEBEEu : 0xFFC8C8CDu;
        }
    }
    return preview;
}

// ---------------------------------------------------------------------------------------------
// Commit

QString HolePunchTool::originalsPath(const QString &framePath)
{
    return LayoutMetadata::originalPathFor(framePath);
}

bool HolePunchTool::syncPunchToOriginals(const QString &framePath, const QImage &punched)
{
    const QString path = originalsPath(framePath);
    // A frame without an originals file has nothing to sync, which counts as success.
    if (!QFileInfo::exists(path))
        return true;
    QImage original(path);
    if (original.isNull()) {
        qWarning() << "[HolePunchTool] syncPunchToOriginals: không đọc được bản gốc" << path;
        return false;
    }
    original = original.convertToFormat(QImage::Format_ARGB32);
    const QImage source = punched.convertToFormat(QImage::Format_ARGB32);
    QImage holes(source.size(), QImage::Format_Alpha8);
    for (int y = 0; y < source.height(); ++y) {
        const auto *src = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        uchar *dst = holes.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            dst[x] = isTransparent(src[x]) ? 255 : 0;
    }
    if (holes.size() != original.size())
        holes = holes.scaled(original.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < original.height(); ++y) {
        const uchar *mask = holes.constScanLine(y);
        auto *line = reinterpret_cast<quint32 *>(original.scanLine(y));
        for (int x = 0; x < original.width(); ++x) {
            // Only pixels that are not already fully transparent are touched.
            if (mask[x] >= 128 && (line[x] >> 24) != 0)
                line[x] &= 0x00FFFFFFu;
        }
    }
    if (!savePng(original, path)) {
        qWarning() << "[HolePunchTool] syncPunchToOriginals: không ghi được bản gốc" << path;
        return false;
    }
    qDebug() << "[HolePunchTool] Đã đồng bộ lỗ sang bản gốc:" << path;
    return true;
}

bool HolePunchTool::commit(LayoutAnalyzer *analyzer, const QString &pngPath, const QString &jsonPath,
                           const QString &dpi, const QString &printerName, QString *userText) const
{
    const auto fail = [userText](const QString &text) {
        if (userText)
            *userText = text;
        return false;
    };
    if (!hasSession())
        return fail(QStringLiteral("Không có phiên đục lỗ nào đang mở."));
    if (m_regions.isEmpty())
        return fail(QStringLiteral("Chưa chọn vùng nào để đục lỗ."));

    const QString originalPath = originalsPath(pngPath);
    // Both files are captured before anything is written so a failed validation can put them back
    // byte for byte.
    const bool frameExisted = QFileInfo::exists(pngPath);
    const bool originalExisted = QFileInfo::exists(originalPath);
    const QByteArray frameCopy = readWhole(pngPath);
    const QByteArray originalCopy = readWhole(originalPath);

    const QImage punched = previewImage();
    if (!savePng(punched, pngPath))
        return fail(QStringLiteral("Không thể lưu file PNG đã đục lỗ."));
    syncPunchToOriginals(pngPath, punched);

    LayoutAnalyzer local;
    // A local analyzer is used when none is given; success leaves the punched files in place.
    LayoutAnalyzer *processor = analyzer ? analyzer : &local;
    if (processor->processLayout(pngPath, jsonPath, dpi, printerName, nullptr, nullptr, m_excluded, true))
        return true;

    // Put both image files back as they were; a file that did not exist before goes away again.
    const auto restore = [](const QString &path, bool existed, const QByteArray &copy) {
        // A file that did not exist before is deleted if it exists now.
        if (!existed)
            return !QFileInfo::exists(path) || QFile::remove(path);
        // A file that existed but gave no bytes cannot be rewritten.
        if (copy.isEmpty())
            return false;  // it existed but could not be read: nothing to put back
        return writeWhole(path, copy);
    };
    const bool frameRestored = restore(pngPath, frameExisted, frameCopy);
    const bool originalRestored = restore(originalPath, originalExisted, originalCopy);
    // The soft message is used only when both files are back; otherwise the operator is asked to
    // reload the frame.
    if (!frameRestored || !originalRestored) {
        qCritical() << "[HolePunchTool] commit: không trả được frame về nguyên trạng" << pngPath
                    << "frame:" << frameRestored << "bản gốc:" << originalRestored;
        return fail(QStringLiteral("Vùng đục lỗ không hợp lệ và không khôi phục được file frame như cũ. "
                                   "Vui lòng tải lại frame này."));
    }
    qWarning() << "[HolePunchTool] commit: validate hỏng — đã trả frame về nguyên trạng" << pngPath;
    return fail(QStringLiteral(
        "Vùng đục lỗ không hợp lệ (quá nhỏ, tỉ lệ không phù hợp, hoặc mọi ô ảnh đều đã bị đánh dấu \"không phải ô ảnh\"). Frame đã được giữ nguyên, vui lòng thử lại."));
}

// ---------------------------------------------------------------------------------------------
// Mask morphology

QImage HolePunchTool::slidingMax(const QImage &mask, int radius, bool horizontal)
{
    return slide<true>(mask, radius, horizontal);
}

QImage HolePunchTool::slidingMin(const QImage &mask, int radius, bool horizontal)
{
    return slide<false>(mask, radius, horizontal);
}

QImage HolePunchTool::dilateMask(const QImage &mask, int radius)
{
    if (radius <= 0)
        return mask.copy();
    // A horizontal then a vertical pass gives the extreme over a (2r + 1) x (2r + 1) square.
    return slidingMax(slidingMax(mask, radius, true), radius, false);
}

QImage HolePunchTool::erodeMask(const QImage &mask, int radius)
{
    if (radius <= 0)
        return mask.copy();
    return slidingMin(slidingMin(mask, radius, true), radius, false);
}

QImage HolePunchTool::closeMask(const QImage &mask, int radius)
{
    // A radius below 1 returns an unchanged copy.
    if (radius < 1)
        return mask.copy();
    const int r = radius;
    const QImage source = mask.format() == QImage::Format_Alpha8 ? mask : mask.convertToFormat(QImage::Format_Alpha8);
    // Pad by r so the erosion never sees the clipped edge: the result is the closing of the mask
    // on an unbounded background of zeros.
    QImage canvas = newMask(QSize(source.width() + 2 * r, source.height() + 2 * r), 0);
    for (int y = 0; y < source.height(); ++y)
        std::copy_n(source.constScanLine(y), source.width(), canvas.scanLine(y + r) + r);
    // Dilation runs before erosion, which makes this a closing: gaps narrower than the window are
    // filled, and the outer shape shrinks back.
    slideInPlace<true>(canvas, r, true);
    slideInPlace<true>(canvas, r, false);
    slideInPlace<false>(canvas, r, true);
    slideInPlace<false>(canvas, r, false);
    // Crops the padding away, back to the source size and position.
    return canvas.copy(r, r, source.width(), source.height());
}

int HolePunchTool::closeRadiusFor(const QSize &imageSize)
{
    // The radius is 2% of the shorter side, rounded, then held in 3..40. A 600x1800 frame gives
    // 12, and a 2480x3688 frame gives 50, which is clamped to 40.
    const double d = std::min(imageSize.width(), imageSize.height()) * 0.02;
    return std::clamp(int(std::lround(d)), 3, 40);
}

int HolePunchTool::closeRadius() const
{
    // Uses the session image size, so every merge in one frame closes with the same radius.
    return closeRadiusFor(m_working.size());
}
