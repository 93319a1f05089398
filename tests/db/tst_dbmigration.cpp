/*
 * Checks DatabaseManager's numbered migration chain. buildAt makes an older file by setting a
 * migration ceiling before initialize, so the chain stops at that version. A later manager without
 * a ceiling must run only the missing steps and end with the same column definitions as a fresh
 * file. Other tests alter such files with raw SQL (a dropped column, a view in place of a table,
 * an extra recorded version) or copy prebuilt old-layout files from the test data folder, then
 * compare the schema, the recorded versions, row contents and log lines. walCommits reads the
 * write-ahead log to count the commits made during set-up.
 */
#include "dbtesthelpers.h"
#include "tests/common/testsandbox.h"

#include <QtEndian>
#include <QtTest>

// Older databases, built by stopping the chain at a given version, come up to the current
// schema with their rows intact; a failed step is rolled back and retried at the next start.
class tst_DbMigration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fromOlderVersion_data();
    void fromOlderVersion();
    void rowsSurviveAndGetDefaults();
    void step9NotesExistingColumn();
    void cutShiftResetOnLegacyPrinterSettings();
    void hitiMarginsCarriedOver();
    void failedLenientStepIsRolledBackAndRetried();
    void newerFileOpensWithoutComplaint();
    void newFileSetUpCommitsOnce_data();
    void newFileSetUpCommitsOnce();
    void listingIndexesAtEveryStart();
    void oldLayoutFileReachesCurrentSchema_data();
    void oldLayoutFileReachesCurrentSchema();
    void oldLayoutRowsKeptWithDefaults_data();
    void oldLayoutRowsKeptWithDefaults();

private:
    QString buildAt(int version);
    // Returns an empty path if the copy fails. QFile::copy keeps the source's permissions, so the
    // copy is made owner read/write, which initialize needs to migrate it.
    QString copyOldLayout(const QString &name)
    {
        const QString path = newPath();
        if (!QFile::copy(QStringLiteral(MQ_TEST_DATA_DIR "/data/old_layouts/") + name, path))
            return {};
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // Each call gives a new folder (m1, m2, ...) holding booth.db, so files made in one test never
    // share a folder or side files with another file.
    QString newPath()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("m%1").arg(++m_n));
        QDir().mkpath(dir);
        return dir + QStringLiteral("/booth.db");
    }
    // The tables whose column definitions are compared against a freshly built file.
    QStringList m_tables{"events", "photos", "printer_settings", "sessions", "upload_queue",
                         "app_settings", "users", "vouchers", "revenue_records", "employees",
                         "schema_version"};
    TestSandbox m_tmp;
    int m_n = 0;
};

void tst_DbMigration::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

// The ceiling stops the chain at version. The manager is destroyed on return, which closes the
// file before the caller reopens it. An empty path means initialize failed.
QString tst_DbMigration::buildAt(int version)
{
    const QString path = newPath();
    DatabaseManager db;
    db.setMigrationCeiling(version);
    if (!db.initialize(path))
        return {};
    return path;
}

void tst_DbMigration::fromOlderVersion_data()
{
    QTest::addColumn<int>("version");
    // Sampled start points, including 0, where no step has run yet.
    for (int v : {0, 1, 4, 12, 16, 24, 30, 34})
        QTest::newRow(qPrintable(QStringLiteral("v%1").arg(v))) << v;
}

void tst_DbMigration::fromOlderVersion()
{
    QFETCH(int, version);
    // The reference comes from a file built with the full chain and no ceiling.
    QMap<QString, QStringList> reference;
    {
        DatabaseManager fresh;
        QVERIFY(fresh.initialize(newPath()));
        for (const QString &t : m_tables)
            reference[t] = columnDefinitions(fresh, t);
    }
    const QString path = buildAt(version);
    QVERIFY(!path.isEmpty());
    {
        DatabaseManager old;
        // Reopening with the same ceiling shows that exactly steps 1 to version were recorded and
        // that this second start took the file no further.
        old.setMigrationCeiling(version);
        QVERIFY(old.initialize(path));
        QCOMPARE(recordedVersions(old), range(1, version));
    }

    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    QCOMPARE(recordedVersions(db), range(1, DatabaseManager::latestSchemaVersion()));
    QVERIFY(log.contains(QStringLiteral("Current schema version: %1").arg(version)));
    // The colon keeps, for example, "v1" from matching "v12": the start version's own step must
    // not run again. For version 12 the log shows "Current schema version: 12" and "Applying
    // migration v13".
    QVERIFY(!log.contains(QStringLiteral("Applying migration v%1:").arg(version)));
    QVERIFY(log.contains(QStringLiteral("Applying migration v%1").arg(version + 1)));
    for (const QString &t : m_tables)
        QCOMPARE(columnDefinitions(db, t), reference.value(t));
}

void tst_DbMigration::rowsSurviveAndGetDefaults()
{
    // Rows written at v12 must come through the later steps. The columns those steps add get their
    // defaults: beauty_intensity 0.7 and an empty default_filter_id.
    const QString path = buildAt(12);
    {
        DatabaseManager old;
        old.setMigrationCeiling(12);
        QVERIFY(old.initialize(path));
        QVERIFY(execSql(old, "INSERT INTO events (name, created_at, updated_at, countdown_duration) "
                             "VALUES ('Tiệc cưới', 't', 't', 5)"));
        QVERIFY(execSql(old, "INSERT INTO app_settings (key, value, updated_at) VALUES ('payment_enabled', 'true', 't')"));
    }
    DatabaseManager db;
    QVERIFY(db.initialize(path));
    QCOMPARE(scalar(db, "SELECT name FROM events").toString(), QStringLiteral("Tiệc cưới"));
    QCOMPARE(scalar(db, "SELECT countdown_duration FROM events").toInt(), 5);
    QCOMPARE(scalar(db, "SELECT beauty_intensity FROM events").toDouble(), 0.7);
    QCOMPARE(scalar(db, "SELECT default_filter_id FROM events").toString(), QString(""));
    QCOMPARE(db.getSetting("payment_enabled", "false"), QStringLiteral("true"));
}

void tst_DbMigration::step9NotesExistingColumn()
{
    // A file stopped at 8 already has photos.session_id by the time step 9 runs. The step logs
    // that it is skipping the column, and version 9 is still recorded.
    const QString path = buildAt(8);
    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    QVERIFY(log.contains("D session_id column already exists in photos, skipping"));
    QVERIFY(recordedVersions(db).contains(9));
}

void tst_DbMigration::cutShiftResetOnLegacyPrinterSettings()
{
    // Step 27 adds cut_shift to an older printer_settings. Both existing rows end up with 12,
    // while a row inserted afterwards gets the column's default of 0. A fresh file declares a
    // default of 12, which is why the old-layout comparison below rewrites that default.
    const QString path = buildAt(26);
    {
        DatabaseManager old;
        old.setMigrationCeiling(26);
        QVERIFY(old.initialize(path));
        // An old layout whose printer_settings predates cut_shift.
        QVERIFY(execSql(old, "ALTER TABLE printer_settings DROP COLUMN cut_shift"));
        QVERIFY(execSql(old, "INSERT INTO printer_settings (event_id) VALUES (-1)"));
        QVERIFY(execSql(old, "INSERT INTO printer_settings (event_id) VALUES (4)"));
    }
    DatabaseManager db;
    QVERIFY(db.initialize(path));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM printer_settings WHERE cut_shift = 12").toInt(), 2);
    QVERIFY(execSql(db, "INSERT INTO printer_settings (event_id) VALUES (5)"));
    // Added by step 27 with its own default.
    QCOMPARE(scalar(db, "SELECT cut_shift FROM printer_settings WHERE event_id = 5").toInt(), 0);
}

void tst_DbMigration::hitiMarginsCarriedOver()
{
    // The old margin columns held x and y only. Event 1 (2.5, 2.5) comes out as l=1.7, r=1.5,
    // t=1.8, b=1.6; event 2 (1.5, 1.5) gets 1.5 in all four.
    const QString path = buildAt(33);
    {
        DatabaseManager old;
        old.setMigrationCeiling(33);
        QVERIFY(old.initialize(path));
        QVERIFY(execSql(old, "INSERT INTO printer_settings (event_id, hiti_margin_x, hiti_margin_y) VALUES (1, 2.5, 2.5)"));
        QVERIFY(execSql(old, "INSERT INTO printer_settings (event_id, hiti_margin_x, hiti_margin_y) VALUES (2, 1.5, 1.5)"));
    }
    DatabaseManager db;
    QVERIFY(db.initialize(path));
    // Reads the four margins of one event in the order l, r, t, b.
    auto margins = [&db](int event) {
        QSqlQuery q(db.database());
        q.exec(QStringLiteral("SELECT hiti_margin_l, hiti_margin_r, hiti_margin_t, hiti_margin_b "
                              "FROM printer_settings WHERE event_id = %1").arg(event));
        q.next();
        return QList<double>{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(),
                             q.value(3).toDouble()};
    };
    QCOMPARE(margins(1), (QList<double>{1.7, 1.5, 1.8, 1.6}));
    QCOMPARE(margins(2), (QList<double>{1.5, 1.5, 1.5, 1.5}));
}

// A step that fails is rolled back and left unrecorded, the following steps and the closing check
// still run and the booth starts; the next start retries it. The log never calls it applied.
void tst_DbMigration::failedLenientStepIsRolledBackAndRetried()
{
    const QString path = buildAt(16);
    {
        // revenue_records replaced by a view: step 17's vouchers columns succeed, its
        // revenue_records column cannot be added.
        DatabaseManager old;
        old.setMigrationCeiling(16);
        QVERIFY(old.initialize(path));
        // A view in place of the table makes ALTER TABLE ... ADD COLUMN fail for that name, while
        // the other tables stay writable.
        QVERIFY(execSql(old, "ALTER TABLE revenue_records RENAME TO revenue_saved"));
        QVERIFY(execSql(old, "CREATE VIEW revenue_records AS SELECT * FROM revenue_saved"));
    }
    {
        DatabaseManager db;
        MessageCapture log;
        QVERIFY(db.initialize(path));
        // The failure is logged as a note that it will be retried, and neither the step's
        // "applied" line nor the final success line appears.
        QVERIFY(log.contains("W [DB] v17 column add note:"));
        QVERIFY(log.contains("retried at the next start"));
        QVERIFY(!log.contains("Migration v17 (employee/validity columns) applied"));
        QVERIFY(!log.contains("All migrations applied successfully"));
        const QList<int> recorded = recordedVersions(db);
        QVERIFY(!recorded.contains(17));
        // Step 19 also fails on the view, but step 18 and the last step are recorded, so a failed
        // step does not stop the steps after it.
        QVERIFY(!recorded.contains(19)); // also touches revenue_records
        QVERIFY(recorded.contains(18));
        QVERIFY(recorded.contains(DatabaseManager::latestSchemaVersion()));
        // Nothing of step 17 stayed behind; later steps did their work.
        QVERIFY(!columnsOf(db, "vouchers").contains("employee_id"));
        QVERIFY(columnsOf(db, "vouchers").contains("shift"));
        QVERIFY(columnsOf(db, "printer_settings").contains("icc_enabled"));
        // Puts the real table back so that the retry can succeed.
        QVERIFY(execSql(db, "DROP VIEW revenue_records"));
        QVERIFY(execSql(db, "ALTER TABLE revenue_saved RENAME TO revenue_records"));
    }
    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    // Step 17 runs again although the latest version is already recorded, so the chain looks at
    // each step's own record rather than only the highest one.
    QVERIFY(log.contains("Applying migration v17"));
    QVERIFY(log.contains("All migrations applied successfully"));
    QCOMPARE(recordedVersions(db), range(1, DatabaseManager::latestSchemaVersion()));
    QVERIFY(columnsOf(db, "vouchers").contains("employee_id"));
    QVERIFY(columnsOf(db, "revenue_records").contains("employee_id"));
}

// The listing indexes are made at every start, outside the numbered chain; a file that recorded
// them as an extra step 36 keeps opening.
void tst_DbMigration::listingIndexesAtEveryStart()
{
    const QString path = newPath();
    auto indexes = [](DatabaseManager &db) {
        QStringList names;
        QSqlQuery q(db.database());
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"));
        while (q.next())
            names << q.value(0).toString();
        return names;
    };
    const QStringList all{"idx_photos_event_created", "idx_photos_session", "idx_revenue_employee_recorded",
                          "idx_revenue_recorded", "idx_sessions_event"};
    {
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        // Pins the chain's length so that 36 lies beyond it.
        QCOMPARE(DatabaseManager::latestSchemaVersion(), 35);
        QCOMPARE(indexes(db), all);
        // Recording 36 and dropping one index stands for a file from a build that recorded the
        // indexes as a step.
        QVERIFY(db.recordSchemaVersion(36)); // as an earlier build recorded them
        QVERIFY(execSql(db, "DROP INDEX idx_photos_session"));
    }
    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    // No numbered step runs, the dropped index is made again, and the recorded 36 is neither
    // removed nor lowered.
    QCOMPARE(log.count("Applying migration"), 0);
    QCOMPARE(indexes(db), all);
    QCOMPARE(db.getSchemaVersion(), 36);
}

// Commit frames in a write-ahead log: each commit is one sync of the log, the cost of a first start
// on a slow disk. A frame header's second word holds the database size after a commit, 0 otherwise.
static int walCommits(const QString &dbPath)
{
    // Returns -1 when there is no log file and 0 when it is shorter than the 32-byte log header.
    QFile wal(dbPath + QStringLiteral("-wal"));
    if (!wal.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = wal.readAll();
    if (bytes.size() < 32)
        return 0;
    const auto word = [&bytes](qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
    // The log header stores the page size as a big-endian 32-bit word at byte 8.
    const qsizetype pageSize = word(8);
    int commits = 0;
    // Frames follow the header, each a 24-byte frame header plus one page. With 4096-byte pages
    // they start at 32, 4152, 8272 and so on. A partial frame at the end is not counted.
    for (qsizetype at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize)
        commits += word(at + 4) != 0;
    return commits;
}

void tst_DbMigration::newFileSetUpCommitsOnce_data()
{
    QTest::addColumn<int>("from");
    QTest::newRow("new file") << -1;
    QTest::newRow("version 12") << 12;
}

void tst_DbMigration::newFileSetUpCommitsOnce()
{
    QFETCH(int, from);
    // -1 stands for a brand-new file. Starting from a v12 file, the remaining steps must also land
    // in a single commit. The earlier manager's close cleared the log, so only this start's frames
    // are counted.
    const QString path = from < 0 ? newPath() : buildAt(from);
    QVERIFY(!path.isEmpty());
    DatabaseManager db;
    QVERIFY(db.initialize(path));
    // Read while the connection is open: closing checkpoints the log away.
    QCOMPARE(walCommits(path), 1);
    QCOMPARE(db.getSchemaVersion(), DatabaseManager::latestSchemaVersion());
}

void tst_DbMigration::newerFileOpensWithoutComplaint()
{
    const QString path = newPath();
    {
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        // Records a version beyond the chain, as a file written by a newer build would have.
        QVERIFY(db.recordSchemaVersion(DatabaseManager::latestSchemaVersion() + 5));
    }
    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    // Nothing runs and the recorded version is not lowered to what this build knows.
    QCOMPARE(log.count("Applying migration"), 0);
    QCOMPARE(db.getSchemaVersion(), DatabaseManager::latestSchemaVersion() + 5);
}

// Files written by older programs (tests/db/data/old_layouts, made by the script kept there
// from the old table layouts, not by today's chain) reach the fresh schema. Column order may
// differ in grown files and carries no meaning; cut_shift keeps the default 0 it was added with.
void tst_DbMigration::oldLayoutFileReachesCurrentSchema_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("version");
    QTest::newRow("before any step, no start-up columns") << "booth_v0.db" << 0;
    QTest::newRow("v12") << "booth_v12.db" << 12;
    QTest::newRow("v26, printer rows without cut_shift") << "booth_v26.db" << 26;
    QTest::newRow("v33, two-value HiTi margins") << "booth_v33.db" << 33;
}

void tst_DbMigration::oldLayoutFileReachesCurrentSchema()
{
    QFETCH(QString, file);
    QFETCH(int, version);
    QMap<QString, QStringList> reference;
    {
        DatabaseManager fresh;
        QVERIFY(fresh.initialize(newPath()));
        for (const QString &t : m_tables) {
            QStringList defs = columnDefinitions(fresh, t);
            // Fresh files declare cut_shift with default 12, while migrated files keep the 0 it
            // was added with, so the reference is rewritten before comparing. Both sides are
            // sorted because column order may differ.
            defs.replaceInStrings(QStringLiteral("cut_shift INTEGER 12 "), QStringLiteral("cut_shift INTEGER 0 "));
            defs.sort();
            reference[t] = defs;
        }
    }
    const QString path = copyOldLayout(file);
    QVERIFY(!path.isEmpty());

    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    // Each file must report its own start version and go through the whole chain with no failed
    // step.
    QVERIFY(log.contains(QStringLiteral("Current schema version: %1").arg(version)));
    QVERIFY(log.contains("All migrations applied successfully"));
    QCOMPARE(recordedVersions(db), range(1, DatabaseManager::latestSchemaVersion()));
    for (const QString &t : m_tables) {
        QStringList defs = columnDefinitions(db, t);
        defs.sort();
        QCOMPARE(defs, reference.value(t));
    }
}

void tst_DbMigration::oldLayoutRowsKeptWithDefaults_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // Each row reads one value from a migrated copy. SQLite's || gives NULL if any operand is
    // NULL, so each expected string also shows which fields were NULL.
    const QString name = QStringLiteral("Tiệc cưới Lan & Minh");
    QTest::newRow("v0 event kept") << "booth_v0.db" << "SELECT name || '|' || raw_path FROM events" << name + "|/data/raw/1";
    QTest::newRow("v0 start-up columns get defaults")
        << "booth_v0.db" << "SELECT countdown_duration || ',' || shot_interval || ',' || first_shot_countdown FROM events" << "3,2000,3";
    QTest::newRow("v0 photo gains upload state") << "booth_v0.db" << "SELECT file_path || '|' || upload_status FROM photos"
                                                 << "/data/raw/1/a.jpg|pending";
    QTest::newRow("v0 printer row gets cut_shift 12")
        << "booth_v0.db" << "SELECT printer_name || ',' || cut_mode || ',' || cut_shift FROM printer_settings" << "HiTi P525L,0,12";
    QTest::newRow("v12 counts kept") << "booth_v12.db"
                                     << "SELECT countdown_duration || ',' || print_count || ',' || print_count_cut || ',' || beauty_intensity FROM events"
                                     << "5,42,30,0.7";
    QTest::newRow("v12 session kept") << "booth_v12.db" << "SELECT hwid || '|' || status FROM sessions" << "HW-OLD|active";
    QTest::newRow("v12 setting kept") << "booth_v12.db" << "SELECT value FROM app_settings WHERE key = 'payment_enabled'" << "true";
    // The empty field between the commas means remote_id holds an empty string: a NULL would have
    // made the whole result NULL.
    QTest::newRow("v26 voucher gets origin") << "booth_v26.db" << "SELECT shift || ',' || origin || ',' || remote_id || ',' || uses_count FROM vouchers"
                                             << "Sáng,local,,0";
    QTest::newRow("v26 revenue gets cut_mode -1") << "booth_v26.db" << "SELECT cash_received || ',' || source || ',' || cut_mode FROM revenue_records"
                                                  << "70000,session,-1";
    QTest::newRow("v26 employee kept") << "booth_v26.db" << "SELECT full_name || ',' || active FROM employees" << "Ngọc,1";
    QTest::newRow("v26 every printer row cut_shift 12") << "booth_v26.db" << "SELECT group_concat(cut_shift) FROM printer_settings" << "12,12";
    QTest::newRow("v33 measured margins seeded for 2.5")
        << "booth_v33.db" << "SELECT hiti_margin_l || ',' || hiti_margin_r || ',' || hiti_margin_t || ',' || hiti_margin_b FROM printer_settings WHERE event_id = -1"
        << "1.7,1.5,1.8,1.6";
    // Past step 28 already: the operator's own cut shift stays.
    QTest::newRow("v33 1.5 margins carried, cut shift kept")
        << "booth_v33.db" << "SELECT hiti_margin_l || ',' || hiti_margin_r || ',' || hiti_margin_t || ',' || hiti_margin_b || ',' || cut_shift FROM printer_settings WHERE event_id = 1"
        << "1.5,1.5,1.5,1.5,20";
    // A voucher that already had an origin keeps it, and the migration does not reset it to
    // "local".
    QTest::newRow("v33 cloud voucher keeps origin") << "booth_v33.db" << "SELECT origin FROM vouchers" << "cloud";
}

void tst_DbMigration::oldLayoutRowsKeptWithDefaults()
{
    QFETCH(QString, file);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const QString path = copyOldLayout(file);
    QVERIFY(!path.isEmpty());
    DatabaseManager db;
    QVERIFY(db.initialize(path));
    // scalar takes the first column of the first row.
    QCOMPARE(scalar(db, sql).toString(), expected);
}

QTEST_GUILESS_MAIN(tst_DbMigration)
#include "tst_dbmigration.moc"
