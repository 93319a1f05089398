#include "filters/beautyprocessor.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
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

// Hue and saturation (HSV) of a pixel, hue 0 for greys.
inline void hueSat(QRgb p, float &h, float &s)
{
    const QColor c(p);
    const float hh = c.hsvHueF();
    h = hh < 0 ? 0.f : hh;
    s = c.hsvSaturationF();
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

template <typename F>
void eachSkinPixel(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance, F change)
{
    if (amount < 0.005f || skinColors.isEmpty() || image.isNull())
        return;
    toArgb32(image);
    const auto refs = references(skinColors, 0.05f);
    for (int y = 0; y < image.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const float w = weightFor(px[x], refs, tolerance * 0.5f);
            if (w < 0.001f)
                continue;
            float L, a, b;
            BeautyProcessor::rgbToLab(px[x], L, a, b);
            change(w, L, a, b);
            px[x] = BeautyProcessor::labToRgb(L, a, b, qAlpha(px[x]));
        }
    }
}
} // namespace

void BeautyProcessor::boxBlur(float *data, float *temp, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    for (int it = 0; it < 3; ++it) {
        for (int y = 0; y < height; ++y)
            blurLine(data + qsizetype(y) * width, temp + qsizetype(y) * width, width, 1, radius);
        for (int x = 0; x < width; ++x)
            blurLine(temp + x, data + x, height, width, radius);
    }
}

float BeautyProcessor::skinWeight(QRgb pixel, const QList<QColor> &skinColors, float tolerance)
{
    return weightFor(pixel, references(skinColors, 0.05f), tolerance);
}

void BeautyProcessor::rgbToLab(QRgb pixel, float &L, float &a, float &b)
{
    auto lin = [](int byte) {
        const float c = byte / 255.f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float R = lin(qRed(pixel)), G = lin(qGreen(pixel)), B = lin(qBlue(pixel));
    const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.9505f;
    const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.089f;
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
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
    for (int i = 0; i < 3; ++i) {
        float v = std::min(rgb[i], 1.f);
        if (v <= 0.f) {
            out[i] = 0;
            continue;
        }
        v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
        out[i] = clampByte(v * 255.f + 0.5f);
    }
    return (quint32(alpha) << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
}

void BeautyProcessor::brightenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance)
{
    eachSkinPixel(image, amount, skinColors, tolerance,
                  [amount](float w, float &L, float &, float &) { L = L + w * amount * (100.f - L); });
}

void BeautyProcessor::whitenSkin(QImage &image, float amount, const QList<QColor> &skinColors, float tolerance)
{
    eachSkinPixel(image, amount, skinColors, tolerance, [amount](float w, float &L, float &a, float &b) {
        const float k = w * amount;
        L = L + k * 0.05f * (100.f - L);
        a *= 1.f - k;
        b *= 1.f - k;
    });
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
    thread_local std::vector<float> planes[4];
    const size_t n = size_t(w) * size_t(h);
    for (auto &p : planes)
        p.resize(n);
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            planes[0][i] = qRed(px[x]);
            planes[1][i] = qGreen(px[x]);
            planes[2][i] = qBlue(px[x]);
        }
    }
    for (int c = 0; c < 3; ++c)
        boxBlur(planes[c].data(), planes[3].data(), w, h, radius);
    for (int y = 0; y < h; ++y) {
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
    }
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
    const QImage reduced = image.scaled(rw, rh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    QImage smoothed = reduced;
    smoothSkin(smoothed, intensity, skinColors, sharpness);
    QImage diff(rw, rh, QImage::Format_ARGB32);
    for (int y = 0; y < rh; ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(smoothed.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(reduced.constScanLine(y));
        auto *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
        for (int x = 0; x < rw; ++x)
            d[x] = qRgba(std::clamp(qRed(s[x]) - qRed(r[x]) + 128, 0, 255),
                         std::clamp(qGreen(s[x]) - qGreen(r[x]) + 128, 0, 255),
                         std::clamp(qBlue(s[x]) - qBlue(r[x]) + 128, 0, 255), 255);
    }
    const QImage up = diff.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *d = reinterpret_cast<const QRgb *>(up.constScanLine(y));
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            px[x] = qRgba(std::clamp(qRed(px[x]) + qRed(d[x]) - 128, 0, 255),
                          std::clamp(qGreen(px[x]) + qGreen(d[x]) - 128, 0, 255),
                          std::clamp(qBlue(px[x]) + qBlue(d[x]) - 128, 0, 255), qAlpha(px[x]));
    }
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

    thread_local std::vector<float> mask, luma, temp, plane, small, large;
    for (auto *p : {&mask, &luma, &temp, &plane, &small, &large})
        p->resize(n);

    bool anySkin = false;
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const float R = qRed(px[x]), G = qGreen(px[x]), B = qBlue(px[x]);
            const size_t i = size_t(y) * w + x;
            const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
            const float Cr = 0.5f * R - 0.419f * G - 0.081f * B + 128.f;
            const float Cb = -0.169f * R - 0.331f * G + 0.5f * B + 128.f;
            luma[i] = Y;
            mask[i] = (Cr >= 133.f && Cr <= 173.f && Cb >= 77.f && Cb <= 127.f && Y > 40.f) ? 1.f : 0.f;
            anySkin = anySkin || mask[i] > 0.f;
        }
    }
    if (!anySkin)
        return;  // mask 0 everywhere: nothing would change
    // Dark features (eyes, brows, nostrils) are kept out of the mask.
    std::copy(luma.begin(), luma.end(), plane.begin());
    boxBlur(luma.data(), temp.data(), w, h, std::max(4, int(24 * M)));
    for (size_t i = 0; i < n; ++i)
        if (plane[i] < luma[i] - 26.f)
            mask[i] = 0.f;
    // So are edges; a higher sharpness protects fewer of them.
    std::copy(plane.begin(), plane.end(), luma.begin());
    boxBlur(luma.data(), temp.data(), w, h, std::max(1, int(3 * M)));
    const float edge = 18.f * sharpness + 26.f;
    for (size_t i = 0; i < n; ++i)
        if (std::abs(plane[i] - luma[i]) > edge)
            mask[i] = 0.f;
    boxBlur(mask.data(), temp.data(), w, h, std::max(1, int(2 * M)));
    for (size_t i = 0; i < n; ++i)
        mask[i] = std::min(1.f, std::max(0.f, (mask[i] - 0.35f) * 2.f));
    boxBlur(mask.data(), temp.data(), w, h, std::max(1, int(4 * M)));
    if (!skinColors.isEmpty()) {
        const auto refs = references(skinColors, 0.08f);
        for (int y = 0; y < h; ++y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                if (mask[i] > 0.f)
                    mask[i] *= weightFor(px[x], refs, 0.15f);
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        for (int y = 0; y < h; ++y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                plane[size_t(y) * w + x] = float((px[x] >> shift) & 0xff);
        }
        std::copy(plane.begin(), plane.end(), small.begin());
        boxBlur(small.data(), temp.data(), w, h, r1);
        std::copy(plane.begin(), plane.end(), large.begin());
        boxBlur(large.data(), temp.data(), w, h, r2);
        for (int y = 0; y < h; ++y) {
            auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const float m = mask[i] * a;
                const float smoothed = large[i] + (small[i] - large[i]) * keepMid + (plane[i] - small[i]) * keepDetail;
                const int v = clampByte(smoothed * m + plane[i] * (1.f - m) + 0.5f);
                px[x] = (px[x] & ~(0xffu << shift)) | (quint32(v) << shift);
            }
        }
    }
}
