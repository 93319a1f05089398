#include "filters/beautyprocessor.h"

#include "imaging/parallelbands.h"

#include <QDebug>
#include <QList>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

namespace {
// Runs f(first, last) over bands of [0, count) on idle threads of the global pool and the calling
// thread, so a caller that is itself the pool's last free thread never waits. Bands never overlap.
template <typename F>
void forBands(qsizetype count, F f)
{
    constexpr qsizetype minBand = 16;
    const int threads = std::max(1, QThread::idealThreadCount());
    if (threads == 1 || count < 2 * minBand) {
        f(qsizetype(0), count);
        return;
    }
    const int bands = int(std::min<qsizetype>(count / minBand, threads * 4));
    ParallelBands::run(bands, [&](int b) { f(count * b / bands, count * (b + 1) / bands); });
}

// Rows of an image in parallel; image must be detached already.
template <typename F>
void forRows(const QImage &image, F f)
{
    forBands(image.height(), [&](qsizetype y0, qsizetype y1) {
        for (qsizetype y = y0; y < y1; ++y)
            f(int(y));
    });
}

inline int clampByte(float v)
{
    const int i = int(v);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

inline void toArgb32(QImage &image)
{
    if (image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32);
}

inline float hueDistance(float h, float H)
{
    float d = std::abs(h - H);
    return d > 0.5f ? 1.f - d : d;
}

struct Ref {
    float hue, floor;
};

std::vector<Ref> references(const QList<QColor> &colors, float minFloor)
{
    std::vector<Ref> out;
    out.reserve(colors.size());
    for (const QColor &c : colors) {
        const float h = c.hsvHueF();
        out.push_back({h < 0 ? 0.f : h, std::max(minFloor, 0.3f * float(c.hsvSaturationF()))});
    }
    return out;
}

// Hue and saturation (HSV, both 0..1) of a pixel, hue 0 for greys; as QColor gives them.
inline void hueSat(QRgb p, float &h, float &s)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const int delta = max - min;
    s = max == 0 ? 0.f : float(delta) / float(max);
    if (delta == 0) {
        h = 0.f;
        return;
    }
    float sector;
    if (r == max)
        sector = float(g - b) / float(delta);
    else if (g == max)
        sector = 2.f + float(b - r) / float(delta);
    else
        sector = 4.f + float(r - g) / float(delta);
    if (sector < 0.f)
        sector += 6.f;
    h = sector / 6.f;
}

// Cube root of t in (0.008, 1.1]: a bit-level first guess and three Newton steps, within
// float rounding of std::cbrt and several times faster.
inline float cubeRoot(float t)
{
    quint32 bits;
    std::memcpy(&bits, &t, 4);
    bits = bits / 3 + 709921077u;
    float y;
    std::memcpy(&y, &bits, 4);
    for (int i = 0; i < 3; ++i)
        y = (2.f * y + t / (y * y)) * (1.f / 3.f);
    return y;
}

// sRGB byte to linear light, one entry per level.
const std::array<float, 256> &linearTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = i / 255.f;
            t[size_t(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

// Linear light to an sRGB byte: the smallest linear value of each level, searched.
const std::array<float, 256> &levelThresholds()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        t[0] = -1.f;
        for (int k = 1; k < 256; ++k) {
            const float c = (k - 0.5f) / 255.f;
            t[size_t(k)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

constexpr int kGuessSteps = 1 << 16;

// A first guess of the level for each 1/65536 of linear light, corrected against the thresholds.
const std::vector<quint8> &levelGuess()
{
    static const std::vector<quint8> table = [] {
        const auto &t = levelThresholds();
        std::vector<quint8> g(kGuessSteps + 1);
        for (int i = 0; i <= kGuessSteps; ++i)
            g[size_t(i)] = quint8(std::upper_bound(t.begin(), t.end(), float(i) / kGuessSteps) - t.begin() - 1);
        return g;
    }();
    return table;
}

inline int encodeLevel(float linear)
{
    if (linear <= 0.f)
        return 0;
    const auto &t = levelThresholds();
    int k = levelGuess()[size_t(std::min(1.f, linear) * kGuessSteps)];
    while (k < 255 && linear >= t[size_t(k + 1)])
        ++k;
    while (k > 0 && linear < t[size_t(k)])
        --k;
    return k;
}

float weightFor(QRgb p, const std::vector<Ref> &refs, float tolerance)
{
    float h, s;
    hueSat(p, h, s);
    float weight = 0.f;
    for (const Ref &r : refs) {
        const float d = hueDistance(h, r.hue);
        if (s >= r.floor && d <= tolerance) {
            const float k = 1.f - d / tolerance;
            weight = std::max(weight, k * k);
        }
    }
    return weight;
}

void blurLine(const float *s, float *out, int n, int stride, int r)
{
    const float inv = 1.f / float(2 * r + 1);
    float sum = float(r) * s[0];
    for (int j = 0; j <= r; ++j)
        sum += s[std::min(j, n - 1) * stride];
    for (int x = 0; x < n; ++x) {
        out[x * stride] = sum * inv;
        sum += s[std::min(x + r + 1, n - 1) * stride] - s[std::max(x - r, 0) * stride];
    }
}

// The vertical pass of blurLine for columns [x0, x1), walking rows so memory is read in order.
void blurColumns(const float *s, float *out, int w, int h, int r, int x0, int x1)
{
    const float inv = 1.f / float(2 * r + 1);
    std::vector<float> sum(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        float v = float(r) * s[x];
        for (int j = 0; j <= r; ++j)
            v += s[qsizetype(std::min(j, h - 1)) * w + x];
        sum[size_t(x - x0)] = v;
    }
    for (int y = 0; y < h; ++y) {
        const float *add = s + qsizetype(std::min(y + r + 1, h - 1)) * w;
        const float *sub = s + qsizetype(std::max(y - r, 0)) * w;
        float *o = out + qsizetype(y) * w;
        float *acc = sum.data() - x0;
        for (int x = x0; x < x1; ++x) {
            o[x] = acc[x] * inv;
            acc[x] += add[x] - sub[x];
        }
    }
}

// Sample positions of a bilinear enlargement from n to m along one axis (pixel centres aligned).
struct Bilinear
{
    std::vector<int> i0, i1;
    std::vector<float> f;
    Bilinear(int n, int m) : i0(size_t(m)), i1(size_t(m)), f(size_t(m))
    {
        for (int i = 0; i < m; ++i) {
            const float pos = std::clamp((i + 0.5f) * float(n) / float(m) - 0.5f, 0.f, float(n - 1));
            const int lo = std::min(int(pos), n - 1);
            i0[size_t(i)] = lo;
            i1[size_t(i)] = std::min(lo + 1, n - 1);
            f[size_t(i)] = pos - float(lo);
        }
    }
};

// Box-filter taps of a reduction from n to m along one axis: each output averages the source
// pixels it covers, partly covered ones by their share.
struct AreaTaps
{
    std::vector<int> first, count;
    std::vector<float> weights;  // count[i] weights from offset[i]
    std::vector<size_t> offset;
    AreaTaps(int n, int m) : first(size_t(m)), count(size_t(m)), offset(size_t(m))
    {
        const double scale = double(n) / m;
        for (int i = 0; i < m; ++i) {
            const double a = i * scale, b = std::min(double(n), (i + 1) * scale);
            const int j0 = int(a), j1 = std::min(n, int(std::ceil(b)));
            first[size_t(i)] = j0;
            count[size_t(i)] = std::max(1, j1 - j0);
            offset[size_t(i)] = weights.size();
            for (int j = j0; j < j0 + count[size_t(i)]; ++j)
                weights.push_back(float((std::min(b, j + 1.0) - std::max(a, double(j))) / (b - a)));
        }
    }
};

// The image reduced to w x h by area averaging, rows spread over all cores; alpha 255.
QImage areaReduced(const QImage &src, int w, int h)
{
    QImage out(w, h, QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    const AreaTaps tx(src.width(), w), ty(src.height(), h);
    forRows(out, [&](int y) {
        std::vector<float> acc(size_t(w) * 3, 0.f);
        for (int k = 0; k < ty.count[size_t(y)]; ++k) {
            const float wy = ty.weights[ty.offset[size_t(y)] + size_t(k)];
            const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(ty.first[size_t(y)] + k));
            for (int x = 0; x < w; ++x) {
                float r = 0.f, g = 0.f, b = 0.f;
                const float *wx = tx.weights.data() + tx.offset[size_t(x)];
                const QRgb *p = s + tx.first[size_t(x)];
                for (int j = 0; j < tx.count[size_t(x)]; ++j) {
                    r += wx[j] * float(qRed(p[j]));
                    g += wx[j] * float(qGreen(p[j]));
                    b += wx[j] * float(qBlue(p[j]));
                }
                float *a = acc.data() + size_t(x) * 3;
                a[0] += wy * r;
                a[1] += wy * g;
                a[2] += wy * b;
            }
        }
        auto *d = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float *a = acc.data() + size_t(x) * 3;
            d[x] = qRgb(clampByte(a[0] + 0.5f), clampByte(a[1] + 0.5f), clampByte(a[2] + 0.5f));
        }
    });
    return out;
}

// The result of a per-colour change for every colour met so far in one image: 2^24 words indexed
// by RGB, 0 while unknown, else 0x01000000 | the new RGB. A camera photo holds far fewer distinct
// skin colours than skin pixels, so most pixels are a look-up instead of a L*a*b* round trip, and
// the output is exactly what the per-pixel change gives. The table's pages are only touched for
// the colours that are met; bands of the image fill it together (a word is written whole, and two
// threads write the same value).
class ColourMemo
{
public:
    ColourMemo() : m_words(static_cast<quint32 *>(std::calloc(size_t(1) << 24, sizeof(quint32)))) {}
    ~ColourMemo() { std::free(m_words); }
    ColourMemo(const ColourMemo &) = delete;
    ColourMemo &operator=(const ColourMemo &) = delete;
    bool isValid() const { return m_words != nullptr; }

    template <typename Compute>
    QRgb get(QRgb pixel, Compute compute)
    {
        std::atomic_ref<quint32> word(m_words[pixel & 0xffffffu]);
        quint32 known = word.load(std::memory_order_relaxed);
        if (!known) {
            known = 0x01000000u | (compute(pixel) & 0xffffffu);
            word.store(known, std::memory_order_relaxed);
        }
        return (pixel & 0xff000000u) | (known & 0xffffffu);
    }

private:
    quint32 *m_words;
};

// Lab changes of skin pixels; change(weight, L, a, b) edits the colour. One change is one step;
// brighten then whiten are two steps applied in one pass.
struct SkinStep
{
    float amount = 0.f;
    std::function<void(float, float &, float &, float &)> change;
};

QRgb applySteps(QRgb pixel, const std::vector<Ref> &refs, float tolerance, const std::vector<SkinStep> &steps)
{
    for (const SkinStep &step : steps) {
        const float w = weightFor(pixel, refs, tolerance);
        if (w < 0.001f)
            continue;
        float L, a, b;
        BeautyProcessor::rgbToLab(pixel, L, a, b);
        step.change(w, L, a, b);
        pixel = BeautyProcessor::labToRgb(L, a, b, qAlpha(pixel));
    }
    return pixel;
}

void eachSkinPixel(QImage &image, const QList<QColor> &skinColors, float tolerance, std::vector<SkinStep> steps)
{
    steps.erase(std::remove_if(steps.begin(), steps.end(), [](const SkinStep &s) { return s.amount < 0.005f; }),
                steps.end());
    if (steps.empty() || skinColors.isEmpty() || image.isNull())
        return;
    toArgb32(image);
    const auto refs = references(skinColors, 0.05f);
    const float t = tolerance * 0.5f;
    ColourMemo memo;
    (void)image.bits();
    forRows(image, [&](int y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A pixel that is no skin for the first step is none for the later ones: a step
            // leaves such a pixel as it is, and all steps share the tolerance.
            if (weightFor(px[x], refs, t) < 0.001f)
                continue;
            const auto compute = [&](QRgb p) { return applySteps(p, refs, t, steps); };
            px[x] = memo.isValid() ? memo.get(px[x], compute) : compute(px[x]);
        }
    });
}

SkinStep brightenStep(float amount)
{
    return {amount, [amount](float w, float &L, float &, float &) { L = L + w * amount * (100.f - L); }};
}

SkinStep whitenStep(float amount)
{
    return {amount, [amount](float w, float &L, float &a, float &b) {
                const float k = w * amount;
                L = L + k * 0.05f * (100.f - L);
                a *= 1.f - k;
                b *= 1.f - k;
            }};
}
} // namespace

void BeautyProcessor::boxBlur(float *data, float *temp, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    for (int it = 0; it < 3; ++it) {
        forBands(height, [&](qsizetype y0, qsizetype y1) {
            for (qsizetype y = y0; y < y1; ++y)
                blurLine(data + y * width, temp + y * width, width, 1, radius);
        });
        forBands(width, [&](qsizetype x0, qsizetype x1) { blurColumns(temp, data, width, height, radius, int(x0), int(x1)); });
    }
}

float BeautyProcessor::skinWeight(QRgb pixel, const QList<QColor> &skinColors, float tolerance)
{
    return weightFor(pixel, references(skinColors, 0.05f), tolerance);
}

void BeautyProcessor::rgbToLab(QRgb pixel, float &L, float &a, float &b)
{
    const auto &lin = linearTable();
    const float R = lin[size_t(qRed(pixel))], G = lin[size_t(qGreen(pixel))], B = lin[size_t(qBlue(pixel))];
    const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.9505f;
    const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.089f;
    auto f = [](float t) { return t > 0.008856f ? cubeRoot(t) : 7.787f * t + 0.13793103f; };
    L = 116.f * f(Y) - 16.f;
    a = 500.f * (f(X) - f(Y));
    b = 200.f * (f(Y) - f(Z));
}

QRgb BeautyProcessor::labToRgb(float L, float a, float b, int alpha)
{
    const float fy = (L + 16.f) / 116.f, fx = a / 500.f + fy, fz = fy - b / 200.f;
    auto g = [](float t) { return t > 0.2069f ? t * t * t : (t - 0.13793103f) / 7.787f; };
    const float X = 0.9505f * g(fx), Y = g(fy), Z = 1.089f * g(fz);
    const float rgb[3] = {3.2406f * X - 1.5372f * Y - 0.4986f * Z, -0.9689f * X + 1.8758f * Y + 0.0415f * Z,
                          0.0557f * X - 0.2040f * Y + 1.0570f * Z};
    int out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = encodeLevel(std::min(rgb[i], 1.f));
    return (quint32(alpha) << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
}

void BeautyProcessor::brightenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance)
{
    eachSkinPixel(image, skinColors, tolerance, {brightenStep(amount)});
}

void BeautyProcessor::whitenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance)
{
    eachSkinPixel(image, skinColors, tolerance, {whitenStep(amount)});
}

void BeautyProcessor::brightenAndWhitenSkin(QImage &image, float brighten, float whiten,
                                            const QList<QColor> &skinColors, float tolerance)
{
    eachSkinPixel(image, skinColors, tolerance, {brightenStep(brighten), whitenStep(whiten)});
}

void BeautyProcessor::skinBlur(QImage &image, float intensity)
{
    if (intensity <= 0.005f || image.isNull())
        return;
    toArgb32(image);
    const int w = image.width(), h = image.height();
    const float scale = std::max(1.f, std::min(w, h) / 1200.f);
    const int radius = std::max(4, int((intensity * 12.f + 4.f) * scale));
    qDebug() << "[BeautyProcessor] skinBlur" << w << "x" << h << "intensity=" << intensity << "scaleFactor=" << scale
             << "blurR=" << radius;
    thread_local std::vector<float> scratch[4];
    // Workers reach the caller's scratch through this pointer, never their own thread_local.
    std::vector<float> *planes = scratch;
    const size_t n = size_t(w) * size_t(h);
    for (auto &p : scratch)
        p.resize(n);
    (void)image.bits();
    forRows(image, [&](int y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            planes[0][i] = qRed(px[x]);
            planes[1][i] = qGreen(px[x]);
            planes[2][i] = qBlue(px[x]);
        }
    });
    for (int c = 0; c < 3; ++c)
        boxBlur(planes[c].data(), planes[3].data(), w, h, radius);
    forRows(image, [&](int y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const int in[3] = {qRed(px[x]), qGreen(px[x]), qBlue(px[x])};
            int out[3];
            for (int c = 0; c < 3; ++c) {
                const int blurred = clampByte(planes[c][i] + 0.5f);
                out[c] = clampByte(blurred * intensity + in[c] * (1.f - intensity) + 0.5f);
            }
            px[x] = (px[x] & 0xff000000u) | (out[0] << 16) | (out[1] << 8) | out[2];
        }
    });
}

void BeautyProcessor::applySkinFilter(QImage &image, float intensity, const QList<QColor> &skinColors, float sharpness)
{
    if (intensity <= 0.005f || image.isNull())
        return;
    const int m = std::min(image.width(), image.height());
    if (m <= 2100) {
        smoothSkin(image, intensity, skinColors, sharpness);
        return;
    }
    toArgb32(image);
    const double factor = 1400.0 / m;
    const int rw = std::max(1, int(std::lround(image.width() * factor)));
    const int rh = std::max(1, int(std::lround(image.height() * factor)));
    // Both resamplings are done here, over all cores: they cost more than the smoothing itself.
    const QImage reduced = areaReduced(image, rw, rh);
    QImage smoothed = reduced;
    smoothSkin(smoothed, intensity, skinColors, sharpness);
    QImage diff(rw, rh, QImage::Format_ARGB32);
    forRows(diff, [&](int y) {
        const auto *s = reinterpret_cast<const QRgb *>(smoothed.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(reduced.constScanLine(y));
        auto *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
        for (int x = 0; x < rw; ++x)
            d[x] = qRgba(std::clamp(qRed(s[x]) - qRed(r[x]) + 128, 0, 255),
                         std::clamp(qGreen(s[x]) - qGreen(r[x]) + 128, 0, 255),
                         std::clamp(qBlue(s[x]) - qBlue(r[x]) + 128, 0, 255), 255);
    });
    // The difference scaled up (bilinear) and added in one pass, without a full-size copy.
    const int W = image.width(), H = image.height();
    const Bilinear ax(rw, W), ay(rh, H);
    (void)image.bits();
    forRows(image, [&](int y) {
        const auto *d0 = reinterpret_cast<const QRgb *>(diff.constScanLine(ay.i0[size_t(y)]));
        const auto *d1 = reinterpret_cast<const QRgb *>(diff.constScanLine(ay.i1[size_t(y)]));
        const float fy = ay.f[size_t(y)];
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const int a = ax.i0[size_t(x)], b = ax.i1[size_t(x)];
            const float fx = ax.f[size_t(x)];
            int out[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const float top = float((d0[a] >> shift) & 0xff) * (1.f - fx) + float((d0[b] >> shift) & 0xff) * fx;
                const float bottom = float((d1[a] >> shift) & 0xff) * (1.f - fx) + float((d1[b] >> shift) & 0xff) * fx;
                const int delta = int(top * (1.f - fy) + bottom * fy + 0.5f) - 128;
                out[c] = std::clamp(int((px[x] >> shift) & 0xff) + delta, 0, 255);
            }
            px[x] = (px[x] & 0xff000000u) | (quint32(out[0]) << 16) | (quint32(out[1]) << 8) | quint32(out[2]);
        }
    });
}

void BeautyProcessor::smoothSkin(QImage &image, float a, const QList<QColor> &skinColors, float sharpness)
{
    if (a <= 0.005f || image.isNull() || qint64(image.width()) * image.height() < 1)
        return;
    toArgb32(image);
    const int w = image.width(), h = image.height();
    const size_t n = size_t(w) * size_t(h);
    const float s = std::min(w, h) / 1200.f;
    const int r1 = s > 1 ? std::max(1, int(3 * s)) : 3;
    const int r2 = s > 1 ? std::max(6, int(26 * s)) : 26;
    const float M = std::max(1.f, s);
    const float keepMid = std::max(0.f, 1.f - 1.1f * a), keepDetail = std::max(0.f, 1.f - 0.3f * a);

    thread_local std::vector<float> scratch[6];
    for (auto &p : scratch)
        p.resize(n);
    // Workers reach the caller's scratch through these references, never their own thread_local.
    std::vector<float> &mask = scratch[0], &luma = scratch[1], &temp = scratch[2], &plane = scratch[3],
                       &small = scratch[4], &large = scratch[5];

    (void)image.bits();
    std::atomic<bool> anySkin{false};
    forRows(image, [&](int y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        bool found = false;
        for (int x = 0; x < w; ++x) {
            const float R = qRed(px[x]), G = qGreen(px[x]), B = qBlue(px[x]);
            const size_t i = size_t(y) * w + x;
            const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
            const float Cr = 0.5f * R - 0.419f * G - 0.081f * B + 128.f;
            const float Cb = -0.169f * R - 0.331f * G + 0.5f * B + 128.f;
            luma[i] = Y;
            mask[i] = (Cr >= 133.f && Cr <= 173.f && Cb >= 77.f && Cb <= 127.f && Y > 40.f) ? 1.f : 0.f;
            found = found || mask[i] > 0.f;
        }
        if (found)
            anySkin = true;
    });
    if (!anySkin)
        return;  // mask 0 everywhere: nothing would change
    // Element-wise passes over whole planes, split into bands.
    const auto each = [n](auto f) {
        forBands(qsizetype(n), [&](qsizetype i0, qsizetype i1) {
            for (qsizetype i = i0; i < i1; ++i)
                f(size_t(i));
        });
    };
    // Dark features (eyes, brows, nostrils) are kept out of the mask.
    each([&](size_t i) { plane[i] = luma[i]; });
    boxBlur(luma.data(), temp.data(), w, h, std::max(4, int(24 * M)));
    each([&](size_t i) {
        if (plane[i] < luma[i] - 26.f)
            mask[i] = 0.f;
        luma[i] = plane[i];
    });
    // So are edges; a higher sharpness protects fewer of them.
    boxBlur(luma.data(), temp.data(), w, h, std::max(1, int(3 * M)));
    const float edge = 18.f * sharpness + 26.f;
    each([&](size_t i) {
        if (std::abs(plane[i] - luma[i]) > edge)
            mask[i] = 0.f;
    });
    boxBlur(mask.data(), temp.data(), w, h, std::max(1, int(2 * M)));
    each([&](size_t i) { mask[i] = std::min(1.f, std::max(0.f, (mask[i] - 0.35f) * 2.f)); });
    boxBlur(mask.data(), temp.data(), w, h, std::max(1, int(4 * M)));
    if (!skinColors.isEmpty()) {
        const auto refs = references(skinColors, 0.08f);
        forRows(image, [&](int y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                if (mask[i] > 0.f)
                    mask[i] *= weightFor(px[x], refs, 0.15f);
            }
        });
    }
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        forRows(image, [&](int y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                plane[i] = small[i] = large[i] = float((px[x] >> shift) & 0xff);
            }
        });
        boxBlur(small.data(), temp.data(), w, h, r1);
        boxBlur(large.data(), temp.data(), w, h, r2);
        forRows(image, [&](int y) {
            auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const float m = mask[i] * a;
                const float smoothed = large[i] + (small[i] - large[i]) * keepMid + (plane[i] - small[i]) * keepDetail;
                const int v = clampByte(smoothed * m + plane[i] * (1.f - m) + 0.5f);
                px[x] = (px[x] & ~(0xffu << shift)) | (quint32(v) << shift);
            }
        });
    }
}
