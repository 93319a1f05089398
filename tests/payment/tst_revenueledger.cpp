/*
 * Tests revenue bookkeeping both through RevenueLedger directly and through the fixture's
 * EventManager. The manager resolves shifts from the voucher_shifts setting and records each
 * payment under the current login. Lists and summaries are filtered by that login, and clearing
 * and CSV export require the admin PIN while security_enabled is true. Money records are journaled
 * while another SQLite connection holds the write lock. init() resets the fixture before each
 * test, and summaries are read through sum().
 */
#include "db/passwordhash.h"
#include "tests/events/eventtestfixture.h"
#include "payment/revenueledger.h"
#include "accounts/staffsession.h"
#include "cloud/dynamodbclient.h"

#include "db/deferredwriter.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

// Revenue records: shift lookup, recording under the login, per-login lists and sums, and the
// admin PIN in front of clearing and exporting.
class TestRevenueLedger : public QObject
{
    Q_OBJECT

private:
    // Holds the database, the EventManager and temporary paths, and is reset before every test.
    EventTestFixture fx;

    // Shift C runs from 22:00 past midnight to 08:00.
    static QString table()
    {
        return QStringLiteral(R"([{"name":"A","start":"08:00","end":"14:00"},{"name":"B","start":"14:00","end":"22:00"},)"
                              R"({"name":"C","start":"22:00","end":"08:00"}])");
    }

    // A missing key reads as 0.
    qint64 sum(const char* key) { return fx.manager->getRevenueSummary().value(QLatin1String(key)).toLongLong(); }

private slots:
    void init() { fx.reset(); }

    // Starts are inclusive and ends exclusive: 14:00 and 21:59 fall in B, 08:00 in A rather than
    // C, and 10:00 lies outside 09:00–10:00. In the two 00:00–00:00 whole-day shifts the first
    // listed wins, so the unparsable-time row gives Ca 1 whatever the clock says.
    void shiftAt_data()
    {
        QTest::addColumn<QString>("shifts");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        const QString wholeDay = QStringLiteral(R"([{"name":"Ca 1","start":"00:00","end":"00:00"},)"
                                                R"({"name":"Ca 2","start":"00:00","end":"00:00"}])");
        QTest::newRow("start of B") << table() << "2026-05-10T14:00:00" << "B";
        QTest::newRow("just before B ends") << table() << "2026-05-10T21:59:00" << "B";
        QTest::newRow("C before midnight") << table() << "2026-05-10T23:30:00" << "C";
        QTest::newRow("C after midnight") << table() << "2026-05-10T07:59:00" << "C";
        QTest::newRow("A") << table() << "2026-05-10T08:00:00" << "A";
        QTest::newRow("whole-day shifts: the first") << wholeDay << "2026-05-10T03:10:00" << "Ca 1";
        QTest::newRow("bad time means now") << wholeDay << "not a time" << "Ca 1";
        QTest::newRow("no table") << "" << "2026-05-10T10:00:00" << "";
        QTest::newRow("not JSON") << "[{" << "2026-05-10T10:00:00" << "";
        QTest::newRow("not an array") << R"({"name":"A"})" << "2026-05-10T10:00:00" << "";
        // The entry with start 8 is skipped, and the search goes on to Y.
        QTest::newRow("bad times skipped") << R"([{"name":"X","start":"8","end":"9:00"},{"name":"Y","start":"09:00","end":"10:00"}])"
                                           << "2026-05-10T09:30:00" << "Y";
        QTest::newRow("outside every shift") << R"([{"name":"Y","start":"09:00","end":"10:00"}])"
                                             << "2026-05-10T10:00:00" << "";
    }

    // The static helper must agree with resolveShift, which reads the voucher_shifts setting.
    // Nothing is stored for the empty table, so resolveShift sees what init() left, which must
    // also give an empty name.
    void shiftAt()
    {
        QFETCH(QString, shifts);
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(RevenueLedger::shiftAt(shifts, time), expected);
        if (!shifts.isEmpty())
            QVERIFY(fx.db->setSetting(QStringLiteral("voucher_shifts"), shifts));
        QCOMPARE(fx.manager->resolveShift(time), expected);
    }

    // Three payments under three logins; each login sees and sums what it may see.
    void recordsByLoginAndShift()
    {
        EventManager* m = fx.manager.get();
        // One whole-day shift, so any record without an explicit shift gets Ca 1.
        QVERIFY(fx.db->setSetting(QStringLiteral("voucher_shifts"),
                                  QStringLiteral(R"([{"name":"Ca 1","start":"00:00","end":"00:00"}])")));
        const int lan = fx.db->createEmployee(QStringLiteral("Lan"), QStringLiteral("NV01"), PasswordHash::sha256Hex(QStringLiteral("pw")));
        // An empty string means the login succeeded.
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")), QString());
        // As the readback below shows: received 50000, cash 60000 and change 10000, stored under
        // the logged-in employee.
        QVERIFY(m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s1"), 2, 50000, 60000, 0, 10000, QStringLiteral("cash")));
        // Logs in as the administrator with the admin PIN.
        QCOMPARE(m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString());
        // The explicit shift and source replace the table's shift and the default source, session.
        QVERIFY(m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s2"), 1, 30000, 0, 30000, 0, QStringLiteral("transfer"),
                              QStringLiteral("Ca tối"), QStringLiteral("reprint")));
        // Nobody is logged in for the third record.
        m->employeeLogout();
        QVERIFY(m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s3"), 0, 40000, 0, 0, 0, QStringLiteral("voucher"),
                              QString(), QString(), QString(), 1));

        // Nobody: the rows of nobody and of the administrator (both stored as 0).
        QCOMPARE(m->getRevenueRecords().size(), 2);
        // 30000 from the administrator plus 40000 from nobody, with the employee's 50000 left out.
        QCOMPARE(sum("total_received"), 70000);

        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")), QString());
        const QVariantList own = m->getRevenueRecords(QStringLiteral("time"), -1); // filter ignored for staff
        QCOMPARE(own.size(), 1);
        const QVariantMap row = own.first().toMap();
        QCOMPARE(row.value(QStringLiteral("employee_id")).toInt(), lan);
        QCOMPARE(row.value(QStringLiteral("shift")).toString(), QStringLiteral("Ca 1"));
        QCOMPARE(row.value(QStringLiteral("received_amount")).toInt(), 50000);
        QCOMPARE(row.value(QStringLiteral("source")).toString(), QStringLiteral("session"));
        QCOMPARE(sum("record_count"), 1);
        // Only the employee's own row: cash 60000 and change 10000.
        QCOMPARE(sum("total_cash"), 60000);
        QCOMPARE(sum("total_change"), 10000);

        QCOMPARE(m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString());
        // The administrator sees all three rows and may filter down to one employee.
        QCOMPARE(m->getRevenueRecords().size(), 3);
        QCOMPARE(m->getRevenueRecords(QStringLiteral("time"), lan).size(), 1);
        QCOMPARE(sum("record_count"), 3);
        // Both totals are 50000 + 30000 + 40000.
        QCOMPARE(sum("total_revenue"), 120000);
        QCOMPARE(sum("total_received"), 120000);
        // The transfer filter leaves only s2, with its explicit shift and source.
        const QVariantList byTransfer = m->getRevenueRecords(QStringLiteral("transfer"));
        QCOMPARE(byTransfer.first().toMap().value(QStringLiteral("shift")).toString(), QStringLiteral("Ca tối"));
        QCOMPARE(byTransfer.first().toMap().value(QStringLiteral("source")).toString(), QStringLiteral("reprint"));
    }

    // The statistics item goes out under the machine identifier: the database's when no
    // dashboard client is set; with none at all it is skipped with a warning. (The client here has
    // no settings, so reaching it shows as its own warning.)
    void statisticsItemNeedsTheMachineId()
    {
        QTest::ignoreMessage(QtWarningMsg, "[DynamoDB] syncRevenueRecord: config not valid, skip");
        QVERIFY(fx.manager->logRevenue(1, QStringLiteral("E"), QStringLiteral("s1"), 1, 10000, 10000, 0, 0,
                                       QStringLiteral("cash")));

        // A ledger built directly over the fixture's database, with its own staff session and an
        // unconfigured client.
        StaffSession staff(fx.db.get());
        RevenueLedger ledger(fx.db.get(), &staff);
        DynamoDBClient dynamo(nullptr);
        // An empty machine identifier skips the sync with this warning.
        QTest::ignoreMessage(QtWarningMsg, "[EventManager] logRevenue: no HWID, skip DynamoDB sync");
        QVERIFY(ledger.logRevenue(1, QStringLiteral("E"), QStringLiteral("s2"), 1, 10000, 10000, 0, 0,
                                  QStringLiteral("cash"), QString(), QString(), QString(), -1, nullptr, &dynamo, QString()));
        QTest::ignoreMessage(QtWarningMsg, "[DynamoDB] syncRevenueRecord: config not valid, skip");
        // With an identifier the sync reaches the client, which warns that it has no
        // configuration.
        QVERIFY(ledger.logRevenue(1, QStringLiteral("E"), QStringLiteral("s3"), 1, 10000, 10000, 0, 0,
                                  QStringLiteral("cash"), QString(), QString(), QString(), -1, nullptr, &dynamo,
                                  QStringLiteral("HW-1")));
        // All three records were stored whether or not their sync ran.
        QCOMPARE(fx.db->getRevenueRecords(QStringLiteral("time"), -1).size(), 3);
    }

    // With security on, clearing and exporting wait for the admin PIN; off, they need none.
    void pinGuardsClearAndExport()
    {
        EventManager* m = fx.manager.get();
        QVERIFY(m->logRevenue(1, QStringLiteral("E"), QStringLiteral("s1"), 1, 10000, 10000, 0, 0, QStringLiteral("cash")));
        QVERIFY(fx.db->setSetting(QStringLiteral("security_enabled"), QStringLiteral("true")));
        const QString csv = fx.tempPath(QStringLiteral("revenue.csv"));
        QVERIFY(!m->exportRevenueToCSV(csv));
        // A wrong PIN fails, just as a missing one does, and no file is created.
        QVERIFY(!m->exportRevenueToCSV(csv, QStringLiteral("0000")));
        QVERIFY(!QFile::exists(csv));
        QVERIFY(!m->clearRevenueRecords());
        // A trailing space makes the PIN wrong, since it is not trimmed.
        QVERIFY(!m->clearRevenueRecords(QStringLiteral("7351 ")));
        QCOMPARE(fx.db->getRevenueRecords(QStringLiteral("time"), -1).size(), 1);

        // Export accepts a file URL as well as a path and writes to the local file it names.
        QVERIFY(m->exportRevenueToCSV(QUrl::fromLocalFile(csv).toString(), QStringLiteral("7351")));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("s1"));
        QVERIFY(m->clearRevenueRecords(QStringLiteral("7351")));
        QCOMPARE(fx.db->getRevenueRecords(QStringLiteral("time"), -1).size(), 0);

        // With security off, clearing needs no PIN.
        QVERIFY(fx.db->setSetting(QStringLiteral("security_enabled"), QStringLiteral("false")));
        QVERIFY(m->logRevenue(1, QStringLiteral("E"), QStringLiteral("s2"), 1, 10000, 10000, 0, 0, QStringLiteral("cash")));
        QVERIFY(m->clearRevenueRecords());
        QCOMPARE(fx.db->getRevenueRecords(QStringLiteral("time"), -1).size(), 0);
    }

    // Another program holds the database's write lock (a second SQLite connection). A transfer or
    // voucher record is the only trace of its money: it is journaled and written once the lock
    // passes. A cash record is refused, as the bill validator's books keep the money until one is
    // written. A setting or an event the operator saves is refused, and the operator is told the
    // database is busy.
    void moneyRecordsUnderAnotherProgramsLock()
    {
        EventManager* m = fx.manager.get();
        // The second connection must open the very file the fixture uses.
        const QString path = fx.db->database().databaseName();
        QSignalSpy busy(m, &EventManager::databaseBusy);
        {
            // Its own connection name keeps it from replacing the default connection.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            // BEGIN IMMEDIATE takes SQLite's write lock and holds it until the ROLLBACK below.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // Accepted despite the lock, because the transfer record goes to the journal.
            QVERIFY(m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s1"), 2, 60000, 0, 60000, 0,
                                  QStringLiteral("transfer"), QString(), QStringLiteral("session"), QString(), 1));
            QVERIFY(m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s2"), 1, 30000, 0, 0, 0,
                                  QStringLiteral("voucher"), QString(), QStringLiteral("session"), QString(), 0));
            // Refused: a cash record is written at once or not at all.
            QVERIFY(!m->logRevenue(1, QStringLiteral("Cưới"), QStringLiteral("s3"), 1, 30000, 50000, 0, 20000,
                                   QStringLiteral("cash")));
            QVERIFY(DeferredWriter::hasJournal(path)); // a kill now loses neither
            // Journaled money records do not raise databaseBusy.
            QCOMPARE(busy.count(), 0);

            // The setting fails, and the operator is told exactly once.
            QVERIFY(!m->setAppSetting(QStringLiteral("price_cut"), QStringLiteral("70000")));
            QCOMPARE(busy.count(), 1);
            QCOMPARE(busy.last().at(0).toString(), QString::fromUtf8(EventManager::kDatabaseBusyText));
            QVERIFY(!m->createEvent(QStringLiteral("Locked"), QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00")));
            QCOMPARE(busy.count(), 2);
            // Releases the lock so the journal can be written.
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        // Called after the block so that no QSqlDatabase or QSqlQuery on this connection is still
        // alive, as Qt requires.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // Waits for the journaled records to reach the table.
        QVERIFY(fx.db->waitForDeferredWrites(TestWaits::kLongMs));
        QSqlQuery q(fx.db->database());
        QVERIFY(q.exec(QStringLiteral("SELECT session_id, payment_method, received_amount FROM revenue_records ORDER BY id")));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        // Only s1 and s2, in the order logged, and the refused cash record s3 never appears.
        QCOMPARE(rows, (QStringList{QStringLiteral("s1 transfer 60000"), QStringLiteral("s2 voucher 30000")}));
        // The journal is removed once its records are written.
        QVERIFY(!DeferredWriter::hasJournal(path));
        QVERIFY(m->setAppSetting(QStringLiteral("price_cut"), QStringLiteral("70000")));
        // The save succeeds now and raises no further busy signal.
        QCOMPARE(busy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRevenueLedger)
#include "tst_revenueledger.moc"
