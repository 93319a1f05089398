#include "imaging/jpegcodec.h"

#include "base/idlememoryrelease.h"
#include "imaging/parallelbands.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QTransform>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>


namespace JpegCodec {

namespace {

// Below this many pixels one pass on the calling thread beats splitting the work.
constexpr qint64 kBandedPixels = 4'000'000;
// 4:2:0 chroma: one MCU is 16 x 16 pixels.
constexpr int kMcu = 16;

struct Handle
{
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {}
    ~Handle()
    {
        if (h)
            tjDestroy(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

struct TjBuffer
{
    unsigned char *data = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(data); }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)); }
};

quint16 be16(const uchar *p)
{
    return quint16(p[0] << 8 | p[1]);
}

// Walks the marker segments before the scan. `visit(marker, offset of the segment's length
// field, length)` returns false to stop. Returns the offset of the SOS marker, -1 when the
// stream is damaged before it.
template<typename Visit>
qsizetype walkSegments(const QByteArray &jpeg, Visit visit)
{
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return -1;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF)
            return -1;
        const uchar marker = d[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xDA)
            return i;
        if (marker == 0xD9)
            return -1;
        const int length = be16(d + i + 2);
        if (length < 2 || i + 2 + length > n)
            return -1;
        if (!visit(marker, i + 2, length))
            return i;
        i += 2 + length;
    }
    return -1;
}

// Offset of the two bytes of the EXIF orientation value in the file, with the TIFF byte order;
// -1 when there is no such tag.
qsizetype orientationOffset(const QByteArray &jpeg, bool *bigEndian)
{
    qsizetype found = -1;
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    walkSegments(jpeg, [&](uchar marker, qsizetype at, int length) {
        if (marker != 0xE1 || length < 2 + 6 + 8 || std::memcmp(d + at + 2, "Exif\0\0", 6) != 0)
            return true;
        const qsizetype tiff = at + 8;
        const qsizetype end = at + length;
        const bool be = d[tiff] == 'M' && d[tiff + 1] == 'M';
        if (!be && !(d[tiff] == 'I' && d[tiff + 1] == 'I'))
            return false;
        const auto u16 = [&](qsizetype p) { return be ? quint32(d[p] << 8 | d[p + 1]) : quint32(d[p + 1] << 8 | d[p]); };
        const auto u32 = [&](qsizetype p) {
            return be ? quint32(d[p]) << 24 | quint32(d[p + 1]) << 16 | quint32(d[p + 2]) << 8 | d[p + 3]
                      : quint32(d[p + 3]) << 24 | quint32(d[p + 2]) << 16 | quint32(d[p + 1]) << 8 | d[p];
        };
        if (u16(tiff + 2) != 42)
            return false;
        const quint32 ifd = u32(tiff + 4);
        if (ifd < 8 || tiff + qsizetype(ifd) + 2 > end)
            return false;
        const qsizetype entries = tiff + ifd + 2;
        const quint32 count = u16(tiff + ifd);
        for (quint32 k = 0; k < count; ++k) {
            const qsizetype e = entries + qsizetype(k) * 12;
            if (e + 12 > end)
                break;
            if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
                found = e + 8;
                *bigEndian = be;
                break;
            }
        }
        return false; // only the first EXIF segment counts, as for every reader
    });
    return found;
}

QImage::Format encodableFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied
               ? f
               : QImage::Format_RGB32;
}

// Rows [y0, y1) of `image` as one JPEG of their own. Premultiplied rows that are not opaque are
// unpremultiplied into a copy first.
QByteArray encodeRows(const QImage &image, int y0, int y1, int quality)
{
    Handle handle(tjInitCompress());
    if (!handle.h)
        return {};
    const uchar *first = image.constScanLine(y0);
    qsizetype pitch = image.bytesPerLine();
    QImage unpremultiplied;
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        bool opaque = true;
        for (int y = y0; y < y1 && opaque; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 255) {
                    opaque = false;
                    break;
                }
            }
        }
        if (!opaque) {
            const QImage view(first, image.width(), y1 - y0, pitch, image.format());
            unpremultiplied = view.convertToFormat(QImage::Format_RGB32);
            first = unpremultiplied.constBits();
            pitch = unpremultiplied.bytesPerLine();
        }
    }
    TjBuffer out;
    // The accurate DCT at every quality, as Qt's writer uses (TurboJPEG takes the fast one below 96).
    if (tjCompress2(handle.h, first, image.width(), int(pitch), y1 - y0, TJPF_BGRX, &out.data, &out.size,
                    TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT)
        != 0)
        return {};
    return out.bytes();
}

struct Scan
{
    qsizetype sof = -1;    // offset of the SOF0 length field
    qsizetype app0 = -1;   // offset of the JFIF APP0 length field
    qsizetype sos = -1;    // offset of the SOS marker
    qsizetype data = -1;   // first byte of entropy-coded data
};

Scan scanOf(const QByteArray &jpeg)
{
    Scan s;
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    s.sos = walkSegments(jpeg, [&](uchar marker, qsizetype at, int length) {
        if (marker == 0xC0)
            s.sof = at;
        if (marker == 0xE0 && length >= 16 && std::memcmp(d + at + 2, "JFIF\0", 5) == 0)
            s.app0 = at;
        return true;
    });
    if (s.sos >= 0 && s.sos + 4 <= jpeg.size())
        s.data = s.sos + 2 + be16(d + s.sos + 2);
    return s;
}

bool endsWithEoi(const QByteArray &jpeg)
{
    return jpeg.size() >= 2 && uchar(jpeg.at(jpeg.size() - 2)) == 0xFF && uchar(jpeg.at(jpeg.size() - 1)) == 0xD9;
}

// Qt's writer records the image's resolution in the JFIF header; so does this one.
void writeDensity(QByteArray &jpeg, const Scan &s, const QImage &image)
{
    if (s.app0 < 0)
        return;
    const int x = std::clamp(int(std::lround(image.dotsPerMeterX() * 0.0254)), 1, 65535);
    const int y = std::clamp(int(std::lround(image.dotsPerMeterY() * 0.0254)), 1, 65535);
    char *d = jpeg.data() + s.app0 + 2 + 5 + 2; // length, "JFIF\0", version
    d[0] = 1;                                   // dots per inch
    d[1] = char(x >> 8);
    d[2] = char(x & 0xFF);
    d[3] = char(y >> 8);
    d[4] = char(y & 0xFF);
}

} // namespace

int exifOrientation(const QByteArray &jpeg)
{
    bool be = false;
    const qsizetype at = orientationOffset(jpeg, &be);
    if (at < 0)
        return 1;
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData()) + at;
    const int value = be ? d[0] << 8 | d[1] : d[1] << 8 | d[0];
    return value >= 1 && value <= 8 ? value : 1;
}

bool setExifOrientation(QByteArray &jpeg, int orientation)
{
    bool be = false;
    const qsizetype at = orientationOffset(jpeg, &be);
    if (at < 0 || orientation < 1 || orientation > 8)
        return false;
    char *d = jpeg.data() + at;
    d[be ? 0 : 1] = 0;
    d[be ? 1 : 0] = char(orientation);
    return true;
}

QSize storedSize(const QByteArray &jpeg)
{
    Handle handle(tjInitDecompress());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (!handle.h
        || tjDecompressHeader3(handle.h, reinterpret_cast<const uchar *>(jpeg.constData()), (unsigned long)jpeg.size(),
                               &w, &h, &subsamp, &colorspace)
               != 0)
        return {};
    return QSize(w, h);
}

Transform upright(int orientation)
{
    switch (orientation) {
    case 2: return Transform::HFlip;
    case 3: return Transform::Rot180;
    case 4: return Transform::VFlip;
    case 5: return Transform::Transpose;
    case 6: return Transform::Rot90;
    case 7: return Transform::Transverse;
    case 8: return Transform::Rot270;
    default: return Transform::None;
    }
}

QImage transformed(const QImage &image, Transform op)
{
    switch (op) {
    case Transform::None: return image;
    case Transform::HFlip: return image.mirrored(true, false);
    case Transform::VFlip: return image.mirrored(false, true);
    case Transform::Rot180: return image.mirrored(true, true);
    case Transform::Rot90: return image.transformed(QTransform().rotate(90));
    case Transform::Rot270: return image.transformed(QTransform().rotate(270));
    case Transform::Transpose: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case Transform::Transverse: return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    }
    return image;
}

Transform uprightMirror(int orientation)
{
    // The display transform of each orientation followed by a left-right mirror, as one step.
    switch (orientation) {
    case 2: return Transform::None;
    case 3: return Transform::VFlip;
    case 4: return Transform::Rot180;
    case 5: return Transform::Rot90;
    case 6: return Transform::Transpose;
    case 7: return Transform::Rot270;
    case 8: return Transform::Transverse;
    default: return Transform::HFlip;
    }
}

QByteArray transform(const QByteArray &jpeg, Transform op, QString *error)
{
    static constexpr int ops[] = {TJXOP_NONE, TJXOP_HFLIP, TJXOP_VFLIP, TJXOP_TRANSPOSE,
                                  TJXOP_TRANSVERSE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    Handle handle(tjInitTransform());
    if (!handle.h) {
        if (error)
            *error = QStringLiteral("no transformer");
        return {};
    }
    tjtransform xf{};
    xf.op = ops[int(op)];
    xf.options = TJXOPT_PERFECT;
    TjBuffer out;
    if (tjTransform(handle.h, reinterpret_cast<const uchar *>(jpeg.constData()), (unsigned long)jpeg.size(), 1,
                    &out.data, &out.size, &xf, 0)
        != 0) {
        if (error)
            *error = QString::fromLocal8Bit(tjGetErrorStr2(handle.h));
        return {};
    }
    return out.bytes();
}

QImage decode(const QByteArray &jpeg, QSize atLeast, bool halvingsOnly)
{
    IdleMemoryRelease::noteWork();
    Handle handle(tjInitDecompress());
    if (!handle.h)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.h, data, (unsigned long)jpeg.size(), &w, &h, &subsamp, &colorspace) != 0
        || w <= 0 || h <= 0)
        return {};
    int sw = w, sh = h;
    if (atLeast.isValid() && atLeast.width() > 0 && atLeast.height() > 0) {
        int count = 0;
        const tjscalingfactor *factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num > f.denom || (halvingsOnly && !(f.num == 1 && (f.denom == 1 || f.denom == 2 || f.denom == 4 || f.denom == 8))))
                continue;
            const int fw = TJSCALED(w, f);
            const int fh = TJSCALED(h, f);
            if (fw >= atLeast.width() && fh >= atLeast.height() && qint64(fw) * fh < qint64(sw) * sh) {
                sw = fw;
                sh = fh;
            }
        }
    }
    QImage image(sw, sh, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // BGRA, not BGRX: the decoder then writes 0xFF into the fourth byte, as RGB32 requires.
    if (tjDecompress2(handle.h, data, (unsigned long)jpeg.size(), image.bits(), sw, int(image.bytesPerLine()), sh,
                      TJPF_BGRA, 0)
        != 0) {
        // A warning (a truncated file, say) still leaves a picture; errors leave none.
        if (tjGetErrorCode(handle.h) != TJERR_WARNING)
            return {};
    }
    return image;
}

int bandCount(int width, int height)
{
    if (width <= 0 || height <= 0 || qint64(width) * height < kBandedPixels)
        return 1;
    const int mcuPerRow = (width + kMcu - 1) / kMcu;
    const int mcuRows = (height + kMcu - 1) / kMcu;
    // A restart interval counts at most 65535 MCUs.
    const int maxRowsPerBand = 65535 / mcuPerRow;
    if (maxRowsPerBand < 1)
        return 1;
    const int threads = std::max(1, QThread::idealThreadCount());
    // A few more bands than threads, so a thread held up elsewhere does not hold up the end.
    int bands = std::min(threads * 3, std::max(1, mcuRows / 8));
    bands = std::max(bands, (mcuRows + maxRowsPerBand - 1) / maxRowsPerBand);
    const int rowsPerBand = (mcuRows + bands - 1) / bands;
    return (mcuRows + rowsPerBand - 1) / rowsPerBand;
}

QByteArray encode(const QImage &source, int quality)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == encodableFormat(source.format())
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int W = image.width();
    const int H = image.height();
    const int bands = bandCount(W, H);
    if (bands <= 1) {
        QByteArray one = encodeRows(image, 0, H, quality);
        writeDensity(one, scanOf(one), image);
        return one;
    }
    const int mcuRows = (H + kMcu - 1) / kMcu;
    const int rowsPerBand = (mcuRows + bands - 1) / bands;
    std::vector<QByteArray> parts(static_cast<size_t>(bands));
    ParallelBands::run(bands, [&](int b) {
        const int y0 = b * rowsPerBand * kMcu;
        const int y1 = std::min(H, y0 + rowsPerBand * kMcu);
        parts[size_t(b)] = encodeRows(image, y0, y1, quality);
    });

    // Join: the first band's header with the whole height and a restart interval of one band,
    // then each band's entropy-coded data, a restart marker between two.
    const Scan first = scanOf(parts[0]);
    if (first.sof < 0 || first.data < 0 || !endsWithEoi(parts[0]))
        return {};
    const QByteArray header = parts[0].left(first.data);
    for (const QByteArray &part : parts) {
        const Scan s = scanOf(part);
        // Every band must share the first one's tables, or the joined file would decode wrongly.
        if (s.data != first.data || !endsWithEoi(part)
            || std::memcmp(part.constData(), header.constData(), size_t(first.sof + 3)) != 0
            || std::memcmp(part.constData() + first.sof + 5, header.constData() + first.sof + 5,
                           size_t(first.data - first.sof - 5))
                   != 0) {
            QByteArray one = encodeRows(image, 0, H, quality);
            writeDensity(one, scanOf(one), image);
            return one;
        }
    }
    qsizetype total = header.size() + 6 + 2;
    for (const QByteArray &part : parts)
        total += part.size() - first.data - 2 + 2;
    QByteArray out;
    out.reserve(total);
    const int interval = rowsPerBand * ((W + kMcu - 1) / kMcu);
    out.append(header.constData(), first.sos);
    const char dri[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
    out.append(dri, sizeof dri);
    out.append(header.constData() + first.sos, first.data - first.sos);
    for (int b = 0; b < bands; ++b) {
        const QByteArray &part = parts[size_t(b)];
        out.append(part.constData() + first.data, part.size() - first.data - 2);
        if (b + 1 < bands) {
            const char rst[] = {char(0xFF), char(0xD0 + (b % 8))};
            out.append(rst, 2);
        }
    }
    out.append("\xFF\xD9", 2);
    // The header was the first band's: give it the whole height.
    out[first.sof + 3] = char(H >> 8);
    out[first.sof + 4] = char(H & 0xFF);
    writeDensity(out, scanOf(out), image);
    return out;
}

bool save(const QImage &image, const QString &path, int quality)
{
    IdleMemoryRelease::noteWork();
    const QByteArray bytes = encode(image, quality);
    if (bytes.isEmpty())
        return false;
    // QSaveFile flushes the data to the disk before its rename.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace JpegCodec
