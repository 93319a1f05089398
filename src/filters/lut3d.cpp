/*
 * Holds a cubic colour table read from a .cube text file and applies it by trilinear
 * interpolation. loadCubeFile fills m_size and the flat m_entries list. isValid requires exactly
 * 3·n³ floats for size n and gates every lookup. sample and applyToPixel interpolate one colour at
 * a time. applyToImage does the same interpolation inline on 8-bit pixels, computing each level's
 * grid cells once, and splits rows over up to eight threads; mixChannel blends the table's output
 * with the input by strength.
 */
#include "filters/lut3d.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

bool LUT3D::isValid() const
{
    // For n = 33 that is 3 × 35937 = 107811 floats; a file that ends early, or that has extra data
    // lines, fails here.
    return m_size >= 2 && qint64(m_entries.size()) == 3LL * m_size * m_size * m_size;
}

bool LUT3D::loadCubeFile(const QString &path)
{
    m_error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "[LUT3D] Cannot open:" << path;
        m_error = QStringLiteral("Cannot open: %1").arg(path);
        m_size = 0;
        m_entries.clear();
        return false;
    }
    m_size = 0;
    m_entries.clear();
    QTextStream in(&file);
    QString raw;
    while (in.readLineInto(&raw)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("LUT_3D_SIZE"), Qt::CaseInsensitive)) {
            // The size is the text after the last space, so "LUT_3D_SIZE 33" gives 33 and a
            // missing number fails toInt.
            const int space = line.lastIndexOf(QLatin1Char(' '));
            bool ok = false;
            const int n = line.mid(space + 1).toInt(&ok, 10);
            const int shown = ok ? n : 0;
            if (!ok || n < 2 || n > MaxSize) {
                qWarning() << "[LUT3D] Invalid LUT_3D_SIZE:" << shown << "in" << path;
                m_error = QStringLiteral("Invalid LUT_3D_SIZE: %1").arg(shown);
                m_size = 0;
                m_entries.clear();
                return false;
            }
            m_size = n;
            // At most 3 × 200³ = 24 000 000 floats, since n was already checked against MaxSize.
            m_entries.reserve(3 * n * n * n);
            continue;
        }
        const QChar first = line.at(0);
        // Keyword lines such as TITLE or DOMAIN_MIN contain a space and start with a letter, so
        // they are skipped; data lines start with a digit or a sign.
        if (line.contains(QLatin1Char(' ')) && !first.isDigit() && first != QLatin1Char('-')
            && first != QLatin1Char('+'))
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        // A table can never need more than MaxSize^3 entries: stop a runaway file early.
        if (m_entries.size() >= 3LL * MaxSize * MaxSize * MaxSize + 3) {
            m_error = QStringLiteral("Invalid LUT: too many data lines");
            qWarning() << "[LUT3D] Invalid LUT: size=" << m_size << "data=" << m_entries.size() / 3;
            m_size = 0;
            m_entries.clear();
            return false;
        }
        for (int i = 0; i < 3; ++i)
            m_entries.append(parts.at(i).toFloat());
    }
    if (isValid()) {
        qDebug() << "[LUT3D] Loaded" << m_size << "^3 LUT from" << path;
        return true;
    }
    // Here the parsed size and data stay in place, but isValid is false, so sample passes colours
    // through unchanged.
    qWarning() << "[LUT3D] Invalid LUT: size=" << m_size << "data=" << m_entries.size() / 3;
    m_error = QStringLiteral("Invalid LUT: size=%1 data=%2").arg(m_size).arg(m_entries.size() / 3);
    return false;
}

namespace {
struct Axis {
    int i0, i1;
    float f;
};

// Maps v in [0,1] to a lower grid index, an upper one and the fraction between them. With n = 33,
// v = 0.5 gives x = 16, cells 16 and 17 and f = 0; v = 1 gives x = 32, clamped to cells 31 and 32
// with f = 1, so the top level still reads the last entry.
inline Axis axis(float v, int n)
{
    const int m = n - 1;
    const float x = v * float(m);
    int i0 = int(x);
    if (i0 >= m)
        i0 = n - 2;
    if (i0 < 0)
        i0 = 0;
    return {i0, std::min(i0 + 1, m), x - float(i0)};
}
} // namespace

std::array<float, 3> LUT3D::sample(float r, float g, float b) const
{
    if (!isValid())
        return {r, g, b};
    const int n = m_size;
    const Axis ar = axis(r, n), ag = axis(g, n), ab = axis(b, n);
    const float *e = m_entries.constData();
    std::array<float, 3> out{0.f, 0.f, 0.f};
    for (int k = 0; k < 2; ++k) {
        const int bi = k ? ab.i1 : ab.i0;
        const float wb = k ? ab.f : 1.f - ab.f;
        for (int j = 0; j < 2; ++j) {
            const int gi = j ? ag.i1 : ag.i0;
            const float wg = j ? ag.f : 1.f - ag.f;
            for (int i = 0; i < 2; ++i) {
                const int ri = i ? ar.i1 : ar.i0;
                const float w = (i ? ar.f : 1.f - ar.f) * wg * wb;
                // Red runs fastest: the triple for (ri, gi, bi) starts at 3·(ri + gi·n + bi·n²),
                // and the eight weights sum to 1.
                const float *p = e + 3 * (ri + gi * n + bi * n * n);
                out[0] += w * p[0];
                out[1] += w * p[1];
                out[2] += w * p[2];
            }
        }
    }
    return out;
}

static inline int mixChannel(float table, int input, float strength)
{
    // With table 0.5, input 100 and strength 0.5: 63.75 + 50 + 0.5 = 114.25, truncated to 114; the
    // added 0.5 makes the truncation round to nearest.
    const float v = table * 255.f * strength + float(input) * (1.f - strength) + 0.5f;
    // Truncation toward zero, then the clamp; NaN ends at 0.
    if (!(v > 0.f))
        return 0;
    if (v >= 255.f)
        return 255;
    return int(v);
}

quint32 LUT3D::applyToPixel(quint32 argb, float strength) const
{
    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    const auto c = sample(r / 255.f, g / 255.f, b / 255.f);
    return (argb & 0xff000000u) | (quint32(mixChannel(c[0], r, strength)) << 16)
        | (quint32(mixChannel(c[1], g, strength)) << 8) | quint32(mixChannel(c[2], b, strength));
}

void LUT3D::applyToImage(QImage &image, float strength) const
{
    if (!isValid() || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32);
    const int h = image.height(), w = image.width();
    // Each of the 256 levels of an 8-bit channel maps to the same cell and weight,
    // so the per-axis work is done once per level instead of once per pixel.
    const int n = m_size;
    std::array<Axis, 256> lvl;
    for (int v = 0; v < 256; ++v)
        lvl[v] = axis(v / 255.f, n);
    const float *e = m_entries.constData();
    auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto *px = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 p = px[x];
                const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                const Axis &ar = lvl[r], &ag = lvl[g], &ab = lvl[b];
                float o0 = 0.f, o1 = 0.f, o2 = 0.f;
                for (int k = 0; k < 2; ++k) {
                    const int bi = k ? ab.i1 : ab.i0;
                    const float wb = k ? ab.f : 1.f - ab.f;
                    for (int j = 0; j < 2; ++j) {
                        const int gi = j ? ag.i1 : ag.i0;
                        const float wgb = (j ? ag.f : 1.f - ag.f) * wb;
                        // Start of the red row for this green/blue corner; the two red neighbours
                        // are read from it, the same cells sample would use.
                        const float *row = e + 3 * (gi * n + bi * n * n);
                        const float *q0 = row + 3 * ar.i0, *q1 = row + 3 * ar.i1;
                        const float w0 = (1.f - ar.f) * wgb, w1 = ar.f * wgb;
                        o0 += w0 * q0[0] + w1 * q1[0];
                        o1 += w0 * q0[1] + w1 * q1[1];
                        o2 += w0 * q0[2] + w1 * q1[2];
                    }
                }
                px[x] = (p & 0xff000000u) | (quint32(mixChannel(o0, r, strength)) << 16)
                    | (quint32(mixChannel(o1, g, strength)) << 8) | quint32(mixChannel(o2, b, strength));
            }
        }
    };
    // hardware_concurrency may return 0, which the clamp turns into 1.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (threads == 1 || h < 64) {
        rows(0, h);
        return;
    }
    image.detach();
    (void)image.bits();  // detach once before threads write scan lines
    std::vector<std::thread> pool;
    // Rows are cut into bands of ceil(h/threads): h = 100 with 8 threads gives step 13, the last
    // band covering rows 91 to 99; bands that start past h are skipped.
    const int step = (h + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        const int y0 = t * step, y1 = std::min(h, y0 + step);
        if (y0 < y1)
            pool.emplace_back(rows, y0, y1);
    }
    // The function returns only after every band is written; the threads only read the table and
    // lvl, which nothing changes meanwhile.
    for (auto &th : pool)
        th.join();
}
