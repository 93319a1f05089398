// Times the hole-punch operations that run while the operator waits, on a 3600x2400 frame:
// a colour-seed fill over a third of the frame, a fill refused at the 85 % limit, a merge of two
// large regions (closing at the largest radius) and the display preview.
//   bench_holepunch            full size, 5 rounds
//   bench_holepunch --smoke    900x600, 1 round

#include "imaging/holepunchtool.h"
#include "imaging/layoutanalyzer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
double medianMs(int rounds, const std::function<void()> &prepare, const std::function<bool()> &work)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        if (!work()) {
            std::fprintf(stderr, "operation failed\n");
            std::exit(1);
        }
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const bool smoke = app.arguments().contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int rounds = smoke ? 1 : 5;
    const QSize size = smoke ? QSize(900, 600) : QSize(3600, 2400);
    const int w = size.width(), h = size.height();

    // A cream frame with a dark border band and two large panels of another colour.
    QImage frame(size, QImage::Format_ARGB32);
    frame.fill(QColor(235, 225, 200));
    {
        QPainter p(&frame);
        p.fillRect(0, 0, w, h / 12, QColor(60, 40, 30));
        p.fillRect(w / 24, h / 6, w * 5 / 12, h * 3 / 4, QColor(90, 140, 200));
        p.fillRect(w * 13 / 24, h / 6, w * 5 / 12, h * 3 / 4, QColor(90, 140, 200));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.png");
    frame.save(path);

    LayoutAnalyzer analyzer;
    HolePunchTool tool;
    const auto fresh = [&] { tool.startSession(path, &analyzer, true); };
    std::printf("frame %dx%d, closing radius %d\n", w, h, HolePunchTool::closeRadiusFor(size));

    std::printf("%-34s %8.1f ms\n", "seed fill (panel, 31% of frame)",
                medianMs(rounds, fresh, [&] { return tool.addSeedRegion(QPoint(w / 4, h / 2), 8) > 0; }));
    std::printf("%-34s %8.1f ms\n", "seed fill refused at 85% limit",
                medianMs(rounds, fresh, [&] {
                    QString code;
                    return tool.addSeedRegion(QPoint(w / 2, h / 8), 100, &code) < 0 && !code.isEmpty();
                }));
    std::printf("%-34s %8.1f ms\n", "merge of the two panels (closing)",
                medianMs(rounds,
                         [&] {
                             fresh();
                             tool.addSeedRegion(QPoint(w / 4, h / 2), 8);
                             tool.addSeedRegion(QPoint(w * 3 / 4, h / 2), 8);
                         },
                         [&] {
                             const QVariantList r = tool.regions();
                             return tool.mergeRegions({r[0].toMap()["id"].toInt(), r[1].toMap()["id"].toInt()});
                         }));
    std::printf("%-34s %8.1f ms\n", "preview for display",
                medianMs(rounds, {}, [&] { return !tool.previewForDisplay().isNull(); }));
    return 0;
}
