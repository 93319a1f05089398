// Start-up as a script or an operator meets it: the time from starting the program until its local
// HTTP interface first answers, with a fresh data folder and no QML cache (cold) and again on the
// same folders (warm); and, since the GUI thread serves HTTP, the longest wait for an answer in the
// seconds after that first one: the longest block of the GUI thread once the window exists
// (goal: none above 100 ms). The reference is a minimal Qt Quick window with a socket on the same
// port (bench_startup_reference), started the same way (as scripts/run starts the booth); runs
// alternate, medians are compared.
//   bench_startup            7 rounds, 4 s watched after the first answer (goal: cold <= 1.5x)
//   bench_startup --smoke    1 round, 1 s watched (CTest)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint16 kPort = 5514;

struct Run
{
    double firstAnswerMs = -1;  // from the start call to the first complete answer
    double longestWaitMs = 0;   // the slowest answer after the first one
    int answers = 0;
    QString failure;
};

// One GET /api/status; the answer's status code, or -1 when nothing listens or nothing came.
int ask(double *ms)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), kPort);
    if (!socket.waitForConnected(1000))
        return -1;
    socket.write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (t.elapsed() < 15000) {
        const int head = int(reply.indexOf("\r\n\r\n"));
        if (head >= 0) {
            const int at = int(reply.toLower().indexOf("content-length:"));
            const int length = at >= 0 ? reply.mid(at + 15, reply.indexOf("\r\n", at) - at - 15).trimmed().toInt() : 0;
            if (reply.size() >= head + 4 + length)
                break;
        }
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        reply += socket.readAll();
    }
    *ms = t.nsecsElapsed() / 1e6;
    const QList<QByteArray> status = reply.left(reply.indexOf("\r\n")).split(' ');
    return status.size() > 1 ? status.at(1).toInt() : -1;
}

QProcessEnvironment sandboxEnvironment(const QString &root, int quitAfterMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ProgramData"), root + QStringLiteral("/ProgramData"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() && env.value(QStringLiteral("DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MARQUELAN_QUIT_AFTER_MS"), QString::number(quitAfterMs));
    // As scripts/run starts the booth: with the huge-page tunable already set, so the program does
    // not start itself again to set it. Both programs get it.
    if (!env.value(QStringLiteral("GLIBC_TUNABLES")).contains(QStringLiteral("glibc.malloc.hugetlb")))
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

Run runOnce(const QString &program, const QString &root, int watchMs)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(sandboxEnvironment(root, watchMs + 500));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    double ms = 0;
    while (clock.elapsed() < 60000) {
        if (ask(&ms) == 200) {
            run.firstAnswerMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (process.waitForFinished(0) || process.state() == QProcess::NotRunning) {
            run.failure = QStringLiteral("exited before answering (code %1)").arg(process.exitCode());
            return run;
        }
        QThread::msleep(2);
    }
    if (run.firstAnswerMs < 0) {
        run.failure = QStringLiteral("no answer within 60 s");
    } else {
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < watchMs) {
            const int status = ask(&ms);
            if (status == -1 && process.state() == QProcess::NotRunning)
                break;
            if (status != 200) {
                run.failure = QStringLiteral("answer %1 while watching").arg(status);
                break;
            }
            ++run.answers;
            run.longestWaitMs = std::max(run.longestWaitMs, ms);
            QThread::msleep(5);
        }
    }
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke")) || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int rounds = smoke ? 1 : 7;
    const int watchMs = smoke ? 1000 : 4000;

    std::vector<double> coldOurs, warmOurs, coldRef, blocks;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir ours, ref;
        if (!ours.isValid() || !ref.isValid())
            return 1;
        const Run cold = runOnce(QStringLiteral(MQ_APP_BINARY), ours.path(), watchMs);
        const Run reference = runOnce(QStringLiteral(MQ_REFERENCE_BINARY), ref.path(), 200);
        const Run warm = runOnce(QStringLiteral(MQ_APP_BINARY), ours.path(), 200);
        for (const Run *r : {&cold, &reference, &warm}) {
            if (!r->failure.isEmpty()) {
                std::fprintf(stderr, "round %d: %s\n", round, qPrintable(r->failure));
                return 1;
            }
        }
        std::printf("round %d: cold %.0f ms (longest wait after it %.0f ms over %d answers), reference %.0f ms, "
                    "warm %.0f ms\n",
                    round, cold.firstAnswerMs, cold.longestWaitMs, cold.answers, reference.firstAnswerMs,
                    warm.firstAnswerMs);
        std::fflush(stdout);
        coldOurs.push_back(cold.firstAnswerMs);
        coldRef.push_back(reference.firstAnswerMs);
        warmOurs.push_back(warm.firstAnswerMs);
        blocks.push_back(cold.longestWaitMs);
    }
    const double ratio = median(coldOurs) / std::max(1.0, median(coldRef));
    std::printf("start-up to first HTTP answer, cold: %.0f ms   reference %.0f ms   ratio %.2f  goal <= 1.5  %s\n",
                median(coldOurs), median(coldRef), ratio, ratio <= 1.5 ? "ok" : "SLOW");
    std::printf("start-up to first HTTP answer, warm: %.0f ms\n", median(warmOurs));
    std::printf("longest GUI-thread block after the window shows: median %.0f ms, worst %.0f ms  goal <= 100  %s\n",
                median(blocks), *std::max_element(blocks.begin(), blocks.end()),
                *std::max_element(blocks.begin(), blocks.end()) <= 100 ? "ok" : "SLOW");
    return 0;
}
