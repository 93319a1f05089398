// Start-up as a script or an operator meets it: the time from starting the program until its local
// HTTP interface first answers, measured on whole processes. The reference is a minimal Qt Quick
// window with a socket on the same port (bench_startup_reference), started the same way (as
// scripts/run starts the booth: huge-page tunable and simulated camera set, the display given),
// in turns with ours, who goes first alternating from round to round; medians are compared.
//
// Each round runs, in a private data folder each:
//   cold        ours on a fresh data folder and home (the database is created, the graphics
//               driver's shader cache is empty), and the reference on a fresh home
//   warm        each on folders it has started from before (shader cache written, files cached)
//   season      ours on a database of a busy season (100,000 sessions, 500,000 photos, 100,000
//               revenue records) that the last run closed cleanly, and once more after an
//               unclean close (as after a kill or a power cut), which reads the whole file first
// For ours it also reads the program's own log: how long the GUI thread was held opening the
// database (from "Opening the database" to "Database initialized"; after an unclean close the
// whole-file read has run on a worker since the start, beside the other steps, and on a season's
// database the open goes on without it: a commit on the GUI thread waits instead, and counts), and the stall
// detector's longest block before the window's first frame; and, since the GUI thread serves HTTP, the slowest answer
// in the seconds after the first one (goal: none above 100 ms).
//   bench_startup            7 rounds, 4 s watched after the first answer
//   bench_startup --smoke    1 round, a small season database, 1 s watched (CTest)
#include "db/databasemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr quint16 kPort = 5514;

struct Run
{
    double firstAnswerMs = -1;  // from the start call to the first complete answer
    double longestWaitMs = 0;   // the slowest answer after the first one
    int answers = 0;
    double databaseOpenMs = -1; // from the program's log
    double startBlockMs = -1;   // the stall detector's first block, from the program's log
    bool wholeFileChecked = false;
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

QProcessEnvironment sandboxEnvironment(const QString &root)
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
    // A safety net only: every run is ended by a stop signal once it has been watched.
    env.insert(QStringLiteral("MARQUELAN_QUIT_AFTER_MS"), QStringLiteral("120000"));
    // As scripts/run starts the booth. Both programs get the same environment.
    if (!env.value(QStringLiteral("GLIBC_TUNABLES")).contains(QStringLiteral("glibc.malloc.hugetlb")))
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    if (!env.contains(QStringLiteral("MARQUELAN_CAMERA_SIMULATOR")))
        env.insert(QStringLiteral("MARQUELAN_CAMERA_SIMULATOR"), QStringLiteral("1"));
    // A user's home has a cache folder: the graphics driver keeps its compiled shaders there
    // (empty on a cold start, filled on a warm one).
    QDir().mkpath(root + QStringLiteral("/home/.cache"));
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// Milliseconds between the first log lines containing `from` and `to` ("hh:mm:ss.zzz" stamps).
double logSpan(const QStringList &lines, const QString &from, const QString &to)
{
    QTime a, b;
    for (const QString &line : lines) {
        if (!a.isValid() && line.contains(from))
            a = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
        else if (a.isValid() && line.contains(to)) {
            b = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
            break;
        }
    }
    return a.isValid() && b.isValid() ? a.msecsTo(b) : -1;
}

void readProgramLog(const QString &root, Run *run)
{
    QFile f(root + QStringLiteral("/ProgramData/Marquelan/logs/app.log"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    run->databaseOpenMs = logSpan(lines, QStringLiteral("Startup: Opening the database..."),
                                  QStringLiteral("Database initialized successfully"));
    run->wholeFileChecked = !lines.filter(QStringLiteral("checking the whole file")).isEmpty();
    // A season's database opens while it is read for damage; a commit on the GUI thread before
    // the read ends waits for it, and that wait is the GUI's too.
    static const QRegularExpression commitWait(QStringLiteral("\\[DB\\] A commit on the GUI thread waited (\\d+) ms"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = commitWait.match(line);
        if (m.hasMatch() && run->databaseOpenMs >= 0)
            run->databaseOpenMs += m.captured(1).toDouble();
    }
    static const QRegularExpression block(QStringLiteral("\\[MainThreadStall\\] block (\\d+)ms"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = block.match(line);
        if (m.hasMatch()) {
            run->startBlockMs = m.captured(1).toDouble();
            break;
        }
    }
    if (run->startBlockMs < 0)
        run->startBlockMs = 0;
}

Run runOnce(const QString &program, const QString &root, int watchMs, bool ours)
{
    Run run;
    if (ours)
        QFile::remove(root + QStringLiteral("/ProgramData/Marquelan/logs/app.log"));
    QProcess process;
    process.setProcessEnvironment(sandboxEnvironment(root));
    process.setStandardOutputFile(QProcess::nullDevice());
    const QString errors = root + QStringLiteral("/stderr.txt");
    process.setStandardErrorFile(errors);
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
            QFile f(errors);
            f.open(QIODevice::ReadOnly);
            run.failure = QStringLiteral("%1 %2 before answering (code %3); the end of its standard error:\n%4")
                              .arg(QFileInfo(program).fileName(),
                                   process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                               : QStringLiteral("exited"))
                              .arg(process.exitCode())
                              .arg(QString::fromUtf8(f.readAll().right(3000)));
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
            if (status != 200) {
                run.failure = QStringLiteral("answer %1 while watching").arg(status);
                break;
            }
            ++run.answers;
            run.longestWaitMs = std::max(run.longestWaitMs, ms);
            QThread::msleep(5);
        }
    }
    // Stopped as a service manager stops it: the booth shuts down in order (and closes its
    // database cleanly), the reference just ends.
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        if (run.failure.isEmpty())
            run.failure = QStringLiteral("still running 20 s after the stop signal");
    } else if (ours && run.failure.isEmpty() && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        run.failure = QStringLiteral("ended with code %1 after the stop signal").arg(process.exitCode());
    }
    if (ours)
        readProgramLog(root, &run);
    return run;
}

// A database as a busy season leaves it, written through the booth's own schema set-up and
// closed as the booth closes it.
bool fillSeason(const QString &dbPath, int sessions)
{
    DatabaseManager db;
    if (!db.initialize(dbPath))
        return false;
    QSqlDatabase conn = db.database();
    conn.transaction();
    QSqlQuery q(conn);
    for (int e = 1; e <= 20; ++e) {
        if (!q.exec(QStringLiteral("INSERT INTO events (name, location, created_at, updated_at) "
                                   "VALUES ('Event %1', 'Hall', '2026-01-01T08:00:00', '2026-01-01T08:00:00')").arg(e)))
            return false;
    }
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
    QSqlQuery s(conn), p(conn), r(conn);
    s.prepare(QStringLiteral("INSERT INTO sessions (session_id, event_id, hwid, started_at, ended_at, photo_count, status) "
                             "VALUES (?, ?, 'BENCH0000000000', ?, ?, 4, 'completed')"));
    p.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) VALUES (?, ?, ?, ?, ?)"));
    r.prepare(QStringLiteral("INSERT INTO revenue_records (event_id, event_name, session_id, recorded_at, print_count, "
                             "amount_required, payment_method, cash_received, change_amount, transfer_amount, "
                             "received_amount, employee_id, shift, note, cut_mode) "
                             "VALUES (?, ?, ?, ?, 2, 70000, 'cash', 100000, 30000, 0, 70000, 3, 'Ca 1', '', 1)"));
    for (int i = 0; i < sessions; ++i) {
        const int event = 1 + i % 20;
        const QString id = QStringLiteral("session_%1_%2").arg(base.addSecs(i * 60).toString(QStringLiteral("yyyyMMdd_HHmmss")))
                               .arg(i % 65536, 4, 16, QLatin1Char('0')).toUpper();
        const QString at = base.addSecs(i * 60).toString(Qt::ISODate);
        s.addBindValue(id);
        s.addBindValue(event);
        s.addBindValue(at);
        s.addBindValue(base.addSecs(i * 60 + 50).toString(Qt::ISODate));
        if (!s.exec())
            return false;
        for (int k = 0; k < 5; ++k) {
            p.addBindValue(event);
            p.addBindValue(QStringLiteral("/home/booth/Pictures/Dizodivivi/Events/Event %1/Originals/%2_%3.jpg")
                               .arg(event).arg(id).arg(k));
            p.addBindValue(k == 4 ? QStringLiteral("collage") : QStringLiteral("original"));
            p.addBindValue(id);
            p.addBindValue(at);
            if (!p.exec())
                return false;
        }
        r.addBindValue(event);
        r.addBindValue(QStringLiteral("Event %1").arg(event));
        r.addBindValue(id);
        r.addBindValue(at);
        if (!r.exec())
            return false;
    }
    return conn.commit();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke")) || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int rounds = smoke ? 1 : 7;
    const int watchMs = smoke ? 1000 : 4000;
    const int seasonSessions = smoke ? 2000 : 100000;
    const QString ours = QStringLiteral(MQ_APP_BINARY);
    const QString reference = QStringLiteral(MQ_REFERENCE_BINARY);

    QTemporaryDir season;
    const QString seasonDb = season.path() + QStringLiteral("/ProgramData/Marquelan/data/razaduviva.db");
    QDir().mkpath(QFileInfo(seasonDb).absolutePath());
    QElapsedTimer fillTime;
    fillTime.start();
    if (!season.isValid() || !fillSeason(seasonDb, seasonSessions)) {
        std::fprintf(stderr, "cannot fill the season database\n");
        return 1;
    }
    std::printf("season database: %d sessions, %.0f MB, filled in %lld ms\n", seasonSessions,
                QFileInfo(seasonDb).size() / 1e6, fillTime.elapsed());
    std::fflush(stdout);

    // Warm: folders each program has started from before, as on a booth that ran yesterday (the
    // graphics driver's shader cache written out, the files in the page cache). Two starts each
    // first (one in the smoke run), not measured.
    QTemporaryDir oursWarm, refWarmDir;
    for (int i = 0; i < (smoke ? 1 : 2); ++i) {
        for (const Run &r : {runOnce(ours, oursWarm.path(), 200, true), runOnce(reference, refWarmDir.path(), 200, false),
                             runOnce(ours, season.path(), 200, true)}) {
            if (!r.failure.isEmpty()) {
                std::fprintf(stderr, "warming up: %s\n", qPrintable(r.failure));
                return 1;
            }
        }
    }

    std::vector<double> coldOurs, coldRef, warmOurs, warmRef, blocks, seasonClean, seasonUnclean, startBlocks;
    std::vector<double> openFresh, openClean, openUnclean, blockClean, blockUnclean;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir mine, ref;
        if (!mine.isValid() || !ref.isValid())
            return 1;
        Run cold, refRun, warm, refWarm;
        if (round % 2 == 0) {
            cold = runOnce(ours, mine.path(), watchMs, true);
            refRun = runOnce(reference, ref.path(), 200, false);
            warm = runOnce(ours, oursWarm.path(), 200, true);
            refWarm = runOnce(reference, refWarmDir.path(), 200, false);
        } else {
            refRun = runOnce(reference, ref.path(), 200, false);
            cold = runOnce(ours, mine.path(), watchMs, true);
            refWarm = runOnce(reference, refWarmDir.path(), 200, false);
            warm = runOnce(ours, oursWarm.path(), 200, true);
        }
        const Run clean = runOnce(ours, season.path(), 200, true);
        QFile::remove(seasonDb + QStringLiteral("-clean")); // as a kill leaves it
        const Run unclean = runOnce(ours, season.path(), 200, true);
        for (const Run *r : std::initializer_list<const Run *>{&cold, &refRun, &warm, &refWarm, &clean, &unclean}) {
            if (!r->failure.isEmpty()) {
                std::fprintf(stderr, "round %d: %s\n", round, qPrintable(r->failure));
                return 1;
            }
        }
        if (clean.wholeFileChecked || !unclean.wholeFileChecked) {
            std::fprintf(stderr, "round %d: the season database was %s\n", round,
                         clean.wholeFileChecked ? "read whole after a clean close" : "not read whole after an unclean one");
            return 1;
        }
        std::printf("round %d: cold %.0f ms (open %.0f ms, start block %.0f ms, longest wait after %.0f ms over %d answers), "
                    "reference %.0f ms; warm %.0f ms, reference %.0f ms; season %.0f ms (open %.0f ms, block %.0f ms), "
                    "after unclean close %.0f ms (open %.0f ms, block %.0f ms)\n",
                    round, cold.firstAnswerMs, cold.databaseOpenMs, cold.startBlockMs, cold.longestWaitMs, cold.answers,
                    refRun.firstAnswerMs, warm.firstAnswerMs, refWarm.firstAnswerMs, clean.firstAnswerMs, clean.databaseOpenMs,
                    clean.startBlockMs, unclean.firstAnswerMs, unclean.databaseOpenMs, unclean.startBlockMs);
        std::fflush(stdout);
        coldOurs.push_back(cold.firstAnswerMs);
        coldRef.push_back(refRun.firstAnswerMs);
        warmOurs.push_back(warm.firstAnswerMs);
        warmRef.push_back(refWarm.firstAnswerMs);
        blocks.push_back(cold.longestWaitMs);
        startBlocks.push_back(cold.startBlockMs);
        openFresh.push_back(cold.databaseOpenMs);
        seasonClean.push_back(clean.firstAnswerMs);
        seasonUnclean.push_back(unclean.firstAnswerMs);
        openClean.push_back(clean.databaseOpenMs);
        openUnclean.push_back(unclean.databaseOpenMs);
        blockClean.push_back(clean.startBlockMs);
        blockUnclean.push_back(unclean.startBlockMs);
    }
    const double ratio = median(coldOurs) / std::max(1.0, median(coldRef));
    std::printf("start-up to first HTTP answer, cold: %.0f ms   reference %.0f ms   ratio %.2f  goal <= 1.5  %s\n",
                median(coldOurs), median(coldRef), ratio, ratio <= 1.5 ? "ok" : "SLOW");
    const double warmRatio = median(warmOurs) / std::max(1.0, median(warmRef));
    std::printf("start-up to first HTTP answer, warm: %.0f ms   reference %.0f ms   ratio %.2f  goal <= 1.5  %s\n",
                median(warmOurs), median(warmRef), warmRatio, warmRatio <= 1.5 ? "ok" : "SLOW");
    std::printf("start-up, %d-session database closed cleanly: %.0f ms (ratio %.2f to the warm reference); "
                "after an unclean close: %.0f ms\n",
                seasonSessions, median(seasonClean), median(seasonClean) / std::max(1.0, median(warmRef)),
                median(seasonUnclean));
    std::printf("GUI thread held opening the database: new %.0f ms, %d sessions after a clean close %.0f ms (worst %.0f), "
                "after an unclean close %.0f ms  goal <= 100  %s\n",
                median(openFresh), seasonSessions, median(openClean), worst(openClean), median(openUnclean),
                worst(openClean) <= 100 && median(openUnclean) <= 100 ? "ok" : "SLOW");
    std::printf("stall detector's start-up block (before the first frame): cold %.0f ms, season %.0f ms, "
                "season after an unclean close %.0f ms\n",
                median(startBlocks), median(blockClean), median(blockUnclean));
    std::printf("longest GUI-thread block after the window shows: median %.0f ms, worst %.0f ms  goal <= 100  %s\n",
                median(blocks), worst(blocks), worst(blocks) <= 100 ? "ok" : "SLOW");
    return 0;
}
