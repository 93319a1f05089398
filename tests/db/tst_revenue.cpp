/*
 * Tests how DatabaseManager stores, lists, sums and exports revenue records, with each test
 * working through the RecordFixture `fx`, whose `db` is the manager under test. Records are built
 * with `record()` and written through `logRevenueRecord`. The tests then check them through
 * `getRevenueRecords`, `getRevenueSummary` or `exportRevenueToCSV`, or read a column directly with
 * `fx.scalar`. Some tests damage the store or the file system on purpose, with `fx.exec` SQL or a
 * file-size limit, to check that failures return false, log a warning and leave an existing export
 * file untouched.
 */
#include "recordfixture.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>

class TestRevenue : public QObject
{
    Q_OBJECT

private:
    RecordFixture fx;

    // Fills only what the tests compare, and sets receivedAmount equal to required, so summed
    // revenue and summed received amounts match unless a test overrides one; changeAmount and
    // source keep their defaults.
    static RevenueRecord record(const QString &at, int employee, int required, int cash, int transfer,
                                const QString &method)
    {
        RevenueRecord r;
        r.eventId = 1;
        r.eventName = QStringLiteral("E");
        r.sessionId = QStringLiteral("s");
        r.recordedAt = at;
        r.printCount = 1;
        r.amountRequired = required;
        r.cashReceived = cash;
        r.transferAmount = transfer;
        r.paymentMethod = method;
        r.employeeId = employee;
        r.receivedAmount = required;
        return r;
    }

    // Cuts "HH:MM" from each row's ISO timestamp: in "2026-03-02T18:00:00" index 11 is just past
    // the 'T', so mid(11, 5) gives "18:00".
    static QStringList times(const QVariantList &rows)
    {
        QStringList out;
        for (const QVariant &v : rows)
            out << v.toMap().value("recorded_at").toString().mid(11, 5);
        return out;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        // A file that can't be opened yields a visible marker instead of an empty array, so a
        // missing export never equals an empty expected file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The exact bytes an export starts with: a three-byte prefix, then fifteen quoted-free column
    // titles and a CRLF, which the empty-export and odd-value tests compare against.
    static constexpr char kHeader[] =
        "\xEF\xBB\xBF"
        "Sự Kiện,Session,Thời Gian,Nhân Viên,Ca,Loại,Số Ảnh In,Tiền Cần TT,Tiền Mặt,Chuyển Khoản,Voucher,"
        "Thực Nhận,Tiền Thừa,Phương Thức,Ghi Chú\r\n";

private slots:
    // Qt Test calls this before every test function, and the exact row counts below assume each
    // run starts from the store that fx.open() sets up.
    void init() { fx.open(); }

    void defaultsOnWrite()
    {
        RevenueRecord r;
        r.eventId = 3;
        r.eventName = QStringLiteral("E");
        r.paymentMethod = QStringLiteral("cash");
        // With source emptied and recordedAt never set, the manager must supply both: "session"
        // and the current time, checked within five seconds.
        r.source.clear();
        QVERIFY(fx.db->logRevenueRecord(r));
        const QVariantList rows = fx.db->getRevenueRecords(QStringLiteral("time"), -1);
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first().toMap();
        // The cut_mode column exists and stores -1, but the listing returns 16 keys and leaves it
        // out.
        QCOMPARE(row.size(), 16);
        QVERIFY(!row.contains("cut_mode"));
        QCOMPARE(row.value("source").toString(), QStringLiteral("session"));
        const QDateTime at = QDateTime::fromString(row.value("recorded_at").toString(), Qt::ISODate);
        QVERIFY(at.isValid());
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTime())) < 5);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT cut_mode FROM revenue_records")).toInt(), -1);
    }

    void summaryByEmployee()
    {
        RecordFixture &f = fx;
        // Totals traced from the three rows: revenue 100+40+10 = 150, cash 150+0+20 = 170,
        // transfer 40, change 10, received equals revenue.
        QVERIFY(f.db->logRevenueRecord(record("2026-01-01T10:00:00", 5, 100, 150, 0, "cash")));
        RevenueRecord r = record("2026-01-01T11:00:00", 5, 40, 0, 40, "transfer");
        r.changeAmount = 0;
        QVERIFY(f.db->logRevenueRecord(r));
        r = record("2026-01-01T12:00:00", 0, 10, 20, 0, "cash");
        r.changeAmount = 10;
        QVERIFY(f.db->logRevenueRecord(r));

        const RevenueSummary all = f.db->getRevenueSummary(-1);
        QCOMPARE(all.size(), 6);
        QCOMPARE(all.value("record_count").toLongLong(), 3);
        QCOMPARE(all.value("total_revenue").toLongLong(), 150);
        QCOMPARE(all.value("total_cash").toLongLong(), 170);
        QCOMPARE(all.value("total_transfer").toLongLong(), 40);
        QCOMPARE(all.value("total_change").toLongLong(), 10);
        QCOMPARE(all.value("total_received").toLongLong(), 150);
        QCOMPARE(f.db->getRevenueSummary(5).value("record_count").toLongLong(), 2);
        QCOMPARE(f.db->getRevenueSummary(5).value("total_revenue").toLongLong(), 140);
        // Employee 0 is a real filter, not "all": only the 10 row matches, while -1 sums every row
        // and an unknown id such as 7 gives 0, not a missing value.
        QCOMPARE(f.db->getRevenueSummary(0).value("total_revenue").toLongLong(), 10);
        QCOMPARE(f.db->getRevenueSummary(7).value("total_revenue").toLongLong(), 0);

        QVERIFY(f.db->clearRevenueRecords());
        // After clearing, every one of the six totals must read 0 rather than null, for all, zero
        // and real employee ids alike.
        for (int emp : {-1, 0, 5}) {
            const RevenueSummary s = f.db->getRevenueSummary(emp);
            QCOMPARE(s.size(), 6);
            for (const QVariant &v : s)
                QCOMPARE(v.toLongLong(), 0);
        }
    }

    void summaryDoesNotWrapAt32Bits()
    {
        // Three amounts of 2,000,000,000 sum to 6,000,000,000, past the 32-bit maximum of
        // 2,147,483,647, so the totals must be summed and returned as 64-bit.
        for (int i = 0; i < 3; ++i)
            QVERIFY(fx.db->logRevenueRecord(record("2026-01-01T10:00:00", 1, 2000000000, 2000000000, 0, "cash")));
        const RevenueSummary s = fx.db->getRevenueSummary(-1);
        QCOMPARE(s.value("total_revenue").toLongLong(), Q_INT64_C(6000000000));
        QCOMPARE(s.value("total_cash").toLongLong(), Q_INT64_C(6000000000));
        QCOMPARE(s.value("total_received").toLongLong(), Q_INT64_C(6000000000));
    }

    void listOrderFilterAndDay_data()
    {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<int>("employee");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");
        // Row set traced: "time" lists newest first; an unknown or wrong-case key such as "Cash"
        // falls back to that order; "cash" sorts by cash descending (90, 20, 10, 0); "transfer" by
        // transfer descending (50, 20), with the two zero-transfer rows then newest first.
        QTest::newRow("time") << "time" << -1 << QDate() << QStringList{"09:00", "18:00", "12:00", "08:00"};
        QTest::newRow("unknown key") << "Cash" << -1 << QDate() << QStringList{"09:00", "18:00", "12:00", "08:00"};
        QTest::newRow("cash") << "cash" << -1 << QDate() << QStringList{"12:00", "09:00", "08:00", "18:00"};
        QTest::newRow("transfer") << "transfer" << -1 << QDate() << QStringList{"18:00", "09:00", "12:00", "08:00"};
        QTest::newRow("employee 2") << "time" << 2 << QDate() << QStringList{"09:00", "12:00"};
        QTest::newRow("employee 0") << "time" << 0 << QDate() << QStringList{"08:00"};
        // Only the two March 2 rows match the day, and the 12:00 row is the only one that is both
        // on that day and for employee 2.
        QTest::newRow("one day") << "time" << -1 << QDate(2026, 3, 2) << QStringList{"18:00", "12:00"};
        QTest::newRow("one day, employee") << "cash" << 2 << QDate(2026, 3, 2) << QStringList{"12:00"};
        QTest::newRow("empty day") << "time" << -1 << QDate(2026, 3, 4) << QStringList{};
    }

    void listOrderFilterAndDay()
    {
        QFETCH(QString, sortBy);
        QFETCH(int, employee);
        QFETCH(QDate, day);
        QFETCH(QStringList, expected);
        QVERIFY(fx.db->logRevenueRecord(record("2026-03-01T08:00:00", 0, 10, 10, 0, "cash")));
        QVERIFY(fx.db->logRevenueRecord(record("2026-03-02T12:00:00", 2, 90, 90, 0, "cash")));
        QVERIFY(fx.db->logRevenueRecord(record("2026-03-02T18:00:00", 1, 50, 0, 50, "transfer")));
        QVERIFY(fx.db->logRevenueRecord(record("2026-03-03T09:00:00", 2, 20, 20, 20, "cash")));
        // The four rows are written in this fixed order each run, so each expected list depends
        // only on the sort key, employee and day, not on insert order.
        QCOMPARE(times(fx.db->getRevenueRecords(sortBy, employee, day)), expected);
    }

    void csvMatchesGoldenFile()
    {
        // Rows cover a named employee, an id (99) with no employee, formula-like text in c, a
        // negative change, and a cash_left row d with nothing received; the export must match the
        // stored file byte for byte.
        const int emp = fx.db->createEmployee(QStringLiteral("Nguyễn Văn A"), QStringLiteral("NV01"), QStringLiteral("h"));
        RevenueRecord a = record("2026-03-02T18:00:00", emp, 100000, 150000, 0, "cash");
        a.eventName = QStringLiteral("Tiệc cưới");
        a.sessionId = QStringLiteral("session_A");
        a.shift = QStringLiteral("Ca 1");
        a.printCount = 2;
        a.changeAmount = 50000;
        RevenueRecord b = record("2026-03-02T12:30:00", 99, 30000, 0, 30000, "transfer");
        b.eventName = QStringLiteral("Sinh nhật, 5 tuổi");
        b.sessionId = QStringLiteral("session_B");
        b.source = QStringLiteral("reprint");
        b.note = QStringLiteral("Khách nói \"đẹp\"");
        RevenueRecord c = record("2026-03-01T09:00:00", 0, 50000, 0, 0, "voucher");
        c.eventName = QStringLiteral("=1+1");
        c.sessionId = QStringLiteral("+cmd");
        c.shift = QStringLiteral("-Ca");
        c.source.clear();
        c.printCount = 0;
        c.changeAmount = -5;
        c.note = QStringLiteral("@SUM(A1)\nline2");
        // Cash a guest left on the payment screen: all of it to hand back.
        RevenueRecord d = record("2026-03-01T07:00:00", 0, 0, 20000, 0, "cash");
        d.sessionId = QStringLiteral("session_D");
        d.source = QStringLiteral("cash_left");
        d.printCount = 0;
        d.changeAmount = 20000;
        d.receivedAmount = 0;
        d.note = QStringLiteral("Tien khach bo lai: 20000");
        for (const RevenueRecord &r : {c, a, b, d})
            QVERIFY(fx.db->logRevenueRecord(r));

        const QString out = fx.dir.filePath(QStringLiteral("export.csv"));
        QVERIFY(fx.db->exportRevenueToCSV(out));
        QCOMPARE(readAll(out), readAll(QStringLiteral(MQ_TEST_DATA_DIR "/data/revenue_export.csv")));
    }

    void csvQuoting_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Every field is quoted and inner quotes are doubled; a field starting with =, +, - or @,
        // even after a leading tab or carriage return, gets an apostrophe inside the quotes, while
        // an "=" further in is left alone.
        QTest::newRow("plain") << "abc" << "\"abc\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("quotes") << "a\"b\"" << "\"a\"\"b\"\"\"";
        QTest::newRow("comma and break") << "a,b\nc" << "\"a,b\nc\"";
        QTest::newRow("equals") << "=cmd()" << "\"'=cmd()\"";
        QTest::newRow("plus") << "+1" << "\"'+1\"";
        QTest::newRow("minus") << "-1" << "\"'-1\"";
        QTest::newRow("at") << "@x" << "\"'@x\"";
        QTest::newRow("formula with quote") << "=\"x\"" << "\"'=\"\"x\"\"\"";
        QTest::newRow("inner equals") << "a=b" << "\"a=b\"";
        QTest::newRow("leading tab") << "\t=cmd()" << "\"'\t=cmd()\"";
        QTest::newRow("leading carriage return") << "\r=cmd()" << "\"'\r=cmd()\"";
    }

    void csvQuoting()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(DatabaseManager::csvEscape(field), expected);
    }

    // Rows as another program or an old version may have left them: line breaks of every kind
    // inside a field, NULL texts, amounts stored as REAL or as text.
    void csvKeepsOddStoredValues()
    {
        // Raw SQL bypasses logRevenueRecord so that REAL, text and NULL values reach the export
        // exactly as stored.
        QVERIFY(fx.exec(QStringLiteral(
            "INSERT INTO revenue_records (event_id, event_name, session_id, recorded_at, print_count, amount_required, "
            "cash_received, transfer_amount, change_amount, payment_method, employee_id, shift, source, "
            "received_amount, note) VALUES (1, 'a\r\nb\nc\rd', NULL, '2026-03-01T08:00:00', 2.5, '1200', "
            "-3.5, NULL, ' 7 ', 'voucher', 0, '\n-x', 'reprint', 9007199254740993, '\"')")));
        const QString out = fx.dir.filePath(QStringLiteral("odd.csv"));
        QVERIFY(fx.db->exportRevenueToCSV(out));
        // Traced: a lone "\n" becomes "\r\n" while "\r\n" and a lone "\r" stay; NULL text gives ""
        // and NULL amounts 0; 2.5 exports as 3 and -3.5 as -4; ' 7 ' becomes 7; 9007199254740993
        // (2^53+1, too large for a double to hold exactly) appears unchanged in two columns.
        const QByteArray expected = QByteArray(kHeader)
            + "\"a\r\nb\r\nc\rd\",\"\",\"2026-03-01T08:00:00\",\"\",\"\r\n-x\",\"In l\xE1\xBA\xA1i\","
              "3,1200,-4,0,9007199254740993,9007199254740993,7,\"voucher\",\"\"\"\"\r\n";
        QCOMPARE(readAll(out), expected);
    }

    void emptyExportIsHeaderOnly()
    {
        const QString out = fx.dir.filePath(QStringLiteral("empty.csv"));
        // The old content is longer than the header, so any bytes left past the header would show
        // that the file was not fully replaced.
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous content that is longer than the header line ... ... ... ... ... ... ... ... ...");
        old.close();
        QVERIFY(fx.db->exportRevenueToCSV(out));
        QCOMPARE(readAll(out), QByteArray(kHeader));
    }

    void exportFailures()
    {
        QVERIFY(fx.db->logRevenueRecord(record("2026-03-01T08:00:00", 0, 10, 10, 0, "cash")));
        const QString missing = fx.dir.filePath(QStringLiteral("no/such/folder/x.csv"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^exportRevenueToCSV: cannot open file:")));
        // A folder that does not exist makes the open fail: false, a warning, and no file created.
        QVERIFY(!fx.db->exportRevenueToCSV(missing));
        QVERIFY(!QFile::exists(missing));

        // With the table gone the query fails before anything is written, so the existing "old"
        // file must survive, and listing and summing must return empty and zero instead of
        // failing.
        QVERIFY(fx.exec(QStringLiteral("DROP TABLE revenue_records")));
        const QString out = fx.dir.filePath(QStringLiteral("kept.csv"));
        QFile keep(out);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("old");
        keep.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^exportRevenueToCSV query failed:")));
        QVERIFY(!fx.db->exportRevenueToCSV(out));
        QCOMPARE(readAll(out), QByteArray("old"));
        QVERIFY(fx.db->getRevenueRecords(QStringLiteral("time"), -1).isEmpty());
        QCOMPARE(fx.db->getRevenueSummary(-1).value("record_count").toLongLong(), 0);
    }

    void writeFailureAfterOpenIsReported()
    {
        RevenueRecord r = record("2026-03-01T08:00:00", 0, 10, 10, 0, "cash");
        // Fifty notes of 200 characters make an export well over 4096 bytes, so it is sure to hit
        // the limit set below.
        r.note = QString(200, QLatin1Char('x'));
        for (int i = 0; i < 50; ++i)
            QVERIFY(fx.db->logRevenueRecord(r));
        const QString out = fx.dir.filePath(QStringLiteral("full.csv"));
        QFile keep(out);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("previous export");
        keep.close();

        // A file-size limit makes every write past 4 KiB fail, as a full disk would.
        struct rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Exceeding the size limit raises SIGXFSZ, which would end the process; ignoring it makes
        // the write return an error instead.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^exportRevenueToCSV: write failed:")));
        const bool ok = fx.db->exportRevenueToCSV(out);
        // The limit and handler are restored before any check, because a failing QVERIFY returns
        // at once and would leave the limit on for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!ok);
        // The failed export must leave the previous file as it was, not a truncated or partial
        // one.
        QCOMPARE(readAll(out), QByteArray("previous export"));
        QVERIFY(fx.db->exportRevenueToCSV(out)); // and it works again with room to write
        QVERIFY(readAll(out).size() > 4096);
    }
};

// Creates a main() with a QCoreApplication and no GUI, then runs every private slot above as a
// test.
QTEST_GUILESS_MAIN(TestRevenue)
#include "tst_revenue.moc"
