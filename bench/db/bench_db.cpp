// Times the record listings that grow with a booth's use, on a database filled to a busy
// season's size: an event's photos, the revenue summary, one day's revenue and the CSV export.
// Three of them run beside a reference in interleaved rounds, medians compared:
//   an event's photos  against the same statement read through bare libsqlite3 (goal <= 1.5x)
//   the CSV export     against the sqlite3 shell's ".mode csv" of the same join (goal <= 1.5x),
//                      in-process, and as whole processes: this program started again to open the
//                      database as the booth does and export (after a clean close, and after an
//                      unclean one, which reads the whole file first) against the shell started
//                      on the same file
//   bench_db            100,000 photos, 20,000 sessions, 50,000 revenue rows
//   bench_db --smoke    a small fill, one round (CTest)
//   bench_db --export DB CSV   the child of the whole-process rounds: open, export, close
#include "db/databasemanager.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Sizes
{
    int events;
    int photos;
    int sessions;
    int revenue;
    int rounds;
};

bool fill(DatabaseManager &db, const Sizes &n)
{
    QSqlDatabase conn = db.database();
    conn.transaction();
    QSqlQuery q(conn);

    q.prepare(QStringLiteral("INSERT INTO events (name, location, created_at, updated_at) "
                             "VALUES (:name, 'Hall', :at, :at)"));
    for (int e = 1; e <= n.events; ++e) {
        q.bindValue(QStringLiteral(":name"), QStringLiteral("Event %1").arg(e));
        q.bindValue(QStringLiteral(":at"), QStringLiteral("2026-01-01T08:00:00"));
        if (!q.exec())
            return false;
    }

    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
    q.prepare(QStringLiteral("INSERT INTO sessions (session_id, event_id, hwid, started_at, status) "
                             "VALUES (:sid, :event, 'BENCH', :at, 'completed')"));
    for (int s = 0; s < n.sessions; ++s) {
        q.bindValue(QStringLiteral(":sid"), QStringLiteral("session_%1").arg(s, 6, 10, QLatin1Char('0')));
        q.bindValue(QStringLiteral(":event"), 1 + s % n.events);
        q.bindValue(QStringLiteral(":at"), base.addSecs(s * 60).toString(Qt::ISODate));
        if (!q.exec())
            return false;
    }

    // Five photos per session (four shots and a collage), saved together at the session's end.
    q.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                             "VALUES (:event, :path, :type, :sid, :at)"));
    for (int p = 0; p < n.photos; ++p) {
        const int s = (p / 5) % n.sessions;
        q.bindValue(QStringLiteral(":event"), 1 + s % n.events);
        q.bindValue(QStringLiteral(":path"), QStringLiteral("C:/Booth/Events/E/Originals/photo_%1.jpg").arg(p));
        q.bindValue(QStringLiteral(":type"), p % 5 == 4 ? QStringLiteral("collage") : QStringLiteral("original"));
        q.bindValue(QStringLiteral(":sid"), QStringLiteral("session_%1").arg(s, 6, 10, QLatin1Char('0')));
        q.bindValue(QStringLiteral(":at"), base.addSecs(s * 60 + 45).toString(Qt::ISODate));
        if (!q.exec())
            return false;
    }
    conn.commit();

    // Revenue goes through the operation itself, 500 records a day over 100 days.
    conn.transaction();
    const int perDay = std::max(1, n.revenue / 100);
    for (int r = 0; r < n.revenue; ++r) {
        RevenueRecord rec;
        rec.eventId = 1 + r % n.events;
        rec.eventName = QStringLiteral("Event %1").arg(rec.eventId);
        rec.sessionId = QStringLiteral("session_%1").arg(r % n.sessions, 6, 10, QLatin1Char('0'));
        rec.recordedAt = base.addDays(r / perDay).addSecs((r % perDay) * 97 % 50000).toString(Qt::ISODate);
        rec.printCount = 1 + r % 3;
        rec.amountRequired = 50000 + (r % 4) * 10000;
        rec.paymentMethod = r % 3 == 0 ? QStringLiteral("cash") : r % 3 == 1 ? QStringLiteral("transfer") : QStringLiteral("voucher");
        rec.cashReceived = r % 3 == 0 ? 100000 : 0;
        rec.changeAmount = r % 3 == 0 ? 100000 - rec.amountRequired : 0;
        rec.transferAmount = r % 3 == 1 ? rec.amountRequired : 0;
        rec.receivedAmount = rec.amountRequired;
        rec.employeeId = r % 10;
        rec.shift = QStringLiteral("Ca %1").arg(1 + r % 3);
        rec.note = r % 7 == 0 ? QStringLiteral("khách quen, \"VIP\"") : QString();
        rec.cutMode = r % 2;
        if (!db.logRevenueRecord(rec))
            return false;
    }
    conn.commit();
    return true;
}

// Median of the rounds, in milliseconds.
double timeIt(int rounds, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char *what, double ms, double goalMs, const QString &detail)
{
    std::printf("%-34s %9.2f ms   goal < %5.0f ms  %s  (%s)\n", what, ms, goalMs,
                ms < goalMs ? "ok  " : "SLOW", qPrintable(detail));
}

// The floor of the photo listing: the same statement stepped through bare libsqlite3, every
// column of every row read (numbers, and the bytes of each text) but nothing built from them.
size_t barePhotos(sqlite3 *db, int eventId, quint64 *checksum)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, event_id, file_path, session_id, type, created_at FROM photos "
                           "WHERE event_id = ?1 ORDER BY created_at DESC, id DESC",
                           -1, &st, nullptr) != SQLITE_OK)
        return 0;
    sqlite3_bind_int(st, 1, eventId);
    size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        *checksum += quint64(sqlite3_column_int(st, 0)) + quint64(sqlite3_column_int(st, 1));
        for (int column = 2; column < 6; ++column) {
            const auto *text = sqlite3_column_text(st, column);
            const int size = sqlite3_column_bytes(st, column);
            if (text && size > 0)
                *checksum += text[size - 1];
        }
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

const char kExportJoin[] =
    "SELECT r.event_name, r.session_id, r.recorded_at, COALESCE(e.full_name, ''), r.shift, "
    "CASE WHEN r.source = 'reprint' THEN 'In lại' ELSE 'Phiên mới' END, r.print_count, r.amount_required, "
    "r.cash_received, r.transfer_amount, CASE WHEN r.payment_method = 'voucher' THEN r.received_amount ELSE 0 END, "
    "r.received_amount, r.change_amount, r.payment_method, r.note "
    "FROM revenue_records r LEFT JOIN employees e ON e.id = r.employee_id ORDER BY r.recorded_at DESC";

// The same fifteen columns written by the sqlite3 shell in its CSV mode.
bool shellExport(const QString &shell, const QString &dbPath, const QString &csvPath)
{
    QProcess p;
    p.start(shell, {QStringLiteral("-batch"), dbPath, QStringLiteral(".mode csv"),
                    QStringLiteral(".output ") + csvPath, QString::fromUtf8(kExportJoin)});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void reportPair(const char *what, double ours, double ref, const char *refName, double goal)
{
    const double ratio = ours / std::max(ref, 1e-6);
    std::printf("%-34s %9.2f ms   %s %9.2f ms   ratio %.2f  goal <= %.1f  %s\n", what, ours, refName, ref,
                ratio, goal, ratio <= goal ? "ok" : "SLOW");
}

// One whole process, from its start to its end, in milliseconds; negative when it failed.
double timeProcess(const QString &program, const QStringList &arguments)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ok ? t.nsecsElapsed() / 1e6 : -1;
}

// The child of the whole-process rounds: what the booth does to export, from a cold process.
int exportProcess(const QString &dbPath, const QString &csvPath)
{
    DatabaseManager db;
    return db.initialize(dbPath) && db.exportRevenueToCSV(csvPath) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 4 && app.arguments().at(1) == QLatin1String("--export")) {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        return exportProcess(app.arguments().at(2), app.arguments().at(3));
    }
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke")) || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const Sizes n = smoke ? Sizes{20, 2000, 400, 1000, 1} : Sizes{20, 100000, 20000, 50000, 9};

    // Keep the database's own progress notes out of the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    auto owned = std::make_unique<DatabaseManager>();
    DatabaseManager &db = *owned;
    if (!db.initialize(dir.filePath(QStringLiteral("bench.db")))) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(db, n)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d photos, %d sessions, %d revenue rows in %lld ms%s\n", n.photos, n.sessions,
                n.revenue, fillTimer.elapsed(), smoke ? " (smoke)" : "");

    double ms = 0;
    int photos = 0;
    {
        sqlite3 *bare = nullptr;
        if (sqlite3_open_v2(qPrintable(dir.filePath(QStringLiteral("bench.db"))), &bare, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open the database with libsqlite3\n");
            return 1;
        }
        std::vector<double> ours, ref;
        size_t bareRows = 0;
        quint64 checksum = 0;
        for (int i = 0; i < n.rounds * 4; ++i) {
            ours.push_back(timeIt(1, [&] { photos = db.getPhotosForEvent(7).size(); }));
            ref.push_back(timeIt(1, [&] { bareRows = barePhotos(bare, 7, &checksum); }));
        }
        sqlite3_close(bare);
        if (bareRows != size_t(photos)) {
            std::fprintf(stderr, "row counts differ: %d against %zu\n", photos, bareRows);
            return 1;
        }
        std::printf("photos of one event: %d of %d rows\n", photos, n.photos);
        reportPair("photos of one event", median(ours), median(ref), "libsqlite3", 1.5);
    }

    qint64 total = 0;
    ms = timeIt(n.rounds, [&] { total = db.getRevenueSummary(-1).value(QStringLiteral("total_revenue")).toLongLong(); });
    report("revenue summary, all staff", ms, 20, QStringLiteral("total %1").arg(total));
    ms = timeIt(n.rounds, [&] { total = db.getRevenueSummary(3).value(QStringLiteral("record_count")).toLongLong(); });
    report("revenue summary, one employee", ms, 20, QStringLiteral("%1 records").arg(total));

    int dayRows = 0;
    const QDate day(2026, 1, 31);
    ms = timeIt(n.rounds, [&] { dayRows = db.getRevenueRecords(QStringLiteral("time"), -1, day).size(); });
    report("revenue list of one day", ms, 20, QStringLiteral("%1 rows").arg(dayRows));
    ms = timeIt(n.rounds, [&] { dayRows = db.getRevenueRecords(QStringLiteral("cash"), 3, day).size(); });
    report("revenue list of one day, by cash", ms, 20, QStringLiteral("%1 rows, one employee").arg(dayRows));

    const QString csv = dir.filePath(QStringLiteral("revenue.csv"));
    const QString shellCsv = dir.filePath(QStringLiteral("shell.csv"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    bool exported = true;
    std::vector<double> ours, ref;
    for (int i = 0; i < std::max(1, n.rounds / 2); ++i) {
        ours.push_back(timeIt(1, [&] { exported = db.exportRevenueToCSV(csv) && exported; }));
        if (!shell.isEmpty())
            ref.push_back(timeIt(1, [&] { exported = shellExport(shell, dir.filePath(QStringLiteral("bench.db")), shellCsv) && exported; }));
    }
    std::printf("CSV export: %d records, ours %lld bytes, sqlite3 shell %lld bytes\n", n.revenue,
                QFileInfo(csv).size(), QFileInfo(shellCsv).size());
    if (shell.isEmpty()) {
        std::printf("sqlite3 shell not installed: no reference for the export\n");
        return exported && photos > 0 ? 0 : 1;
    }
    reportPair("CSV export of every record", median(ours), median(ref), "sqlite3 shell", 1.5);

    // Whole processes, as a user meets them: the database closed as the booth closes it, then
    // this program started to open it and export, against the shell started on the same file,
    // taking turns and alternating who goes first.
    owned.reset();
    const QString dbPath = dir.filePath(QStringLiteral("bench.db"));
    const QString self = QCoreApplication::applicationFilePath();
    const QString mark = dbPath + QStringLiteral("-clean");
    const QStringList shellArgs{QStringLiteral("-batch"), dbPath, QStringLiteral(".mode csv"),
                                QStringLiteral(".output ") + shellCsv, QString::fromUtf8(kExportJoin)};
    std::vector<double> clean, unclean, shellRuns;
    const int rounds = smoke ? 1 : n.rounds;
    for (int i = 0; i < rounds; ++i) {
        const auto oursClean = [&] {
            if (!QFileInfo::exists(mark))
                return -1.0; // the last close was not clean: this would measure the other case
            return timeProcess(self, {QStringLiteral("--export"), dbPath, csv});
        };
        const auto oursUnclean = [&] {
            QFile::remove(mark); // as a killed run leaves it
            return timeProcess(self, {QStringLiteral("--export"), dbPath, csv});
        };
        const auto theShell = [&] { return timeProcess(shell, shellArgs); };
        double a, b, c;
        if (i % 2 == 0) {
            a = oursClean();
            b = theShell();
            c = oursUnclean();
        } else {
            b = theShell();
            c = oursUnclean();
            a = oursClean();
        }
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "whole-process export failed (ours %.0f, unclean %.0f, shell %.0f)\n", a, c, b);
            return 1;
        }
        clean.push_back(a);
        unclean.push_back(c);
        shellRuns.push_back(b);
    }
    std::printf("CSV export, whole process: ours %lld bytes, sqlite3 shell %lld bytes\n", QFileInfo(csv).size(),
                QFileInfo(shellCsv).size());
    reportPair("CSV export, whole process", median(clean), median(shellRuns), "sqlite3 shell", 1.5);
    reportPair("  the same after an unclean close", median(unclean), median(shellRuns), "sqlite3 shell", 1.5);
    return exported && photos > 0 ? 0 : 1;
}
