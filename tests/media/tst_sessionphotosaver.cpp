// Saving a finished session's photos: rows, announcements, uploads and the manifest.

#include "base/apppaths.h"
#include "mediafixture.h"

#include "media/mediafiles.h"
#include "media/sessionphotosaver.h"
#include "tests/common/testwaits.h"

#include <QSqlError>

class TestSessionPhotoSaver : public QObject
{
    Q_OBJECT

private:
    MediaFixture fx;
    int event = 0;
    QString dir;
    QStringList calls;

    // Builds hooks that only record their calls in calls, such as "upload 1 a.jpg"; createSession
    // always answers "session_new", and without uploader the raw-path, upload and manifest hooks
    // stay unset.
    SessionSaveHooks recordingHooks(bool uploader)
    {
        SessionSaveHooks h;
        h.createSession = [this](int, const QString& hwid) {
            calls << "create " + hwid;
            return QStringLiteral("session_new");
        };
        h.addPhotoToSession = [this](const QString& sid, const QString& p) { calls << "add " + sid + " " + QFileInfo(p).fileName(); };
        h.endSession = [this](const QString& sid) { calls << "end " + sid; };
        if (uploader) {
            h.setCurrentEventRawPath = [this](const QString&) { calls << "raw"; };
            h.uploadSessionPhoto = [this](const QString& p, const QString&, int, const QString&, int i) {
                calls << QStringLiteral("upload %1 %2").arg(i).arg(QFileInfo(p).fileName());
            };
            h.uploadManifest = [this](const QString& p, const QString&, int, const QString&) { calls << "manifest " + p; };
        }
        return h;
    }

private slots:
    // Every test gets a fresh fixture, a new event named after the fixture generation and its own
    // folder path; the event id must be positive for the tests to use it.
    void init()
    {
        fx.reset();
        calls.clear();
        event = fx.createEvent(QStringLiteral("Save %1").arg(fx.generation));
        dir = fx.tempPath(QStringLiteral("s%1").arg(fx.generation));
        QVERIFY(event > 0);
    }

    void savesRowsSkipsWebEntriesAndUploads()
    {
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        const QString b = MediaFixture::writeSolid(dir + "/b.jpg", 20, 20, Qt::red);
        SessionPhotoSaver saver(fx.db.get());
        saver.setHooks(recordingHooks(true));
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        // The id holds a space, a slash and a non-ASCII letter, which exercises both the database
        // match and the manifest file name.
        const QString sid = QStringLiteral("sess 1/ä");
        QVERIFY(fx.db->insertSession(sid, event, QStringLiteral("hw")));
        // Of the four entries, the web address and the empty string are skipped, while the file
        // URL and the plain path both count, giving two rows.
        saver.saveSessionPhotosAsync(event, {"http://x/y.jpg", "", QUrl::fromLocalFile(a).toString(), b}, sid);
        QVERIFY(saved.wait(TestWaits::kLongMs));
        QCOMPARE(MediaFixture::rows("type='original' AND session_id='sess 1/ä'"), 2);
        QCOMPARE(fx.db->getSession(sid).value("photo_count").toInt(), 2); // the session row counts them
        // The file-URL entry is stored under its local path.
        QCOMPARE(MediaFixture::rows(QStringLiteral("file_path='%1'").arg(a)), 1);
        // Upload indexes start at 1 and follow the order of saving.
        QVERIFY(calls.contains("upload 1 a.jpg"));
        QVERIFY(calls.contains("upload 2 b.jpg"));
        QVERIFY(calls.contains("end " + sid));
        const QString manifestCall = calls.filter("manifest ").value(0);
        // mid(9) strips the "manifest " prefix, leaving the path the hook received.
        const QString manifest = manifestCall.mid(9);
        // The space, the slash and "ä" in the session id each become an underscore: "sess 1/ä"
        // gives "sess_1__".
        QCOMPARE(QFileInfo(manifest).fileName(), QStringLiteral("photos_manifest_sess_1__.json"));
        // Under the data root, not in a temporary folder: the upload journal names it until the
        // storage has it, and a reboot may empty /tmp.
        const QString manifestDir = AppPaths::instance()->dataRoot() + QStringLiteral("/session_manifests");
        QCOMPARE(QFileInfo(manifest).absolutePath(), manifestDir);
        QFile f(manifest);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray json = f.readAll();
        // The raw bytes must begin with the eventId key.
        QVERIFY(json.startsWith("{\"eventId\":"));
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        QCOMPARE(o.value("photoCount").toInt(), 2);
        // Each photo is listed with a three-digit, 1-based index in front of its file name.
        QCOMPARE(o.value("photos").toArray().at(0).toString(), QStringLiteral("001_a.jpg"));
        QCOMPARE(o.value("sessionId").toString(), sid);
        QCOMPARE(o.value("hwid").toString().isEmpty(), false);
        // No temporary leftovers beside it.
        QCOMPARE(QDir(manifestDir).entryList({"photos_manifest_sess_1__*"}, QDir::Files | QDir::Hidden).size(), 1);
    }

    // Both save paths and a caller with no database name the machine the same way.
    void oneMachineIdRule()
    {
        // A null database and an empty stored hwid both give "default_machine".
        QCOMPARE(SessionPhotoSaver::machineIdOrDefault(nullptr), QStringLiteral("default_machine"));
        const QString hwid = fx.db->getMachineHwid();
        QCOMPARE(SessionPhotoSaver::machineIdOrDefault(fx.db.get()), hwid.isEmpty() ? QStringLiteral("default_machine") : hwid);
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        SessionPhotoSaver saver(fx.db.get());
        saver.setHooks(recordingHooks(false));
        QVERIFY(saver.saveSessionPhotos(event, {a}, QString()));
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        saver.saveSessionPhotosAsync(event, {a}, QString());
        QVERIFY(saved.wait(TestWaits::kLongMs));
        const QString expected = "create " + SessionPhotoSaver::machineIdOrDefault(fx.db.get());
        // With an empty session id, the synchronous and the asynchronous saves each call
        // createSession with the machine id, so exactly two identical create entries are recorded.
        QCOMPARE(calls.filter("create "), (QStringList{expected, expected}));
    }

    void failedRowIsSkippedAndReported()
    {
        // The trigger makes the insert of any path containing "bad" fail, so one of the three rows
        // is refused.
        QSqlQuery t;
        QVERIFY2(t.exec("CREATE TRIGGER refuse BEFORE INSERT ON photos WHEN NEW.file_path LIKE '%bad%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                 qPrintable(t.lastError().text()));
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        const QString bad = MediaFixture::writeSolid(dir + "/bad.jpg", 20, 20, Qt::red);
        const QString c = MediaFixture::writeSolid(dir + "/c.jpg", 20, 20, Qt::red);
        SessionPhotoSaver saver(fx.db.get());
        saver.setHooks(recordingHooks(true));
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        QSignalSpy incomplete(&saver, &SessionPhotoSaver::sessionPhotosIncomplete);
        QVERIFY(fx.db->insertSession("s-fail", event, QStringLiteral("hw")));
        saver.saveSessionPhotosAsync(event, {a, bad, c}, "s-fail");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        QCOMPARE(fx.db->getSession("s-fail").value("photo_count").toInt(), 2); // what was saved
        QCOMPARE(incomplete.size(), 1);
        // sessionPhotosIncomplete fires once, listing only the refused path.
        QCOMPARE(incomplete.first().first().toStringList(), QStringList{bad});
        QVERIFY(calls.contains("upload 1 a.jpg"));
        // Indexes follow the saved photos, not the input list: c is number 2, not 3.
        QVERIFY(calls.contains("upload 2 c.jpg"));
        QFile f(SessionPhotoSaver::manifestPathFor("s-fail"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(o.value("photos").toArray().toVariantList(), (QVariantList{"001_a.jpg", "002_c.jpg"}));
        // The synchronous form says so too.
        QCOMPARE(saver.saveSessionPhotos(event, {bad}, "s-fail2"), false);
    }

    // Another program holds the database's write lock while a session is saved: the save waits
    // and goes through whole once the lock is let go, however long it is held; no photo is
    // skipped, and the session flow hears of the save once.
    void lockedDatabaseDelaysTheSaveWhole_data()
    {
        QTest::addColumn<int>("lockMs");
        QTest::newRow("3 s") << 3000;
        QTest::newRow("12 s") << 12000;
    }
    void lockedDatabaseDelaysTheSaveWhole()
    {
        QFETCH(int, lockMs);
        QStringList photos;
        // Eight photos are saved while another connection holds the write lock.
        for (int i = 1; i <= 8; ++i)
            photos << MediaFixture::writeSolid(dir + QStringLiteral("/l%1.jpg").arg(i), 20, 20, Qt::red);
        QVERIFY(fx.db->insertSession("s-lock", event, QStringLiteral("hw")));
        SessionPhotoSaver saver(fx.db.get());
        saver.setHooks(recordingHooks(true));
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        {
            // A separate named connection to the same file; BEGIN IMMEDIATE takes SQLite's
            // reserved lock, so other writers have to wait.
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(fx.db->database().databaseName());
            QVERIFY(locker.open());
            QVERIFY(QSqlQuery(locker).exec("BEGIN IMMEDIATE"));
            saver.saveSessionPhotosAsync(event, photos, "s-lock");
            QTest::qWait(lockMs); // a check that nothing (more) happens: it can only watch for a while
            // While the lock is held, not a single row for the session may appear.
            QCOMPARE(MediaFixture::rows("session_id='s-lock'"), 0);
            QVERIFY(QSqlQuery(locker).exec("ROLLBACK"));
            locker.close();
        }
        // removeDatabase runs after the block so the locker handle is destroyed first; Qt warns
        // when a connection still in use is removed.
        QSqlDatabase::removeDatabase("locker");
        // QTRY polls until all eight rows and all eight uploads appear or the long wait runs out.
        QTRY_COMPARE_WITH_TIMEOUT(MediaFixture::rows("session_id='s-lock' AND type='original'"), 8, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(calls.filter("upload ").size(), 8, TestWaits::kLongMs);
        for (int i = 1; i <= 8; ++i)
            QVERIFY(calls.contains(QStringLiteral("upload %1 l%1.jpg").arg(i)));
        QVERIFY(calls.contains("end s-lock"));
        // One save gives one signal, and neither a waiting save nor a .json file in the
        // pending-saves folder may remain.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saver.waitingSaves(), 0);
        QCOMPARE(QDir(SessionPhotoSaver::pendingSavesDir()).entryList({"*.json"}, QDir::Files).size(), 0);
    }

    void workerWithoutDatabaseFallsBackToMainConnection()
    {
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        SessionPhotoSaver saver(fx.db.get());
        // The path points into a folder that does not exist.
        saver.setDatabasePath(dir + "/no/such/folder/x.db");
        saver.setHooks(recordingHooks(true));
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        const quint64 before = SessionPhotoSaver::peekWorkerCounter();
        QVERIFY(fx.db->insertSession("s-fb", event, QStringLiteral("hw")));
        saver.saveSessionPhotosAsync(event, {a}, "s-fb");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        // The worker counter goes up by one for the single run; the row still arrives, and no
        // manifest call is recorded on this path.
        QCOMPARE(SessionPhotoSaver::peekWorkerCounter(), before + 1);
        QCOMPARE(MediaFixture::rows("session_id='s-fb'"), 1);
        QCOMPARE(fx.db->getSession("s-fb").value("photo_count").toInt(), 1);
        QVERIFY(calls.contains("upload 1 a.jpg"));
        QVERIFY(calls.filter("manifest").isEmpty());
    }

    void nothingToSave_data()
    {
        QTest::addColumn<int>("eventId");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("event 0") << 0 << QStringList{"/x.jpg"} << "s";
        QTest::newRow("empty list") << 1 << QStringList{} << "s";
        QTest::newRow("unknown event") << 999 << QStringList{"/x.jpg"} << "s";
        // A newline in the session id is enough to refuse the save.
        QTest::newRow("control character in id") << 1 << QStringList{"/x.jpg"} << "s\n../x";
    }
    void nothingToSave()
    {
        QFETCH(int, eventId);
        QFETCH(QStringList, paths);
        QFETCH(QString, sessionId);
        SessionPhotoSaver saver(fx.db.get());
        QSignalSpy saved(&saver, &SessionPhotoSaver::sessionPhotosSaved);
        // The data value 1 stands for the event made in init; 0 and 999 are passed as they are.
        saver.saveSessionPhotosAsync(eventId == 1 ? event : eventId, paths, sessionId);
        // With nothing to save, the async form emits sessionPhotosSaved once before returning,
        // hence no wait, and the sync form returns false.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(MediaFixture::rows("1"), 0);
        QCOMPARE(saver.saveSessionPhotos(eventId == 1 ? event : eventId, paths, sessionId), false);
    }

    void syncSaveWithoutSessionManagerMakesAnId()
    {
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        SessionPhotoSaver saver(fx.db.get());
        // Without hooks and with no session id, the synchronous save makes its own id.
        QVERIFY(saver.saveSessionPhotos(event, {a}, QString()));
        QSqlQuery q("SELECT session_id FROM photos");
        QVERIFY(q.next());
        // The expected id is "session_" followed by groups of 8, 6 and 3 digits and then 4
        // uppercase hex digits, joined by underscores.
        QVERIFY(QRegularExpression("^session_\\d{8}_\\d{6}_\\d{3}_[0-9A-F]{4}$").match(q.value(0).toString()).hasMatch());
    }

    void eventManagerForwards()
    {
        const QString a = MediaFixture::writeSolid(dir + "/a.jpg", 20, 20, Qt::red);
        // EventManager hands the save to its saver and re-emits sessionPhotosSaved.
        QSignalSpy saved(fx.manager.get(), &EventManager::sessionPhotosSaved);
        fx.manager->saveSessionPhotosAsync(event, {a}, "em-1");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        QCOMPARE(MediaFixture::rows("session_id='em-1' AND type='original'"), 1);
    }
};

QTEST_MAIN(TestSessionPhotoSaver)
#include "tst_sessionphotosaver.moc"
