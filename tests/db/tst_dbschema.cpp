#include "dbtesthelpers.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <thread>

// A fresh database gets the whole schema; files that cannot be used are refused untouched.
class tst_DbSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void freshSchema_data();
    void freshSchema();
    void freshRecordsEveryStep();
    void columnDefaults();
    void printerSettingsOneRowPerEvent();
    void foreignKeysAreNotEnforced();
    void secondStartRunsNoStep();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
    void wholeFileCheckUnlessClosedCleanly_data();
    void wholeFileCheckUnlessClosedCleanly();
    void neverInitializedManagerClosesNothing();
    void largeFileOpensWhileItIsRead_data();
    void largeFileOpensWhileItIsRead();

private:
    // Names a file inside a new folder but does not create the folder; freshDb does that, and the
    // missing-folder case depends on skipping it.
    QString newPath() { return m_tmp.filePath(QStringLiteral("db%1/booth.db").arg(++m_n)); }
    TestSandbox m_tmp;
    int m_n = 0;
};

void tst_DbSchema::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

// Creates the parent folder so initialize can create the file, and returns the path unchanged.
static QString freshDb(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

void tst_DbSchema::freshSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("columns");
    // Expected column counts of the fresh schema per table.
    QTest::newRow("events") << "events" << 37;
    QTest::newRow("photos") << "photos" << 7;
    QTest::newRow("printer_settings") << "printer_settings" << 19;
    QTest::newRow("sessions") << "sessions" << 8;
    QTest::newRow("upload_queue") << "upload_queue" << 10;
    QTest::newRow("app_settings") << "app_settings" << 3;
    QTest::newRow("users") << "users" << 6;
    QTest::newRow("vouchers") << "vouchers" << 18;
    QTest::newRow("revenue_records") << "revenue_records" << 17;
    QTest::newRow("employees") << "employees" << 6;
    QTest::newRow("schema_version") << "schema_version" << 2;
}

// Column by column (name, type, default, NOT NULL, key, in stored order), plus references and
// unique keys, against tests/db/data/old_layouts/booth_new.db, written from the table layouts
// by the script kept beside it.
void tst_DbSchema::freshSchema()
{
    QFETCH(QString, table);
    QFETCH(int, columns);
    DatabaseManager db;
    QVERIFY(db.initialize(freshDb(newPath())));
    QCOMPARE(columnsOf(db, table).size(), columns);

    const QString reference = QStringLiteral("reference_%1").arg(table);
    {
        // A separately named, read-only connection, so the reference file cannot be changed by the
        // comparison.
        QSqlDatabase ref = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reference);
        ref.setDatabaseName(QStringLiteral(MQ_TEST_DATA_DIR "/data/old_layouts/booth_new.db"));
        ref.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(ref.open());
        const auto describe = [&table](const QSqlDatabase &c) {
            QStringList out;
            // table_info gives each column's position, name, type, NOT NULL flag, default and key
            // position; foreign_key_list gives the references. Each row is joined with '|'.
            for (const char *pragma : {"table_info", "foreign_key_list"}) {
                QSqlQuery q(c);
                q.exec(QStringLiteral("PRAGMA %1(%2)").arg(QLatin1String(pragma), table));
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    out << QLatin1String(pragma) + QLatin1Char(' ') + row.join(QLatin1Char('|'));
                }
            }
            // Keys declared by the tables, by the columns they cover (their automatic names are
            // not compared); the listing indexes made at start are not part of the layout.
            QSqlQuery list(c);
            list.exec(QStringLiteral("PRAGMA index_list(%1)").arg(table));
            QStringList keys;
            while (list.next()) {
                // Origin "c" marks an index made by CREATE INDEX. Those are skipped, leaving only
                // the unique and primary-key indexes the table declarations create.
                if (list.value(3).toString() == QLatin1String("c"))
                    continue;
                QSqlQuery cols(c);
                cols.exec(QStringLiteral("PRAGMA index_info('%1')").arg(list.value(1).toString()));
                QStringList names;
                while (cols.next())
                    names << cols.value(2).toString();
                keys << QStringLiteral("index unique=%1 %2").arg(list.value(2).toString(), names.join(QLatin1Char(',')));
            }
            keys.sort();
            return out + keys;
        };
        const QStringList expected = describe(ref);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(describe(db.database()), expected);
    }
    // Runs after the scope has closed, so no QSqlDatabase copy of the connection is still alive
    // when it is removed.
    QSqlDatabase::removeDatabase(reference);
}

void tst_DbSchema::freshRecordsEveryStep()
{
    DatabaseManager db;
    MessageCapture log;
    const QString path = freshDb(newPath());
    QVERIFY(db.initialize(path));
    // The file and its journal hold the admin PIN and the revenue: the program's user only.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFileInfo(path).permissions(), ownerOnly);
    // The write-ahead log exists while the connection is open, and it must carry the same
    // owner-only permissions as the file.
    QVERIFY(QFileInfo::exists(path + "-wal"));
    QCOMPARE(QFileInfo(path + "-wal").permissions(), ownerOnly);
    QVERIFY(DatabaseManager::latestSchemaVersion() >= 35);
    QCOMPARE(recordedVersions(db), range(1, DatabaseManager::latestSchemaVersion()));
    QCOMPARE(db.getSchemaVersion(), DatabaseManager::latestSchemaVersion());
    QVERIFY(log.contains("Current schema version: 0"));
    QVERIFY(log.contains("All migrations applied successfully"));
    QCOMPARE(scalar(db, "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    // The GUI thread never waits long for a lock another program holds.
    QCOMPARE(scalar(db, "PRAGMA busy_timeout").toInt(), DatabaseManager::kGuiLockWaitMs);
    // Foreign keys are off, which the test below depends on.
    QCOMPARE(scalar(db, "PRAGMA foreign_keys").toInt(), 0);
}

void tst_DbSchema::columnDefaults()
{
    DatabaseManager db;
    QVERIFY(db.initialize(freshDb(newPath())));
    QVERIFY(execSql(db, "INSERT INTO events (name, created_at, updated_at) VALUES ('e', 't', 't')"));
    // An insert naming only the required columns, so every other column takes its declared
    // default.
    QCOMPARE(scalar(db, "SELECT capture_mode FROM events").toString(), QStringLiteral("photo"));
    QCOMPARE(scalar(db, "SELECT shot_interval FROM events").toInt(), 2000);
    QCOMPARE(scalar(db, "SELECT beauty_intensity FROM events").toDouble(), 0.7);
    QCOMPARE(scalar(db, "SELECT default_display_mode FROM events").toInt(), 1);
    QVERIFY(execSql(db, "INSERT INTO vouchers (code, type, value, created_at) VALUES ('A', 'cash', 1, 't')"));
    QCOMPARE(scalar(db, "SELECT origin FROM vouchers").toString(), QStringLiteral("local"));
    QVERIFY(execSql(db, "INSERT INTO revenue_records (event_id, event_name, recorded_at, payment_method) "
                        "VALUES (1, 'e', 't', 'cash')"));
    QCOMPARE(scalar(db, "SELECT source FROM revenue_records").toString(), QStringLiteral("session"));
    QCOMPARE(scalar(db, "SELECT cut_mode FROM revenue_records").toInt(), -1);
    QVERIFY(execSql(db, "INSERT INTO printer_settings (event_id) VALUES (-1)"));
    QCOMPARE(scalar(db, "SELECT cut_shift FROM printer_settings").toInt(), 12);
    QCOMPARE(scalar(db, "SELECT hiti_margin_t FROM printer_settings").toDouble(), 1.8);
}

void tst_DbSchema::printerSettingsOneRowPerEvent()
{
    DatabaseManager db;
    QVERIFY(db.initialize(freshDb(newPath())));
    QVERIFY(execSql(db, "INSERT INTO printer_settings (event_id, hiti_margin_x) VALUES (3, 2.0)"));
    // event_id is unique, so a second plain insert for event 3 fails.
    QVERIFY(!execSql(db, "INSERT INTO printer_settings (event_id) VALUES (3)"));
    // INSERT OR REPLACE deletes the old row and inserts a new one, so the margin column falls back
    // to its default of 1.5 instead of keeping 2.0, and one row remains.
    QVERIFY(execSql(db, "INSERT OR REPLACE INTO printer_settings (event_id, printer_name) VALUES (3, 'X')"));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM printer_settings").toInt(), 1);
    QCOMPARE(scalar(db, "SELECT hiti_margin_x FROM printer_settings").toDouble(), 1.5);
}

void tst_DbSchema::foreignKeysAreNotEnforced()
{
    DatabaseManager db;
    QVERIFY(db.initialize(freshDb(newPath())));
    QVERIFY(execSql(db, "INSERT INTO events (id, name, created_at, updated_at) VALUES (1, 'e', 't', 't')"));
    QVERIFY(execSql(db, "INSERT INTO photos (event_id, file_path, created_at) VALUES (1, 'a.jpg', 't')"));
    // With foreign keys off, deleting the event leaves its photo row in place.
    QVERIFY(execSql(db, "DELETE FROM events WHERE id = 1"));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM photos").toInt(), 1);
}

void tst_DbSchema::secondStartRunsNoStep()
{
    const QString path = freshDb(newPath());
    {
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        QVERIFY(execSql(db, "INSERT INTO events (name, created_at, updated_at) VALUES ('kept', 't', 't')"));
    }
    DatabaseManager db;
    MessageCapture log;
    QVERIFY(db.initialize(path));
    // On a file that is already current, no step runs, but the success line is still logged.
    QCOMPARE(log.count("Applying migration"), 0);
    QVERIFY(log.contains("All migrations applied successfully"));
    QCOMPARE(scalar(db, "SELECT name FROM events").toString(), QStringLiteral("kept"));
    QCOMPARE(recordedVersions(db), range(1, DatabaseManager::latestSchemaVersion()));
}

void tst_DbSchema::unusableFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing-folder";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("damaged database") << "damaged";
    // Read whole on a worker while start-up goes on, as the booth does after an unclean end.
    QTest::newRow("damaged database, read early") << "damaged-early";
    QTest::newRow("read-only, current") << "readonly-current";
    QTest::newRow("read-only, older version") << "readonly-old";
}

void tst_DbSchema::unusableFileIsLeftAlone()
{
    QFETCH(QString, kind);
    // "-early" is six characters, so "damaged-early" becomes "damaged" and is then built the same
    // way, with the check started early.
    const bool early = kind.endsWith("-early");
    if (early)
        kind.chop(6);
    QString path = freshDb(newPath());
    if (kind == "missing-folder") {
        // None of these folders exist; the end of the test checks that initialize did not create
        // them.
        path = m_tmp.filePath("no/such/folder/booth.db");
    } else if (kind == "garbage") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' and no database header.
        f.write(QByteArray(8192, 'x'));
    } else {
        {
            DatabaseManager builder;
            if (kind == "readonly-old")
                builder.setMigrationCeiling(12);
            QVERIFY(builder.initialize(path));
            // Two hundred rows push the file past 8192 bytes, which the damaged case needs before
            // it scribbles behind the first 4096.
            for (int i = 0; i < 200; ++i)
                execSql(builder, "INSERT INTO events (name, created_at, updated_at) "
                                 "VALUES ('event with a long enough name to fill pages', 't', 't')");
        }
        // A clean close leaves no log file, so the file alone holds the whole database and the
        // byte comparison covers everything.
        QVERIFY(!QFile::exists(path + "-wal"));
        if (kind == "damaged") {
            // Keep the header, scribble over the pages behind it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8192);
            f.seek(4096);
            f.write(QByteArray(f.size() - 4096, '\x5a'));
        } else {
            // Owner and group may only read. The current file needs no step and the v12 file does,
            // but both must be refused.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
    }
    // Snapshot of the bytes, to show the refusal wrote nothing.
    const QByteArray before = fileBytes(path);

    DatabaseManager db;
    MessageCapture log;
    if (early)
        QVERIFY(db.startFileCheck(path));
    QVERIFY(!db.initialize(path));
    // Written by another program since the clean close: read whole, not trusted.
    if (kind == "damaged")
        QVERIFY(log.contains("D [DB] Not closed cleanly by the last run (or changed since): checking the whole file"));
    if (kind == "missing-folder")
        QVERIFY(log.contains("C Failed to open database:"));
    else
        QVERIFY(log.contains("W [DB] Database file refused, left untouched:"));
    QCOMPARE(log.count("Applying migration"), 0);
    // The file is unchanged, no log file was created, and the manager reports itself closed.
    QCOMPARE(fileBytes(path), before);
    QVERIFY(!QFile::exists(path + "-wal"));
    QVERIFY(!db.isOpen());
    if (kind == "missing-folder")
        QVERIFY(!QDir(m_tmp.filePath("no")).exists());
}

// The whole file is read for damage at every open except the one right after a clean close
// that nothing has written since. The note saying so lives only while no run has the file open.
void tst_DbSchema::wholeFileCheckUnlessClosedCleanly_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("early");
    QTest::newRow("nothing") << "nothing" << false << false;
    QTest::newRow("a row written by another program") << "row" << true << false;
    QTest::newRow("replaced by a copy") << "copy" << true << false;
    QTest::newRow("the note removed") << "no-note" << true << false;
    QTest::newRow("another file's note") << "other-note" << true << false;
    // The note taken before start-up's other steps, the read done on a worker meanwhile.
    QTest::newRow("nothing, taken early") << "nothing" << false << true;
    QTest::newRow("a row written by another program, read early") << "row" << true << true;
}

void tst_DbSchema::wholeFileCheckUnlessClosedCleanly()
{
    QFETCH(QString, between);
    QFETCH(bool, checked);
    QFETCH(bool, early);
    const QString path = freshDb(newPath());
    // The clean-close note sits beside the database.
    const QString note = path + "-clean";
    {
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        // No note while a manager holds the file open.
        QVERIFY(!QFile::exists(note));
        QVERIFY(execSql(db, "INSERT INTO events (name, created_at, updated_at) VALUES ('kept', 't', 't')"));
    }
    QVERIFY(QFile::exists(note));
    QVERIFY(!QFile::exists(path + "-wal"));
    if (between == "row") {
        // A raw connection adds a row after the clean close, so the file has changed since the
        // note was written.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery(other).exec("INSERT INTO events (name, created_at, updated_at) VALUES ('other', 't', 't')");
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else if (between == "copy") {
        // Same bytes in a new file; this still counts as changed and forces the check.
        QVERIFY(QFile::copy(path, path + ".copy"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + ".copy", path));
    } else if (between == "no-note") {
        QVERIFY(QFile::remove(note));
    } else if (between == "other-note") {
        const QString second = freshDb(newPath());
        {
            DatabaseManager db;
            QVERIFY(db.initialize(second));
        }
        QVERIFY(QFile::remove(note));
        // A valid note, but one written for another file, must not pass as this file's note.
        QVERIFY(QFile::copy(second + "-clean", note));
    }

    MessageCapture log;
    {
        DatabaseManager db;
        if (early) {
            // startFileCheck returns whether a whole-file read is needed and removes the note at
            // once.
            QCOMPARE(db.startFileCheck(path), checked);
            QVERIFY(!QFile::exists(note));
        }
        QVERIFY(db.initialize(path));
        // The "done" line is only expected when the read ran early on a worker.
        QCOMPARE(log.contains("[DB] Whole-file check done"), early && checked);
        QCOMPARE(log.contains("D [DB] Not closed cleanly by the last run (or changed since): checking the whole file"), checked);
        QCOMPARE(log.contains("D [DB] Closed cleanly by the last run: whole-file check skipped"), !checked);
        // Gone while the file is open: a run that dies now leaves none behind.
        QVERIFY(!QFile::exists(note));
        QCOMPARE(scalar(db, "SELECT name FROM events ORDER BY id LIMIT 1").toString(), QStringLiteral("kept"));
    }
    // The clean close at the end of the scope writes the note again.
    QVERIFY(QFile::exists(note));
}

// A manager that never opened a file leaves the open one alone: it neither closes nor removes
// the connection another manager uses, and logs nothing.
void tst_DbSchema::neverInitializedManagerClosesNothing()
{
    DatabaseManager open;
    QVERIFY(open.initialize(freshDb(newPath())));
    MessageCapture log;
    {
        // A manager that is created and destroyed without initialize.
        DatabaseManager db;
    }
    QVERIFY(log.lines().isEmpty());
    QVERIFY(open.isOpen());
    QVERIFY(open.database().isOpen());
    QVERIFY(execSql(open, "INSERT INTO events (name, created_at, updated_at) VALUES ('still here', 't', 't')"));
    QCOMPARE(scalar(open, "SELECT name FROM events").toString(), QStringLiteral("still here"));
}

// After an unclean end a season's database opens while it is read whole for damage: reads go on
// at once, and a commit, the booth's own or a worker's, waits for the verdict. A damaged file gets
// none: its bytes stay as they were and no clean-close note is left.
void tst_DbSchema::largeFileOpensWhileItIsRead_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound") << false;
    QTest::newRow("damaged") << true;
}

void tst_DbSchema::largeFileOpensWhileItIsRead()
{
    QFETCH(bool, damaged);
    const QString path = freshDb(newPath());
    {
        DatabaseManager builder;
        QVERIFY(builder.initialize(path));
        QVERIFY(execSql(builder, "INSERT INTO events (name, created_at, updated_at) VALUES ('kept', 't', 't')"));
        QVERIFY(execSql(builder, "CREATE TABLE filler (data BLOB)"));
        // Ten 1 MiB zero blobs make the file large, with the schema and the events row in front of
        // the filler's pages.
        for (int i = 0; i < 10; ++i)
            QVERIFY(execSql(builder, "INSERT INTO filler VALUES (zeroblob(1048576))"));
    }
    // As after a kill: no note.
    QVERIFY(QFile::remove(path + "-clean"));
    if (damaged) {
        // The filler's pages scribbled over; the schema and the events in front of them are whole.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites the second half of the file, which holds filler pages.
        f.seek(f.size() / 2);
        f.write(QByteArray(f.size() / 2, '\x5a'));
    }
    const QByteArray before = fileBytes(path);

    // The callback given to startFileCheck blocks on acquire, so the whole-file read cannot finish
    // until release below.
    QSemaphore reading;
    MessageCapture log;
    auto db = std::make_unique<DatabaseManager>();
    QSignalSpy refused(db.get(), &DatabaseManager::fileRefused);
    QVERIFY(db->startFileCheck(path, [&reading] { reading.acquire(); }));
    QVERIFY(db->initialize(path));
    // The open goes ahead while the read is held, and reads are answered at once.
    QVERIFY(log.contains("[DB] Opening while the whole-file check runs: commits wait for it"));
    QCOMPARE(scalar(*db, "SELECT name FROM events ORDER BY id LIMIT 1").toString(), QStringLiteral("kept"));

    // -1 means the worker's insert has not returned, 1 that it was written, 0 that it failed.
    std::atomic<int> written{-1};
    std::thread worker([&] {
        const QString name = QStringLiteral("late-writer");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(path);
            if (other.open()) {
                // The worker's own connection is made to wait for the verdict, like the booth's
                // connection.
                DatabaseManager::holdWritesUntilChecked(other);
                QSqlQuery q(other);
                written = q.exec("INSERT INTO events (name, created_at, updated_at) VALUES ('late', 't', 't')") ? 1 : 0;
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
    // After 300 ms the insert is still waiting, because the check is still held.
    QCOMPARE(written.load(), -1);
    reading.release();
    worker.join();
    // A sound file lets the waiting insert commit; a damaged one makes it fail.
    QCOMPARE(written.load(), damaged ? 0 : 1);
    QVERIFY(log.contains("waited"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(damaged ? "W [DB] Database file refused, left untouched:"
                                                  : "[DB] Whole-file check done: the file is sound"),
                             TestWaits::kLongMs);
    // fileRefused is emitted once for a damaged file and not at all for a sound one.
    QCOMPARE(refused.size(), damaged ? 1 : 0);
    // The booth's own connection is held the same way.
    QCOMPARE(execSql(*db, "INSERT INTO events (name, created_at, updated_at) VALUES ('own', 't', 't')"), !damaged);
    db.reset();

    // The note is written on close only for a sound file.
    QCOMPARE(QFile::exists(path + "-clean"), !damaged);
    if (damaged) {
        // A refused file keeps its bytes and gets no log file.
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!QFile::exists(path + "-wal"));
        return;
    }
    DatabaseManager again;
    QVERIFY(again.initialize(path));
    // Both the worker's insert and the booth's own insert were kept.
    QCOMPARE(scalar(again, "SELECT COUNT(*) FROM events WHERE name IN ('late', 'own')").toInt(), 2);
}

QTEST_GUILESS_MAIN(tst_DbSchema)
#include "tst_dbschema.moc"
