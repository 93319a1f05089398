// The reference for the collage benchmark: libvips decodes each photo at slot size, crops it to
// the slot, pastes it into a canvas in the frame's colour, composites the frame on top, resamples
// to 2480x3688 and writes a quality-95 JPEG. Same inputs as bench_composition --export.
//   bench_vips_collage DIR [ROUNDS]    prints the median seconds

#include <vips/vips.h>

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {
// Holds every VipsImage made during one collage call and drops one reference for each when it
// leaves scope, so every early return releases everything made so far. keep returns its argument,
// so "|| !refs.keep(x)" stays false for a non-null image and the chain goes on.
struct Unref
{
    QList<VipsImage *> images;
    ~Unref()
    {
        for (VipsImage *i : images)
            g_object_unref(i);
    }
    VipsImage *keep(VipsImage *i)
    {
        images.append(i);
        return i;
    }
};

// Each vips call returns nonzero on failure, and that ends the || chain with false. The base
// canvas is black (all zeros), then linearly mapped as 1*x + (240, 230, 215), which is makeFrame's
// fill colour. It is then cast to 8-bit and tagged as sRGB.
bool collage(const QString &dir, int fw, int fh, const QList<QRect> &slotRects)
{
    Unref refs;
    VipsImage *black = nullptr, *fill = nullptr, *fill8 = nullptr, *base = nullptr;
    double a[3] = {1, 1, 1};
    double b[3] = {240, 230, 215};
    if (vips_black(&black, fw, fh, "bands", 3, nullptr) || !refs.keep(black)
        || vips_linear(black, &fill, a, b, 3, nullptr) || !refs.keep(fill)
        || vips_cast(fill, &fill8, VIPS_FORMAT_UCHAR, nullptr) || !refs.keep(fill8)
        || vips_copy(fill8, &base, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) || !refs.keep(base))
        return false;
    // Photo i goes into slot i. vips_thumbnail decodes at slot size and crops to the centre, and
    // each insert yields a new image that becomes the base for the next slot.
    for (int i = 0; i < slotRects.size(); ++i) {
        const QRect r = slotRects[i];
        const QByteArray path = QString("%1/photo_%2.jpg").arg(dir).arg(i).toLocal8Bit();
        VipsImage *photo = nullptr, *next = nullptr;
        if (vips_thumbnail(path.constData(), &photo, r.width(), "height", r.height(), "crop",
                           VIPS_INTERESTING_CENTRE, nullptr)
            || !refs.keep(photo) || vips_insert(base, photo, &next, r.x(), r.y(), nullptr) || !refs.keep(next))
            return false;
        base = next;
    }
    const QByteArray framePath = (dir + "/frame.png").toLocal8Bit();
    VipsImage *frame = vips_image_new_from_file(framePath.constData(), nullptr);
    VipsImage *alpha = nullptr, *over = nullptr, *rgb = nullptr, *out = nullptr;
    // Adding a constant 255 alpha band lets the opaque canvas go under the frame in an OVER
    // composite. Extracting three bands then drops the alpha again. The width and height are
    // resized separately, so 2409x3591 scales by about 1.029 across and 1.027 down.
    if (!frame || !refs.keep(frame) || vips_bandjoin_const1(base, &alpha, 255, nullptr) || !refs.keep(alpha)
        || vips_composite2(alpha, frame, &over, VIPS_BLEND_MODE_OVER, nullptr) || !refs.keep(over)
        || vips_extract_band(over, &rgb, 0, "n", 3, nullptr) || !refs.keep(rgb)
        || vips_resize(rgb, &out, 2480.0 / fw, "vscale", 3688.0 / fh, nullptr) || !refs.keep(out))
        return false;
    const QByteArray outPath = (dir + "/vips.jpg").toLocal8Bit();
    return vips_jpegsave(out, outPath.constData(), "Q", 95, nullptr) == 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]) || argc < 2) {
        std::fprintf(stderr, "usage: bench_vips_collage DIR [ROUNDS]\n");
        return 1;
    }
    // With the operation cache off, no round can reuse results from an earlier one.
    vips_cache_set_max(0);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // A non-numeric or zero count gives at least one round.
    const int rounds = argc >= 3 ? std::max(1, atoi(argv[2])) : 5;
    QFile f(dir + "/slots.txt");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    const QList<QByteArray> size = lines.value(0).split(' ');
    const int fw = size.value(0).toInt();
    const int fh = size.value(1).toInt();
    QList<QRect> slotRects;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> v = lines[i].split(' ');
        if (v.size() == 4)
            slotRects.append(QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()));
    }
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!collage(dir, fw, fh, slotRects)) {
            std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
            return 1;
        }
        times.append(timer.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    // Prints the upper median in seconds, the only output bench_composition reads.
    std::printf("%.4f\n", times[times.size() / 2]);
    vips_shutdown();
    return 0;
}
