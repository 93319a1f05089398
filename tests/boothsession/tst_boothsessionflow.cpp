// A free-mode guest session end to end: idle -> frame picker -> capture (the simulated Canon
// body, driven through the camera front) -> composition -> result -> back to idle with a new
// session; the session row and the collage are in the database and the HTTP interface reports
// the session. The GUI thread's longest gap is measured throughout.

#include "app/camerasimulation.h"
#include "app/diagnostics/mainthreadstalldetector.h"
#include "app/http/httpbridge.h"
#include "app/managerwiring.h"
#include "app/startup.h"
#include "base/fontsetup.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "session/sessionmanager.h"
#include "tests/common/framefixture.h"
#include "tests/common/gapmeter.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "tests/http/httpclient.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

class TestBoothSessionFlow : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    void freeModeSession();
    void studioSessionPaidByVoucher();
    void filteredPictureBecomesTheSessionCollage();

private:
    // A new event with one two-slot frame (1800 x 1200) analysed into its sidecar; -1 on failure.
    static int eventWithFrame(DatabaseManager &db, EventManager *em, const char *name)
    {
        if (!em->createEvent(name, "Hall", "2026-05-01T10:00:00"))
            return -1;
        QSqlQuery last(db.database());
        if (!last.exec("SELECT MAX(id) FROM events") || !last.next())
            return -1;
        const int eventId = last.value(0).toInt();
        // A statement left open keeps this connection's snapshot, and its later writes then fail.
        last.finish();
        const QString folder = em->eventFramesFolder(eventId);
        if (eventId <= 0 || folder.isEmpty() || !QDir().mkpath(folder))
            return -1;
        if (!writeAnalysedFrame(folder + "/two.png", QSize(1800, 1200), {QRect(100, 100, 750, 1000), QRect(950, 100, 750, 1000)}))
            return -1;
        return eventId;
    }
    static QObject *childOfType(QObject *root, const char *type)
    {
        for (QObject *o : root->findChildren<QObject *>())
            if (QByteArray(o->metaObject()->className()).startsWith(type))
                return o;
        return nullptr;
    }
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
    const int eventId = eventWithFrame(db, em, "E2E");
    QVERIFY(eventId > 0);

    QVERIFY(em->updateShootingMode(eventId, 1, 0));
    QVERIFY(em->updateCaptureTimings(eventId, 1, 1, 300));

    CameraController *camera = wiring.cameraController();
    camera->connectAsync();
    QTRY_VERIFY_WITH_TIMEOUT(camera->isConnected(), TestWaits::kLongMs);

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
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_layout"), TestWaits::kLongMs);
    QObject *picker = top(booth);
    QTRY_COMPARE_WITH_TIMEOUT(picker->property("layouts").toList().size(), 1, TestWaits::kLongMs);
    QCOMPARE(picker->property("showBackButton").toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!booth->property("stack").value<QObject *>()->property("busy").toBool(),
                             TestWaits::kLongMs);
    QVariant chosen;
    QMetaObject::invokeMethod(picker, "choose", Q_RETURN_ARG(QVariant, chosen));
    QVERIFY(chosen.toBool());

    // Capture: the screen counts down and shoots both slots on the simulated body; Continue hands
    // the photos to the controller.
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("captureScreen"), TestWaits::kLongMs);
    QCOMPARE(booth->property("_selectedLayoutSlots").toInt(), 2);
    QObject *capture = top(booth);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("capturedCount").toInt(), 2, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!booth->property("stack").value<QObject *>()->property("busy").toBool(),
                             TestWaits::kLongMs);
    QVERIFY(QMetaObject::invokeMethod(capture, "pressContinue"));

    // Composition: the real screen; both shots go into the slots and the guest finishes.
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("photoCompositionScreen"), TestWaits::kLongMs);
    QObject *composition = top(booth);
    QCOMPARE(composition->property("sessionId").toString(), firstSession);
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 0));
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 1));
    QSignalSpy ready(em, &EventManager::collageReady);
    QTRY_VERIFY_WITH_TIMEOUT(!composition->property("cachedCollage").toString().isEmpty(), TestWaits::kLongMs);
    QVariant started;
    QMetaObject::invokeMethod(composition, "finish", Q_RETURN_ARG(QVariant, started));
    QVERIFY(started.toBool());

    // Result: the collage is recorded for this session.
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_result"), TestWaits::kLongMs);
    QString collage;
    for (const PhotoRecord &row : db.getPhotosForEvent(eventId)) {
        if (row.type == "collage" && row.sessionId == firstSession && QFileInfo::exists(row.filePath))
            collage = row.filePath;
    }
    QVERIFY(!collage.isEmpty());
    // The print sheet is shown decoded at screen size: a full-size texture would hold the GUI
    // thread while it uploads.
    QObject *shown = top(booth)->findChild<QObject *>("resultImage");
    QVERIFY(shown);
    QTRY_COMPARE_WITH_TIMEOUT(shown->property("status").toInt(), 1 /* Image.Ready */, TestWaits::kLongMs);
    const QSize sheet = QImageReader(collage).size();
    QVERIFY2(sheet.height() > 1440, "the sheet is smaller than the screen's cap");
    QVERIFY2(shown->property("implicitHeight").toReal() <= 1440
                 && shown->property("implicitWidth").toReal() <= 1440.0 * sheet.width() / sheet.height() + 1,
             qPrintable(QStringLiteral("shown at %1 x %2 from %3").arg(shown->property("implicitWidth").toReal())
                            .arg(shown->property("implicitHeight").toReal()).arg(shown->property("source").toString())));

    // The HTTP interface reports the session the flow created.
    const RawReply reply = exchange(http.serverPort(), requestBytes("GET", "/api/sessions/" + firstSession.toUtf8()));
    QCOMPARE(reply.status(), 200);
    const QJsonObject info = QJsonDocument::fromJson(reply.body()).object();
    QCOMPARE(info.value("session_id").toString(), firstSession);
    QCOMPARE(info.value("event_id").toInt(), eventId);

    // The guest is done: a new identifier at once, back at the idle screen shortly after.
    QTRY_VERIFY_WITH_TIMEOUT(!booth->property("stack").value<QObject *>()->property("busy").toBool(),
                             TestWaits::kLongMs);
    QMetaObject::invokeMethod(booth, "handleResultFinished");
    const QString second = booth->property("sessionId").toString();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != firstSession);
    QTRY_COMPARE_WITH_TIMEOUT(depth(booth), 1, TestWaits::kLongMs);

    qInfo("Longest GUI-thread gap during the session: %lld ms", gaps.longest());
    wiring.releaseEngineLinks();
}

// Studio mode: the guest picks a size, a frame and a print count, pays the whole price with a cash
// voucher, shoots every slot and reaches the result screen. The voucher is used once, for this
// session, with one revenue record.
void TestBoothSessionFlow::studioSessionPaidByVoucher()
{
    TestSandbox sandbox;
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    QVERIFY(CameraSimulation::installFromEnvironment());
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("booth.db")));
    db.setSetting("payment_enabled", "true");
    db.setSetting("voucher_enabled", "true");
    db.setSetting("cash_payment_enabled", "false");
    db.setSetting("bank_transfer_enabled", "false");
    db.setSetting("video_enabled", "false");
    db.setSetting("print_options_nocut", R"([{"qty":1,"price":50000},{"qty":2,"price":80000},{"qty":3,"price":100000}])");
    const QString thanks = sandbox.filePath("thanks.png");
    QImage(400, 300, QImage::Format_RGB32).save(thanks);
    db.setSetting("capture_popup_image", thanks);

    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    const int eventId = eventWithFrame(db, em, "Studio");
    QVERIFY(eventId > 0);
    QVERIFY(em->updateShootingMode(eventId, 1, 0));
    QVERIFY(em->updateCaptureTimings(eventId, 1, 1, 300));
    // A single-use cash voucher of the full price, as a staff batch stores it.
    QVERIFY(db.insertVoucher("PAID50", "cash", 50000, 1, QString(), QString(), QString(), false, 0));
    QVERIFY(em->validateVoucher("PAID50", 50000).value("valid").toBool());

    CameraController *camera = wiring.cameraController();
    camera->connectAsync();
    QTRY_VERIFY_WITH_TIMEOUT(camera->isConnected(), TestWaits::kLongMs);

    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
    QObject *booth = window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
    QVERIFY(booth);
    const QString sessionId = booth->property("sessionId").toString();
    QVERIFY(!sessionId.isEmpty());
    auto settled = [booth] { return !booth->property("stack").value<QObject *>()->property("busy").toBool(); };

    // Idle -> print size -> frame -> print count.
    QVERIFY(QMetaObject::invokeMethod(top(booth), "tapped"));
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_frameType"), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    QVERIFY(QMetaObject::invokeMethod(top(booth), "frameTypeChosen", Q_ARG(QString, "10x15")));
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_layout"), TestWaits::kLongMs);
    QObject *picker = top(booth);
    QTRY_COMPARE_WITH_TIMEOUT(picker->property("layouts").toList().size(), 1, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    QVariant chosen;
    QMetaObject::invokeMethod(picker, "choose", Q_RETURN_ARG(QVariant, chosen));
    QVERIFY(chosen.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_quantity"), TestWaits::kLongMs);
    QObject *quantity = top(booth);
    QCOMPARE(quantity->property("selectedQty").toInt(), 1);
    QCOMPARE(quantity->property("selectedPrice").toInt(), 50000);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    QVERIFY(QMetaObject::invokeMethod(quantity, "continueClicked", Q_ARG(int, 1), Q_ARG(int, 50000), Q_ARG(bool, false)));

    // Payment: the guest types the voucher, which covers the price.
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_payment"), TestWaits::kLongMs);
    QObject *hub = top(booth);
    QCOMPARE(hub->property("totalPrice").toInt(), 50000);
    QObject *panel = childOfType(hub, "VoucherPanel");
    QVERIFY(panel);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    for (const QChar c : QStringLiteral("PAID50"))
        QMetaObject::invokeMethod(panel, "press", Q_ARG(QVariant, QString(c)));
    QCOMPARE(panel->property("resultType").toString(), QStringLiteral("cash"));
    QMetaObject::invokeMethod(panel, "apply");

    // Capture: the paid guest cannot go back into payment; every slot must be shot before Continue.
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("captureScreen"), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    QObject *capture = top(booth);
    QCOMPARE(capture->property("_paymentEnabled").toBool(), true);
    QCOMPARE(booth->property("stack").value<QObject *>()->property("depth").toInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("capturedCount").toInt(), 2, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(capture->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    // The last shot brings up the operator's picture until the guest closes it.
    QObject *picture = capture->findChild<QObject *>("captureCompleteImage");
    QVERIFY(picture && picture->property("visible").toBool());
    QCOMPARE(picture->property("source").toUrl(), QUrl::fromLocalFile(thanks));
    QVERIFY(QMetaObject::invokeMethod(capture->findChild<QObject *>("captureCompletePicture"), "closed"));
    QVERIFY(!picture->property("visible").toBool());
    QVariant pressed;
    QMetaObject::invokeMethod(capture, "pressContinue", Q_RETURN_ARG(QVariant, pressed));
    QVERIFY(pressed.toBool());

    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("photoCompositionScreen"), TestWaits::kLongMs);
    QObject *composition = top(booth);
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 0));
    QMetaObject::invokeMethod(composition, "tapShot", Q_ARG(QVariant, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!composition->property("cachedCollage").toString().isEmpty(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), TestWaits::kLongMs);
    QVariant started;
    QMetaObject::invokeMethod(composition, "finish", Q_RETURN_ARG(QVariant, started));
    QVERIFY(started.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_result"), TestWaits::kLongMs);
    QCOMPARE(top(booth)->property("prePaymentDone").toBool(), true);

    // One redemption, for this session, and one revenue record of the voucher.
    QSqlQuery q(db.database());
    QVERIFY(q.exec("SELECT used, session_id FROM vouchers WHERE code = 'PAID50'") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), sessionId);
    q.finish();
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MAX(payment_method) FROM revenue_records WHERE session_id = '%1'").arg(sessionId)) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("voucher"));
    q.finish();
    QVERIFY(!em->validateVoucher("PAID50", 50000).value("valid").toBool());
    wiring.releaseEngineLinks();
}

// With filters on, the guest leaves the filter screen with a filtered picture: the session's
// collage row in the database then names that picture, so the gallery shows what was printed.
void TestBoothSessionFlow::filteredPictureBecomesTheSessionCollage()
{
    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("booth.db")));
    db.setSetting("payment_enabled", "false");
    db.setSetting("video_enabled", "false");
    db.setSetting("filter_enabled", "true");

    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    const int eventId = eventWithFrame(db, em, "Filter");
    QVERIFY(eventId > 0);
    QVERIFY(em->updateEventLayout(eventId, QUrl::fromLocalFile(em->eventFramesFolder(eventId) + "/two.png").toString()));

    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
    QObject *booth = window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
    QVERIFY(booth);
    const QString sessionId = booth->property("sessionId").toString();
    QVERIFY(!sessionId.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!booth->property("stack").value<QObject *>()->property("busy").toBool(),
                             TestWaits::kLongMs);

    // The composition's sheet, recorded for the session as the composition screen does.
    QStringList photos;
    for (int i = 0; i < 2; ++i) {
        const QString shot = sandbox.filePath(QStringLiteral("shot%1.jpg").arg(i));
        QImage image(600, 800, QImage::Format_RGB32);
        image.fill(i ? Qt::darkGreen : Qt::darkRed);
        QVERIFY(image.save(shot));
        photos << shot;
    }
    const QString sheet = sandbox.filePath("sheet.jpg");
    QImage(1200, 1800, QImage::Format_RGB32).save(sheet);
    QVERIFY(em->recordCollage(eventId, QUrl::fromLocalFile(sheet).toString(), sessionId));

    QMetaObject::invokeMethod(booth, "handleSessionCompletion", Q_ARG(QVariant, photos),
                              Q_ARG(QVariant, QUrl::fromLocalFile(sheet).toString()), Q_ARG(QVariant, QVariantList()));
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("filterScreen"), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!booth->property("stack").value<QObject *>()->property("busy").toBool(),
                             TestWaits::kLongMs);

    const QString filtered = sandbox.filePath("filtered sheet.jpg");
    QImage(1200, 1800, QImage::Format_RGB32).save(filtered);
    QVERIFY(QMetaObject::invokeMethod(top(booth), "filterComplete", Q_ARG(QString, QUrl::fromLocalFile(filtered).toString()),
                                      Q_ARG(QString, QString())));
    QTRY_COMPARE_WITH_TIMEOUT(top(booth)->objectName(), QStringLiteral("step_result"), TestWaits::kLongMs);

    QStringList collages;
    for (const PhotoRecord &row : db.getPhotosForEvent(eventId)) {
        if (row.type == "collage" && row.sessionId == sessionId)
            collages << row.filePath;
    }
    QCOMPARE(collages, QStringList{filtered});
    wiring.releaseEngineLinks();
}

QTEST_MAIN(TestBoothSessionFlow)
#include "tst_boothsessionflow.moc"
