// A full disk while a guest session is saved or its uploads are staged: the data root, the event
// folders and the database live on a small tmpfs that the test fills and frees again. Nothing a
// guest shot is lost: every whole photo gets its row and its upload kept (a journal record or a
// staged copy) once there is room, or at the next start, and the window is told the disk is full.
// Needs root for the mount (as CI runs); a test that cannot mount fails, it never skips.

#include "eventtestfixture.h"

#include "base/spacereserve.h"
#include "cloud/s3objectkeys.h"
#include "cloud/s3uploader.h"
#include "media/sessionphotosaver.h"
#include "tests/common/smalldisk.h"
#include "tests/common/testwaits.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>

#include <memory>

class TestDiskFull : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    std::unique_ptr<S3Uploader> uploader;
    int event = 0;
    QString photosDir;

    QString filler() const { return fx.tempPath("filler"); }
    void freeSpace() { QFile::remove(filler()); }
    void fillDisk() { QVERIFY(SmallDisk::fill(filler()) >= 0); QCOMPARE(SmallDisk::available(fx.dir.path()), 0); }

    // Photos written whole while there was room.
    QStringList writePhotos(const QString& prefix, int count, int bytes = 50 * 1024)
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            const QString path = QStringLiteral("%1/%2_%3.jpg").arg(photosDir, prefix).arg(i);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write(QByteArray(bytes, char('a' + i % 26)));
            paths << path;
        }
        return paths;
    }
    // Object keys whose upload is kept: a journal record or a staged copy that holds bytes (in
    // the data root's store or an event folder's).
    QSet<QString> keptKeys() const
    {
        QSet<QString> kept;
        const QString root = AppPaths::instance()->dataRoot();
        QDirIterator records(root + "/upload_journal", {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (records.hasNext())
            kept.insert(readJson(records.next()).value("key").toString());
        QDirIterator metas(fx.dir.path(), {"meta.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (metas.hasNext()) {
            const QString meta = metas.next();
            const QJsonObject files = readJson(meta).value("files").toObject();
            for (auto it = files.begin(); it != files.end(); ++it)
                if (QFileInfo(QFileInfo(meta).absolutePath() + "/" + it.key()).size() > 0)
                    kept.insert(it.value().toString());
        }
        return kept;
    }
    static QJsonObject readJson(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    QSet<QString> photoKeys(const QString& sessionId, const QStringList& paths) const
    {
        QSet<QString> keys;
        const QString hwid = SessionPhotoSaver::machineIdOrDefault(fx.db.get());
        for (int i = 0; i < paths.size(); ++i)
            keys.insert(S3ObjectKeys::sessionPhoto(hwid, event, sessionId, i + 1, paths.at(i)));
        return keys;
    }
    static int rows(const QString& sessionId)
    {
        QSqlQuery q;
        q.prepare("SELECT COUNT(*) FROM photos WHERE type = 'original' AND session_id = ?");
        q.addBindValue(sessionId);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    static int notes() { return QDir(SessionPhotoSaver::pendingSavesDir()).entryList({"*.json"}, QDir::Files).size(); }
    void link()
    {
        uploader = std::make_unique<S3Uploader>();
        uploader->setSimulateOffline(true); // what waits for the network is staged
        fx.manager->setS3Uploader(uploader.get());
    }

private slots:
    void initTestCase()
    {
        // Everything the booth writes (HOME, the data root, the database) lies on the small disk.
        const QString error = SmallDisk::mount(fx.dir.path(), 24);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString runtime = fx.dir.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void init()
    {
        freeSpace();
        uploader.reset();
        fx.reset();
        // What an earlier test left waiting would count here.
        const AppPaths* paths = AppPaths::instance();
        for (const QString& dir : {paths->pendingUploadsDir(), paths->dataRoot() + "/upload_journal", paths->eventsBaseDir()})
            QDir(dir).removeRecursively();
        link();
        QThreadPool::globalInstance()->waitForDone(); // the start-up look for notes and the reserve
        event = fx.createEvent(QStringLiteral("Full %1").arg(fx.generation));
        QVERIFY(event > 0);
        photosDir = AppPaths::instance()->eventsBaseDir() + QStringLiteral("/photos%1").arg(fx.generation);
        QVERIFY(QDir().mkpath(photosDir));
        QVERIFY(SpaceReserve::instance().ensure());
    }
    void cleanup()
    {
        fx.manager.reset();
        uploader.reset();
        QThreadPool::globalInstance()->waitForDone();
        freeSpace();
    }

    // The disk fills after the photos are written: the booth gives up its reserve and the session
    // is saved all the same, and the window hears that the disk is full.
    void saveOnAFullDiskUsesTheReserve()
    {
        const QStringList photos = writePhotos("r", 8);
        QCOMPARE(photos.size(), 8);
        fillDisk();
        QSignalSpy saved(fx.manager.get(), &EventManager::sessionPhotosSaved);
        QSignalSpy full(fx.manager.get(), &EventManager::storageFullChanged);
        fx.manager->saveSessionPhotosAsync(event, photos, "s-reserve");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        QCOMPARE(rows("s-reserve"), 8);
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys() & photoKeys("s-reserve", photos), photoKeys("s-reserve", photos),
                                  TestWaits::kLongMs);
        QVERIFY(fx.manager->storageFull());
        QCOMPARE(full.size(), 1);
        QCOMPARE(notes(), 0);
        QVERIFY(!QFile::exists(SpaceReserve::instance().path()));
    }

    // No reserve left: nothing can be written, so the save waits; once there is room it goes
    // through by itself, whole, and the disk-full notice goes away.
    void saveWaitsForRoomAndGoesThrough()
    {
        const QStringList photos = writePhotos("w", 8);
        QVERIFY(SpaceReserve::instance().release());
        fillDisk();
        QSignalSpy saved(fx.manager.get(), &EventManager::sessionPhotosSaved);
        QSignalSpy incomplete(fx.manager.get(), &EventManager::sessionPhotosIncomplete);
        fx.manager->saveSessionPhotosAsync(event, photos, "s-wait");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        QCOMPARE(incomplete.size(), 1);
        QCOMPARE(incomplete.first().first().toStringList(), photos);
        QVERIFY(fx.manager->storageFull());
        QCOMPARE(rows("s-wait"), 0);

        freeSpace();
        QTRY_COMPARE_WITH_TIMEOUT(rows("s-wait"), 8, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys() & photoKeys("s-wait", photos), photoKeys("s-wait", photos),
                                  TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.manager->storageFull(), TestWaits::kLongMs);
        QCOMPARE(saved.size(), 1); // once per call, however many tries
        QCOMPARE(notes(), 0);
        // Made again once there is room
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SpaceReserve::instance().path()), TestWaits::kLongMs);
    }

    // The booth ends while the save still waits (here the database is also locked by another
    // program): the note it kept on the reserve's room is done at the next start.
    void waitingSaveIsDoneAtTheNextStart()
    {
        const QStringList photos = writePhotos("n", 8);
        const QString dbPath = fx.db->database().databaseName();
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(dbPath);
            QVERIFY(locker.open());
            QVERIFY(QSqlQuery(locker).exec("BEGIN IMMEDIATE"));
            fillDisk();
            QSignalSpy saved(fx.manager.get(), &EventManager::sessionPhotosSaved);
            fx.manager->saveSessionPhotosAsync(event, photos, "s-next");
            QVERIFY(saved.wait(TestWaits::kLongMs));
            QCOMPARE(notes(), 1);
            // The booth ends; its save is still waiting.
            fx.manager.reset();
            uploader.reset();
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(rows("s-next"), 0);
            QVERIFY(QSqlQuery(locker).exec("ROLLBACK"));
            locker.close();
        }
        QSqlDatabase::removeDatabase("locker");
        freeSpace();

        fx.manager = std::make_unique<EventManager>(fx.db.get());
        link();
        QTRY_COMPARE_WITH_TIMEOUT(rows("s-next"), 8, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys() & photoKeys("s-next", photos), photoKeys("s-next", photos),
                                  TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(notes(), 0, TestWaits::kLongMs);
    }

    // The booth started with under twice the reserve free: it keeps a smaller one all the same.
    // A save on a full disk goes through on it; the booth then stops and the machine restarts
    // (the runtime folder is emptied) before there is room again: the session is all there.
    void littleRoomAtStartStillKeepsTheSession()
    {
        const QStringList photos = writePhotos("l", 8);
        fx.manager.reset();
        uploader.reset();
        QThreadPool::globalInstance()->waitForDone();
        SpaceReserve::instance().release();
        QVERIFY(SmallDisk::fill(filler()) >= 0);
        QVERIFY(QFile::resize(filler(), QFileInfo(filler()).size() - 3 * 1024 * 1024)); // 3 MiB left
        fx.manager = std::make_unique<EventManager>(fx.db.get());
        link();
        QThreadPool::globalInstance()->waitForDone(); // the start-up look for notes and the reserve
        QVERIFY(QFileInfo(SpaceReserve::instance().path()).size() >= SpaceReserve::kMinBytes);

        fillDisk();
        QSignalSpy saved(fx.manager.get(), &EventManager::sessionPhotosSaved);
        fx.manager->saveSessionPhotosAsync(event, photos, "s-little");
        QVERIFY(saved.wait(TestWaits::kLongMs));
        fx.manager.reset();
        uploader.reset();
        QThreadPool::globalInstance()->waitForDone();
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/marquelan").removeRecursively();
        freeSpace();

        fx.manager = std::make_unique<EventManager>(fx.db.get());
        link();
        QTRY_COMPARE_WITH_TIMEOUT(rows("s-little"), 8, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys() & photoKeys("s-little", photos), photoKeys("s-little", photos),
                                  TestWaits::kLongMs);
    }

    // Uploads asked for on a disk full to the last byte (no record, no staged copy fits): they
    // are recorded on the reserve's room, so a stop before there is room again loses none.
    void uploadOnAFullDiskOutlivesAStop()
    {
        fx.manager->setS3Uploader(nullptr); // uploads asked for directly, as the session screens do
        const QStringList photos = writePhotos("u", 3);
        fillDisk();
        QSignalSpy counted(uploader.get(), &S3Uploader::pendingCountChanged);
        QSet<QString> expected;
        for (int i = 0; i < photos.size(); ++i) {
            uploader->uploadSessionPhoto(photos.at(i), "M", 7, "s-held", i + 1);
            expected.insert(S3ObjectKeys::sessionPhoto("M", 7, "s-held", i + 1, photos.at(i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(counted.size() >= photos.size(), TestWaits::kLongMs); // each upload has been handled
        // The booth stops while the disk is still full.
        uploader.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(keptKeys(), expected);
        freeSpace();
        link();
        uploader->retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(uploader->pendingCount(), int(photos.size()), TestWaits::kLongMs);
        QCOMPARE(keptKeys(), expected);
    }

    // Offline, photos keep coming while the disk fills: uploads whose journal record and staged
    // copy both fail are held and kept once there is room; files the disk had no room for (empty)
    // are never staged, so the count of waiting uploads comes down to the whole photos.
    void stagingOnAFullDiskLosesNoPhoto()
    {
        fx.manager->setS3Uploader(nullptr); // uploads asked for directly, as the session screens do
        const QString hwid = QStringLiteral("M");
        QSignalSpy counted(uploader.get(), &S3Uploader::pendingCountChanged);
        QVERIFY(SmallDisk::fill(filler()) >= 0);
        QVERIFY(QFile::resize(filler(), QFileInfo(filler()).size() - 1024 * 1024)); // 1 MiB left
        QStringList whole;
        int asked = 0;
        for (int i = 1; i <= 40; ++i) {
            const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(photosDir).arg(i);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray bytes(60 * 1024, char('A' + i % 26));
            const bool written = f.write(bytes) == bytes.size() && f.flush();
            f.close();
            if (written && QFileInfo(path).size() == bytes.size())
                whole << path;
            else
                QVERIFY(QFile::resize(path, 0)); // what a full disk leaves of a capture
            // The first ones are asked for as they are shot; the rest once the disk is full.
            if (i <= 5) {
                uploader->uploadSessionPhoto(path, hwid, 7, "s-stage", i);
                ++asked;
            }
        }
        QVERIFY(SmallDisk::fill(filler()) >= 0); // not a byte left, not even for a record
        for (int i = 6; i <= 40; ++i, ++asked)
            uploader->uploadSessionPhoto(QStringLiteral("%1/IMG_%2.jpg").arg(photosDir).arg(i), hwid, 7, "s-stage", i);
        QVERIFY(whole.size() > 3 && whole.size() < 40);
        QTRY_VERIFY_WITH_TIMEOUT(counted.size() >= asked, TestWaits::kLongMs); // each upload has been handled
        freeSpace();
        uploader->retryPendingSessions();

        QSet<QString> expected;
        for (const QString& path : whole)
            expected.insert(S3ObjectKeys::sessionPhoto(hwid, 7, "s-stage", QFileInfo(path).baseName().mid(4).toInt(), path));
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys(), expected, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader->pendingCount(), int(whole.size()), TestWaits::kLongMs);
        // No empty copy waits in the store.
        QDirIterator staged(AppPaths::instance()->pendingUploadsDir(), QDir::Files, QDirIterator::Subdirectories);
        while (staged.hasNext()) {
            const QString file = staged.next();
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        }
        qInfo("%d of 40 photos written whole, %d kept", int(whole.size()), int(keptKeys().size()));
    }
};

QTEST_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
