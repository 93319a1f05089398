// A free-mode guest session end to end: idle -> frame picker -> capture (the simulated Canon
// body, driven through the camera front) -> composition -> result -> back to idle with a new
// session; the session row and the collage are in the database and the HTTP interface reports
// the session. The GUI thread's longest gap is measured throughout.

#include "app/camerasimulation.h"
#include "app/diagnostics/mainthreadstalldetector.h"
#include "app/http/httpbridge.h"
#include "app/managerwiring.h"
#include "app/startup.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "session/sessionmanager.h"
#include "tests/common/testsandbox.h"
#include "tests/http/httpclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

// Longest gap between 20 ms ticks of a GUI-thread timer.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = qMax(m_longest, now - m_last - 20);
            m_last = now;
        });
        m_timer.start(20);
    }
    void reset() { m_last = m_clock.elapsed(); m_longest = 0; }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

class TestBoothSessionFlow : public QObject
{
    Q_OBJECT
private slots:
    void freeModeSession();

private:
    static QObject *top(QObject *booth)
    {
        return booth->property("stack").value<QObject *>()->property("currentItem").value<QObject *>();
    }
    static int depth(QObject *booth)
    {
        return booth->property("stack").value<QObject *>()->property("depth").toInt();
    }
};

void TestBoothSessionFlow::freeModeSession()
{
    TestSandbox sandbox;
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    QVERIFY(CameraSimulation::installFromEnvironment());
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("booth.db")));
    db.setSetting("payment_enabled", "false");
    db.setSetting("video_enabled", "false");

    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    QVERIFY(em->createEvent("E2E", "Hall", "2026-05-01T10:00:00"));
    QSqlQuery last(db.database());
    QVERIFY(last.exec("SELECT MAX(id) FROM events") && last.next());
    const int eventId = last.value(0).toInt();
    // A statement left open keeps this connection's snapshot, and its later writes then fail.
    last.finish();
    QVERIFY(eventId > 0);
    const QString folder = em->eventFramesFolder(eventId);
    QVERIFY(!folder.isEmpty());
    QDir().mkpath(folder);
    const QString frame = folder + "/two.png";
    {
        QImage img(1800, 1200, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(100, 100, 750, 1000), Qt::transparent);
        p.fillRect(QRect(950, 100, 750, 1000), Qt::transparent);
        p.end();
        QVERIFY(img.save(frame, "PNG"));
        LayoutAnalyzer analyzer;
        QVERIFY(analyzer.processLayout(frame, LayoutMetadata::sidecarPathFor(frame), "300dpi", {}));
    }

    QVERIFY(em->updateShootingMode(eventId, 1, 0));
    QVERIFY(em->updateCaptureTimings(eventId, 1, 1, 300));

    CameraController *camera = wiring.cameraController();
    camera->connectAsync();
    QTRY_VERIFY_WITH_TIMEOUT(camera->isConnected(), 10000);

    HttpBridge http;
    http.sessionManager = wiring.sessionManager();
    http.eventManager = em;
    QVERIFY(http.start(0));

    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    MainThreadStallDetector stalls;
    GapMeter gaps;

    QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
    QObject *pageStack = window->property("pageStack").value<QObject *>();
    QObject *booth = pageStack->property("currentItem").value<QObject *>();
    QVERIFY(booth);
    QCOMPARE(booth->objectName(), QStringLiteral("boothSession"));
    const QString firstSession = booth->property("sessionId").toString();
    QVERIFY2(firstSession.startsWith("session_"), qPrintable(firstSession));
    QCOMPARE(wiring.sessionManager()->getSessionInfo(firstSession).value("status").toString(), QStringLiteral("active"));
    gaps.reset();

    // Idle: a tap leads to the frame picker, which lists the event's frame.
    QObject *idle = top(booth);
    QVERIFY(idle);
    QVERIFY(QMetaObject::invokeMethod(idle, "tapped"));
    QTRY_COMPARE(top(booth)->objectName(), QStringLiteral("step_layout"));
    QObject *picker = top(booth);
    QTRY_COMPARE(picker->property("layouts").toList().size(), 1);
    QCOMPARE(picker->property("showBackButton").toBool(), false);
    QTRY_VERIFY(!booth->property("stack").value<QObject *>()->property("busy").toBool());
    QVariant chosen;
    QMetaObject::invokeMethod(picker, "choose", Q_RETURN_ARG(QVariant, chosen));
    QVERIFY(chosen.toBool());

    // Capture: the screen counts down and shoots both slots on the simulated body; Continue hands
    // the photos to the controller.
    QTRY_COMPARE(top(booth)->objectName(), QStringLiteral("captureScreen"));
    QCOMPARE(booth->property("_selectedLayoutSlots").toInt(), 2);
    QObject *capture = top(booth);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("capturedCount").toInt(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("_savingCount").toInt(), 0, 15000);
    QTRY_VERIFY(!booth->property("stack").value<QObject *>()->property("busy").toBool());
    QVERIFY(QMetaObject::invokeMethod(capture, "pressContinue"));

    // Composition: the real screen; both shots go into the slots and the guest finishes.
    QTRY_COMPARE(top(booth)->objectName(), QStringLiteral("photoCompositionScreen"));
    QObject *composition = top(booth);
    QCOMPARE(composition->property("sessionId").toString(), firstSession);
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 0));
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 1));
    QSignalSpy ready(em, &EventManager::collageReady);
    QTRY_VERIFY_WITH_TIMEOUT(!composition->property("cachedCollage").toString().isEmpty(), 30000);
    QVariant started;
    QMetaObject::invokeMethod(composition, "finish", Q_RETURN_ARG(QVariant, started));
    QVERIFY(started.toBool());

    // Result: placeholder until its screen exists; the collage is recorded for this session.
    QTRY_COMPARE(top(booth)->objectName(), QStringLiteral("step_result"));
    bool collageRow = false;
    for (const PhotoRecord &row : db.getPhotosForEvent(eventId))
        collageRow |= row.type == "collage" && row.sessionId == firstSession && QFileInfo::exists(row.filePath);
    QVERIFY(collageRow);

    // The HTTP interface reports the session the flow created.
    const RawReply reply = exchange(http.serverPort(), requestBytes("GET", "/api/sessions/" + firstSession.toUtf8()));
    QCOMPARE(reply.status(), 200);
    const QJsonObject info = QJsonDocument::fromJson(reply.body()).object();
    QCOMPARE(info.value("session_id").toString(), firstSession);
    QCOMPARE(info.value("event_id").toInt(), eventId);

    // The guest is done: a new identifier at once, back at the idle screen shortly after.
    QTRY_VERIFY(!booth->property("stack").value<QObject *>()->property("busy").toBool());
    QMetaObject::invokeMethod(booth, "handleResultFinished");
    const QString second = booth->property("sessionId").toString();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != firstSession);
    QTRY_COMPARE(depth(booth), 1);

    qInfo("Longest GUI-thread gap during the session: %lld ms", gaps.longest());
    wiring.releaseEngineLinks();
}

QTEST_MAIN(TestBoothSessionFlow)
#include "tst_boothsessionflow.moc"
