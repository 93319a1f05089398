/*
 * Checks how ManagerWiring builds the program's managers on one DatabaseManager: the order they
 * are created and destroyed in, what is exposed to a QML engine, how stored settings open serial
 * devices, the HTTP stream, deferred start and CameraConnectGuard. Every test gets a fresh
 * database in init and drops it in cleanup. The wiring is a local inside the test, so it is gone
 * before the database it borrows. Most results are read from logged lines through MessageCapture
 * and linesAfter; the guard tests pair a worker thread with the GUI thread.
 */
#include "app/cameraconnectguard.h"
#include "app/managerwiring.h"
#include "app/providers/liveviewimageprovider.h"
#include "base/apppaths.h"
#include "base/fontsetup.h"
#include "camera/cameracontroller.h"
#include "cloud/cmsclient.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "peripherals/billacceptor.h"
#include "peripherals/shutterbutton.h"
#include "tests/db/dbtesthelpers.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "tests/peripherals/ptypair.h"

#include <QGuiApplication>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QImage>
#include <QNetworkInformation>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

class TestManagerWiring : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    // The sandbox must exist before any database file is made in it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        // A numbered file per test (wiring0.db, wiring1.db, ...), so no test sees settings or rows
        // left by another.
        m_db = std::make_unique<DatabaseManager>();
        QVERIFY(m_db->initialize(m_dir.filePath(QStringLiteral("wiring%1.db").arg(m_round++))));
    }
    // Runs after the test's local wiring has been destroyed, so nothing still points at this
    // database.
    void cleanup() { m_db.reset(); }

    // Letters, zero, a negative number, a value past int range and an empty string all fall back
    // to 9600; only a valid positive number is kept.
    void parseBaud_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("baud");
        QTest::newRow("letters") << "abc" << 9600;
        QTest::newRow("zero") << "0" << 9600;
        QTest::newRow("negative") << "-5" << 9600;
        QTest::newRow("too large") << "99999999999" << 9600;
        QTest::newRow("empty") << "" << 9600;
        QTest::newRow("115200") << "115200" << 115200;
        QTest::newRow("19200") << "19200" << 19200;
    }
    void parseBaud()
    {
        QFETCH(QString, text);
        QFETCH(int, baud);
        QCOMPARE(ManagerWiring::parseBaud(text), baud);
    }

    void creationAndShutdownOrder()
    {
        MessageCapture log;
        // QPointer turns null when the CmsClient is destroyed, which is how the test sees it does
        // not outlive the wiring's scope.
        QPointer<CmsClient> cms;
        {
            ManagerWiring wiring(m_db.get());
            wiring.createAndWire();
            cms = wiring.cmsClient();
        }
        // Nothing that holds the database's address outlives the wiring: CmsClient's outbox timer
        // read a destroyed DatabaseManager when a second wiring ran in the same process.
        QVERIFY(cms.isNull());
        const QStringList created = linesAfter(log, "[Wiring] created ");
        QCOMPARE(created, QStringList({"CmsClient", "UserAuthManager", "SessionManager", "EventManager",
                                       "CameraController", "S3Uploader", "VideoCreator", "PrinterManager",
                                       "PrinterConfig", "FilterManager", "StickerManager", "BillAcceptor",
                                       "ShutterButton"}));
        const QStringList destroyed = linesAfter(log, "Shutdown: destroying ");
        // The reverse of creation, with HttpBridge, which is absent from the created list, going
        // first.
        QCOMPARE(destroyed, QStringList({"HttpBridge", "ShutterButton", "BillAcceptor", "StickerManager",
                                         "FilterManager", "PrinterConfig", "PrinterManager", "VideoCreator",
                                         "S3Uploader", "CameraController", "EventManager",
                                         "SessionManager", "UserAuthManager", "CmsClient"}));
        // With no stored ports, neither device attempts a connection or logs anything.
        QVERIFY(!log.contains("BillAcceptor: ")); // no stored port: no attempt, no line
        QVERIFY(!log.contains("ShutterButton: "));
    }

    // A stop signal in the first milliseconds of a guest session's save, while its worker waits for
    // the database: shutdown lets the save finish, its rows and its upload records, before the
    // managers go (the uploader among them), so the photos are sent after the next start.
    void shutdownLetsAStartedSaveFinish()
    {
        const QString dbPath = m_db->database().databaseName();
        EventRecord event;
        event.name = QStringLiteral("Stop");
        const int eventId = m_db->createEvent(event);
        QVERIFY(eventId > 0);
        QStringList photos;
        // Eight small files; mkpath on a folder that already exists still succeeds.
        for (int i = 0; i < 8; ++i) {
            photos << m_dir.filePath(QStringLiteral("stop/IMG_%1.jpg").arg(i));
            QDir().mkpath(QFileInfo(photos.last()).absolutePath());
            QFile f(photos.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("photo");
        }
        // Emptied first, so the count below holds only this save's records.
        const QString journal = AppPaths::instance()->dataRoot() + QStringLiteral("/upload_journal");
        QDir(journal).removeRecursively();
        // Set once the other connection holds its write lock. The writer also sets it if opening
        // or locking fails, so the wait below cannot hang.
        std::atomic<bool> locked{false};
        // Another writer holds the database for a moment, as a busy booth's can.
        std::thread writer([&] {
            {
                // The connection is named "holder" so it cannot collide with the manager's
                // connection. The inner scope destroys this handle before removeDatabase is
                // called.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                other.setDatabaseName(dbPath);
                // BEGIN IMMEDIATE takes SQLite's write lock and keeps it for 600 ms.
                if (other.open() && QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                    locked = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(600));
                    QSqlQuery(other).exec(QStringLiteral("COMMIT"));
                }
                locked = true;
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        // The save must start while the database is busy, so the test waits until the lock is
        // held.
        QTRY_VERIFY_WITH_TIMEOUT(locked.load(), TestWaits::kLongMs);
        {
            ManagerWiring wiring(m_db.get());
            wiring.createAndWire();
            // Started and then left at once when the wiring's scope closes, so shutdown meets a
            // save in progress.
            wiring.eventManager()->saveSessionPhotosAsync(eventId, photos, QStringLiteral("session_stop"));
        } // the event loop ended: the managers go
        QSqlQuery rows(m_db->database());
        QVERIFY(rows.exec(QStringLiteral("SELECT COUNT(*) FROM photos WHERE session_id = 'session_stop'")) && rows.next());
        QCOMPARE(rows.value(0).toInt(), 8);
        int records = 0;
        QDirIterator it(journal, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++records;
        }
        // 8 photos plus 1 manifest gives 9 JSON files.
        QCOMPARE(records, 9); // the eight photos and the session's manifest
        writer.join();
    }

    void contextProperties()
    {
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        QQmlApplicationEngine engine;
        wiring.setupEngine(&engine);
        const QStringList names = {"eventManager", "cameraController", "s3Uploader", "videoCreator", "printerManager",
                                   "printerConfig", "sessionManager", "userAuth", "filterManager", "stickerManager",
                                   "billAcceptor", "shutterButton", "machineInfo", "cmsClient"};
        // Each name must hold a non-null object, not just be defined.
        for (const QString &name : names)
            QVERIFY2(engine.rootContext()->contextProperty(name).value<QObject *>(), qPrintable(name));
        QVERIFY(engine.imageProvider("live") && engine.imageProvider("qrgen") && engine.imageProvider("holepunch"));
        QObject *machine = engine.rootContext()->contextProperty("machineInfo").value<QObject *>();
        QCOMPARE(machine->property("hwid").toString(), m_db->getMachineHwid());
        QVERIFY(!machine->property("hwid").toString().isEmpty());
        // Called while both the engine and the wiring are alive.
        wiring.releaseEngineLinks();
    }

    // Without a stored token start-up pushes nothing; the first token saved from the settings
    // pushes the print counts once, an empty entry (keeping the token) does not push again.
    void savedTokenPushesPrintCounts()
    {
        // One event with 3 prints and one with none. The push reports "1 sự kiện", so only events
        // with prints are counted.
        EventRecord printed;
        printed.name = QStringLiteral("Cưới");
        const int id = m_db->createEvent(printed);
        QVERIFY(id > 0);
        QVERIFY(m_db->incrementPrintCount(id, 3, true));
        EventRecord idle;
        idle.name = QStringLiteral("Chưa in");
        QVERIFY(m_db->createEvent(idle) > 0);

        MessageCapture log;
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        // Gives start-up's queued work time to run before asserting that nothing was pushed.
        QTest::qWait(50);
        QVERIFY(linesAfter(log, "Đã đẩy số ảnh in của").isEmpty());

        QVERIFY(wiring.cmsClient()->saveAccessToken(QStringLiteral("tok-1234")));
        QTRY_COMPARE_WITH_TIMEOUT(linesAfter(log, "Đã đẩy số ảnh in của"), QStringList({"1 sự kiện lên CMS"}),
                                  TestWaits::kLongMs);
        // An empty entry keeps the stored token and does not trigger another push, so the count
        // stays at 1.
        QVERIFY(wiring.cmsClient()->saveAccessToken(QString()));
        QTest::qWait(50);
        QCOMPARE(linesAfter(log, "Đã đẩy số ảnh in của").size(), 1);
    }

    // The dashboard client outlives the wiring (and the database it was given): once the wiring
    // is gone its timers are stopped, so its outbox retry never reads a destroyed database.
    void serialDevicesFromSettings_data()
    {
        // Only the exact text "true" enables the shutter button; "TRUE" and "1" leave it closed.
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<bool>("shutterOpen");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("TRUE") << "TRUE" << false;
        QTest::newRow("1") << "1" << false;
    }
    void serialDevicesFromSettings()
    {
        QFETCH(QString, enabled);
        QFETCH(bool, shutterOpen);
        // Pseudo-terminal pairs give each device a real port path. The test is skipped where socat
        // cannot start them.
        QTemporaryDir ptyDir;
        PtyPair bill(ptyDir.path() + "/bill");
        QDir().mkpath(ptyDir.path() + "/bill");
        QDir().mkpath(ptyDir.path() + "/shutter");
        PtyPair shutter(ptyDir.path() + "/shutter");
        if (!bill.start() || !shutter.start())
            QSKIP("socat is not available");
        m_db->setSetting("bill_acceptor_port", bill.deviceLink);
        m_db->setSetting("shutter_button_enabled", enabled);
        m_db->setSetting("shutter_button_port", shutter.deviceLink);
        // An unparsable baud falls back to 9600, as in parseBaud.
        m_db->setSetting("shutter_button_baud", "abc");
        MessageCapture log;
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        // The bill acceptor connects whenever a port is stored; it has no enabled setting of its
        // own.
        QVERIFY(wiring.billAcceptor()->isConnected());
        QCOMPARE(log.count("BillAcceptor: auto-connected on"), 1);
        QCOMPARE(wiring.shutterButton()->isConnected(), shutterOpen);
        QCOMPARE(log.count("ShutterButton: auto-connected on"), shutterOpen ? 1 : 0);
        QCOMPARE(wiring.shutterButton()->getBaudRate(), 9600);
    }

    void failedSerialPortWarnsOnce()
    {
        // A port path that does not exist must give exactly one warning-level line.
        m_db->setSetting("bill_acceptor_port", m_dir.filePath("no-such-port"));
        m_db->setSetting("shutter_button_enabled", "true");
        // Enabled but with an empty port: the shutter button makes no attempt and logs in neither
        // format.
        m_db->setSetting("shutter_button_port", QString());
        MessageCapture log;
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        QCOMPARE(log.count("W BillAcceptor: failed to auto-connect on"), 1);
        QVERIFY(!log.contains("ShutterButton: ") && !log.contains("[ShutterButton]"));
    }

    void takenPortStillStarts()
    {
        QTcpServer squatter;
        // The result of listen is not checked, because either this server or another process holds
        // the port, and both leave it taken.
        squatter.listen(QHostAddress::LocalHost, ManagerWiring::kHttpPort); // taken by us or by someone else
        MessageCapture log;
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        // Start-up carries on without the bridge; the other managers are still created.
        QVERIFY(!wiring.httpListening());
        QCOMPARE(log.count("W HttpBridge: không thể khởi động — Python SDK sẽ không hoạt động"), 1);
        QVERIFY(wiring.eventManager() && wiring.shutterButton());
    }

    void cameraEventsReachTheStream()
    {
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        QVERIFY2(wiring.httpListening(), "port 5514 is taken outside the tests' resource lock");
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, ManagerWiring::kHttpPort);
        QVERIFY(client.waitForConnected(TestWaits::kLongMs));
        client.write("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        // Waits for the end of the response headers before any signal is emitted, so no event is
        // sent before the stream is open. Each poll appends what has arrived.
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("\r\n\r\n"), TestWaits::kLongMs);
        emit wiring.cameraController()->imageCaptured(QStringLiteral("/tmp/a.jpg"));
        emit wiring.cameraController()->error(QStringLiteral("hỏng"));
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("cameraError"), TestWaits::kLongMs);
        QVERIFY(received.contains(R"("type":"imageCaptured")"));
        QVERIFY(received.contains(R"({"path":"/tmp/a.jpg"})"));
        emit wiring.cameraController()->isLiveViewActiveChanged();
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("liveViewStopped"), TestWaits::kLongMs);
        // The front and the camera's event bridge both report one stop: the stream says it once.
        emit wiring.cameraController()->isLiveViewActiveChanged();
        // Emitted after the second stop. Once it has arrived on the same stream, any second
        // liveViewStopped would already be there, so a count of 1 is conclusive.
        emit wiring.cameraController()->error(QStringLiteral("marker"));
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("marker"), TestWaits::kLongMs);
        QCOMPARE(received.count("liveViewStopped"), 1);
    }

    void deferredStartRunsOnce()
    {
        MessageCapture log;
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        QQmlApplicationEngine engine;
        wiring.setupEngine(&engine);
        // The network reports' backend is loaded only after the first screen, once.
        QVERIFY(!QNetworkInformation::instance());
        // Called twice to show that a second call does nothing: one log line.
        wiring.startDeferredServices();
        wiring.startDeferredServices();
        QVERIFY(wiring.deferredStarted());
        QCOMPARE(log.count("[Wiring] deferred start"), 1);
        // Either the network backend loaded or its absence was logged once; both are accepted.
        QVERIFY(QNetworkInformation::instance() || log.count("QNetworkInformation backend unavailable") == 1);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Dual-SDK initialization failed on main thread")
                                     || log.contains("Connecting to camera via Dual-SDK (background thread)..."),
                                 TestWaits::kLongMs);
        wiring.releaseEngineLinks();
    }

    void releaseStopsPublishingIntoProviders()
    {
        ManagerWiring wiring(m_db.get());
        wiring.createAndWire();
        auto engine = std::make_unique<QQmlApplicationEngine>();
        wiring.setupEngine(engine.get());
        auto *live = static_cast<LiveViewImageProvider *>(engine->imageProvider("live"));
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::red);
        // A frame set on the provider is published to the camera as JPEG. After release, that JPEG
        // is empty and nothing repopulates it.
        live->setImage(frame);
        QVERIFY(!wiring.cameraController()->currentFrameJpeg().isEmpty());
        wiring.releaseEngineLinks();
        QVERIFY(wiring.cameraController()->currentFrameJpeg().isEmpty());
        // Destroyed after release, so the camera holds no pointer to a deleted provider.
        engine.reset(); // the provider goes; nothing points at it any more
        QVERIFY(wiring.cameraController()->currentFrameJpeg().isEmpty());
    }

    // close() waits for a run already inside the camera call. Afterwards run() returns false and
    // does not call its function.
    void guardWaitsForCallAndBlocksLaterOnes()
    {
        CameraController camera;
        auto guard = std::make_shared<CameraConnectGuard>(&camera);
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            guard->run([&](CameraController *) {
                inside = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                finished = true;
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(inside.load(), TestWaits::kLongMs);
        guard->close();
        QVERIFY2(finished.load(), "close() returned while the camera call was still running");
        worker.join();
        bool ran = false;
        QVERIFY(!guard->run([&](CameraController *) { ran = true; }));
        QVERIFY(!ran);
    }

    // A hung camera call does not hang the exit: close gives up after its limit, and no later
    // call reaches the camera.
    void guardGivesUpOnAHungCall()
    {
        CameraController camera;
        auto guard = std::make_shared<CameraConnectGuard>(&camera);
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::thread worker([&] {
            guard->run([&](CameraController *) {
                inside = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(inside.load(), TestWaits::kLongMs);
        // With a 200 ms limit close() gives up and returns false, yet the guard still counts as
        // closed.
        QVERIFY(!guard->close(std::chrono::milliseconds(200)));
        QVERIFY(guard->isClosed());
        // Lets the hung call end; without it join would block forever.
        release = true;
        worker.join();
        bool ran = false;
        QVERIFY(!guard->run([&](CameraController *) { ran = true; }));
        QVERIFY(!ran);
    }

    // The worker blocks on a call queued to the GUI thread while close() is waiting on that same
    // thread, so close() must keep serving such calls.
    void guardServesGuiHopsWhileClosing()
    {
        CameraController camera;
        auto guard = std::make_shared<CameraConnectGuard>(&camera);
        std::atomic<bool> inside{false};
        bool hopped = false;
        std::thread worker([&] {
            guard->run([&](CameraController *c) {
                inside = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A call that must run on the GUI thread, as webcam objects do.
                QMetaObject::invokeMethod(c, [&] { hopped = true; }, Qt::BlockingQueuedConnection);
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(inside.load(), TestWaits::kLongMs);
        guard->close(); // must not deadlock with the blocking hop
        worker.join();
        QVERIFY(hopped);
    }

private:
    // Returns the text after prefix in each captured line, with double quotes removed and trimmed;
    // a line ending in the prefix followed by "CmsClient" gives CmsClient.
    static QStringList linesAfter(const MessageCapture &log, const QString &prefix)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            const int at = line.indexOf(prefix);
            if (at >= 0)
                out << line.mid(at + prefix.size()).remove(QLatin1Char('"')).trimmed();
        }
        return out;
    }

    TestSandbox m_dir;
    std::unique_ptr<DatabaseManager> m_db;
    // Numbers the database files made in init.
    int m_round = 0;
};

QTEST_MAIN(TestManagerWiring)
#include "tst_managerwiring.moc"
