// The capture screen inside the running kiosk (main window, session controller, camera front) against
// the simulated Canon body: a three-shot round, failed shots and a camera unplugged mid-countdown.

#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "tests/common/framefixture.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QFileInfo>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

constexpr EdsError FocusFailed = 0x8D01;

struct Kiosk {
    TestSandbox sandbox;
    std::shared_ptr<EdsSimulator> sim = std::make_shared<EdsSimulator>();
    int body = sim->addCamera();
    DatabaseManager db;
    std::unique_ptr<ManagerWiring> wiring;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QObject *window = nullptr;
    QObject *booth = nullptr;
    int eventId = -1;

    bool start(int firstCountdown, int nextCountdown, int pauseMs, const QMap<QString, QString> &settings = {})
    {
        setEdsApi(sim);
        if (!db.initialize(sandbox.filePath("booth.db")))
            return false;
        db.setSetting("payment_enabled", "false");
        for (auto it = settings.begin(); it != settings.end(); ++it)
            db.setSetting(it.key(), it.value());
        wiring = std::make_unique<ManagerWiring>(&db);
        wiring->createAndWire();
        EventManager *em = wiring->eventManager();
        if (!em->createEvent("Capture", "Hall", "2026-05-01T10:00:00"))
            return false;
        QSqlQuery last(db.database());
        if (!last.exec("SELECT MAX(id) FROM events") || !last.next())
            return false;
        eventId = last.value(0).toInt();
        em->updateShootingMode(eventId, 1, 3);
        em->updateCaptureTimings(eventId, firstCountdown, nextCountdown, pauseMs);
        engine = std::make_unique<QQmlApplicationEngine>();
        wiring->setupEngine(engine.get());
        engine->load(QUrl("qrc:/main.qml"));
        if (engine->rootObjects().isEmpty())
            return false;
        window = engine->rootObjects().first();
        // An event is launched only with a frame in its library.
        const QString frames = em->eventFramesFolder(eventId);
        if (frames.isEmpty() || !QDir().mkpath(frames)
            || !writeAnalysedFrame(frames + "/trio.png", QSize(1200, 1800),
                                   {QRect(100, 100, 1000, 500), QRect(100, 650, 1000, 500), QRect(100, 1200, 1000, 500)}))
            return false;
        // As at the kiosk's start: the window is there before the camera connects.
        camera()->connectAsync();
        if (!QTest::qWaitFor([this] { return camera()->isConnected(); }, TestWaits::kLongMs))
            return false;
        QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
        booth = window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
        return booth && booth->objectName() == QLatin1String("boothSession");
    }
    ~Kiosk()
    {
        if (wiring)
            wiring->releaseEngineLinks();
        engine.reset();
        wiring.reset();
        setEdsApi(nullptr);
    }
    CameraController *camera() const { return wiring->cameraController(); }
    QObject *top() const
    {
        return booth->property("stack").value<QObject *>()->property("currentItem").value<QObject *>();
    }
    // The controller pushes the capture screen as it does after a frame choice.
    QObject *openCapture()
    {
        const QVariantMap details = wiring->eventManager()->getEventDetails(eventId);
        QVariantMap props{{"eventId", eventId}, {"eventData", details}, {"totalPhotos", 2},
                          {"sessionPath", details.value("rawPath")}, {"sessionId", booth->property("sessionId")},
                          {"_paymentEnabled", false}};
        QMetaObject::invokeMethod(booth, "_push", Q_ARG(QVariant, QStringLiteral("capture")), Q_ARG(QVariant, props));
        QObject *screen = top();
        return screen && screen->objectName() == QLatin1String("captureScreen") ? screen : nullptr;
    }
    // Gives the event a two-slot frame (1200 x 1800) as its chosen frame.
    bool chooseTwoSlotFrame()
    {
        EventManager *em = wiring->eventManager();
        const QString folder = em->eventFramesFolder(eventId);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        const QString frame = folder + "/duo.png";
        return writeAnalysedFrame(frame, QSize(1200, 1800), {QRect(100, 100, 1000, 700), QRect(100, 900, 1000, 700)})
               && em->updateEventLayout(eventId, frame)
               && em->getEventDetails(eventId).value("layoutSlotCount").toInt() == 2;
    }
    QObject *disconnectBanner() const
    {
        for (QObject *o : window->findChildren<QObject *>())
            if (QByteArray(o->metaObject()->className()).startsWith("CameraDisconnectBanner"))
                return o;
        return nullptr;
    }
};

QString toastText(QObject *screen)
{
    QObject *box = screen->findChild<QObject *>("captureToastBox");
    QObject *text = screen->findChild<QObject *>("captureToastText");
    return box && box->property("visible").toBool() && text ? text->property("text").toString() : QString();
}

// A list handed over by a QML signal: a script array arrives wrapped.
QStringList stringList(QVariant v)
{
    if (v.metaType() == QMetaType::fromType<QVariant>())
        v = v.value<QVariant>();
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    return v.toStringList();
}

// Waits for the round's `count` shots and their files, presses Continue and hands back the photos
// and the upload list the screen handed over.
void finishRound(QObject *screen, int count, QStringList *photos, QStringList *uploads)
{
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), count, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QSignalSpy finished(screen, SIGNAL(manualCaptureFinished(QVariant,QVariant)));
    QVERIFY(QMetaObject::invokeMethod(screen, "pressContinue"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kLongMs);
    *photos = stringList(finished.first().at(0));
    *uploads = stringList(finished.first().at(1));
}

// Arms the next failure as soon as the screen has counted one, and records every notice shown.
class FailureWatch : public QObject
{
    Q_OBJECT
public:
    EdsSimulator *sim = nullptr;
    int body = 0;
    QObject *screen = nullptr;
    QObject *toast = nullptr;
    QStringList texts;
public slots:
    void failCountChanged()
    {
        const int n = screen->property("_consecutiveFailCount").toInt();
        if (n >= 1 && n < 3)
            sim->setCaptureError(body, FocusFailed);
    }
    void toastChanged() { texts << toast->property("text").toString(); }
};

} // namespace

class TestCaptureScreen : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    // A script error in a screen's handler leaves the rest of it undone: every test fails on one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("(Reference|Type)Error"))); }
    void threeCountdownShotsHandOverThreeFiles();
    void failedShotsShowTheTextAndTheGuestRetries();
    void unplugMidCountdownShowsBannerAndResumes();
    void manualShutterAndReleaseOnTheCamera();
    void frameModeStartsAFreshRoundAndKeepsEarlierPhotos();
    void photoStillDownloadingWhenTheFrameChangesIsUploaded_data();
    void photoStillDownloadingWhenTheFrameChangesIsUploaded();
};

void TestCaptureScreen::threeCountdownShotsHandOverThreeFiles()
{
    Kiosk k;
    QVERIFY(k.start(1, 1, 300));
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    // The event asks for three photos in manual mode; the passed frame count gives way.
    QCOMPARE(screen->property("totalPhotos").toInt(), 3);
    QSignalSpy finished(screen, SIGNAL(manualCaptureFinished(QVariant,QVariant)));
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 3, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QObject *>("continueButton")->property("visible").toBool(),
                             TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QObject *model = screen->property("sessionPhotos").value<QObject *>();
    QVERIFY(model);
    auto slotUrl = [model](int i) {
        QJSValue row;
        QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, i));
        return row.property("realPath").toString();
    };
    const QString firstSecond = slotUrl(1);

    // The guest retakes the second photo: the slot is shot again, the old file is kept for upload.
    QMetaObject::invokeMethod(screen, "retakePhoto", Q_ARG(QVariant, 1));
    QCOMPARE(screen->property("capturedCount").toInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 3, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->property("isRetaking").toBool(), TestWaits::kLongMs);
    QVERIFY(slotUrl(1) != firstSecond);
    QVERIFY(!screen->property("isCountingDown").toBool());

    QVERIFY(QMetaObject::invokeMethod(screen, "pressContinue"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kLongMs);

    const QStringList photos = stringList(finished.first().at(0));
    const QStringList uploads = stringList(finished.first().at(1));
    QCOMPARE(photos.size(), 3);
    QCOMPARE(uploads, photos + QStringList{firstSecond});
    QCOMPARE(k.sim->capturesTaken(), 4);
    const QString raw = k.wiring->eventManager()->getEventDetails(k.eventId).value("rawPath").toString();
    QSet<QString> seen;
    for (const QString &url : uploads) {
        const QString path = QUrl(url).toLocalFile();
        QVERIFY2(QFileInfo(path).size() > 0, qPrintable(url));
        QVERIFY2(QFileInfo(path).absolutePath() == QFileInfo(raw).absoluteFilePath(), qPrintable(path));
        seen.insert(path);
    }
    QCOMPARE(seen.size(), 4);
    // The controller takes the photos on to the composition screen.
    QTRY_COMPARE_WITH_TIMEOUT(k.top()->objectName(), QStringLiteral("photoCompositionScreen"), TestWaits::kLongMs);
}

void TestCaptureScreen::failedShotsShowTheTextAndTheGuestRetries()
{
    Kiosk k;
    QVERIFY(k.start(1, 15, 300));
    k.sim->setCaptureError(k.body, FocusFailed);
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    FailureWatch watch;
    watch.sim = k.sim.get();
    watch.body = k.body;
    watch.screen = screen;
    watch.toast = screen->findChild<QObject *>("captureToast");
    QVERIFY(watch.toast);
    QVERIFY(QQmlProperty(screen, "_consecutiveFailCount").connectNotifySignal(&watch, SLOT(failCountChanged())));
    QVERIFY(QQmlProperty(watch.toast, "text").connectNotifySignal(&watch, SLOT(toastChanged())));

    // Three failures in a row: two passing notices while the countdown runs again by itself, then
    // a notice that stays, and nothing is re-armed until the guest answers.
    const QString third = QString::fromUtf8("Máy ảnh chưa chụp được. Vui lòng đứng lùi ra một chút rồi bấm \"Thử lại\", hoặc gọi nhân viên hỗ trợ.");
    QTRY_COMPARE_WITH_TIMEOUT(toastText(screen), third, TestWaits::kLongMs);
    QCOMPARE(watch.texts, (QStringList{QStringLiteral("Lỗi chụp ảnh! Thử lại. (1/3)"), QStringLiteral("Lỗi chụp ảnh! Thử lại. (2/3)"), third}));
    QVERIFY(screen->findChild<QObject *>("retryButton")->property("visible").toBool());
    QTest::qWait(2500); // a check that nothing (more) happens: it can only watch for a while
    QVERIFY(!screen->property("isCountingDown").toBool());
    QCOMPARE(screen->property("capturedCount").toInt(), 0);
    QCOMPARE(k.sim->capturesTaken(), 0);

    QVERIFY(QMetaObject::invokeMethod(screen->findChild<QObject *>("retryButton"), "clicked"));
    QVERIFY(toastText(screen).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 1, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QCOMPARE(k.sim->capturesTaken(), 1);
}

void TestCaptureScreen::unplugMidCountdownShowsBannerAndResumes()
{
    Kiosk k;
    QVERIFY(k.start(20, 1, 300));
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    QObject *banner = k.disconnectBanner();
    QVERIFY(banner);
    QTRY_VERIFY_WITH_TIMEOUT(screen->property("isCountingDown").toBool(), TestWaits::kLongMs);
    // Stray input while nothing is outstanding changes nothing: a file nobody shot, retakes of
    // slots that do not exist, a photo count that is not a number.
    emit k.camera()->imageCaptured(QStringLiteral("/nowhere/IMG_9999.JPG"));
    QMetaObject::invokeMethod(screen, "retakePhoto", Q_ARG(QVariant, -1));
    QMetaObject::invokeMethod(screen, "retakePhoto", Q_ARG(QVariant, 7));
    QMetaObject::invokeMethod(screen, "retakePhoto", Q_ARG(QVariant, QStringLiteral("x")));
    QMetaObject::invokeMethod(screen, "changeTotalPhotos", Q_ARG(QVariant, QStringLiteral("many")));
    QCOMPARE(screen->property("capturedCount").toInt(), 0);
    QCOMPARE(screen->property("totalPhotos").toInt(), 3);
    QVERIFY(!screen->property("isRetaking").toBool());
    QVERIFY(screen->property("isCountingDown").toBool());
    QCOMPARE(screen->property("currentPhotoIndex").toInt(), 0);
    QTest::qWait(3000); // past the camera's start-up window, in which it ignores disconnect reports

    k.sim->unplugCamera(k.body);
    QTRY_VERIFY_WITH_TIMEOUT(!k.camera()->isConnected(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(banner->property("visible").toBool(), TestWaits::kLongMs);

    k.sim->replugCamera(k.body);
    QTRY_VERIFY_WITH_TIMEOUT(k.camera()->isConnected(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!banner->property("visible").toBool(), TestWaits::kLongMs);
    // The countdown went on through the outage and the shot comes from the camera.
    QVERIFY(screen->property("isCountingDown").toBool() || screen->property("capturedCount").toInt() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 1, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QCOMPARE(k.sim->capturesTaken(), 1);
}

// Manual shutter: no countdown runs; the on-screen button shoots the armed slot, a release on the
// camera body fills the next armed slot, and switching back to automatic resumes the countdown.
void TestCaptureScreen::manualShutterAndReleaseOnTheCamera()
{
    Kiosk k;
    QVERIFY(k.start(1, 1, 300, {{"manual_capture_enabled", "true"}}));
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    QVERIFY(screen->findChild<QObject *>("manualToggle")->property("visible").toBool());
    QMetaObject::invokeMethod(screen, "setManualCaptureMode", Q_ARG(QVariant, true));
    QVERIFY(!screen->property("isCountingDown").toBool());
    QVERIFY(screen->property("_awaitingManualTrigger").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QObject *>("manualShutterButton")->property("visible").toBool(),
                             TestWaits::kLongMs);
    QTest::qWait(2500); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(k.sim->capturesTaken(), 0);

    QVariant shot;
    QMetaObject::invokeMethod(screen, "manualShoot", Q_RETURN_ARG(QVariant, shot));
    QVERIFY(shot.toBool());
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 1, TestWaits::kLongMs);
    // After the pause the second slot waits for the shutter; the guest presses the camera's own.
    QTRY_VERIFY_WITH_TIMEOUT(screen->property("_awaitingManualTrigger").toBool(), TestWaits::kLongMs);
    QCOMPARE(screen->property("currentPhotoIndex").toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    k.sim->postTransferRequest(k.body);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 2, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);

    // Back to automatic: the third slot counts down and shoots by itself.
    QTRY_VERIFY_WITH_TIMEOUT(screen->property("_awaitingManualTrigger").toBool(), TestWaits::kLongMs);
    QMetaObject::invokeMethod(screen, "setManualCaptureMode", Q_ARG(QVariant, false));
    QVERIFY(screen->property("isCountingDown").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 3, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);
    QCOMPARE(k.sim->capturesTaken(), 3);
    // Nothing armed, nothing outstanding: a further release on the camera fills no slot.
    QVariant again;
    QMetaObject::invokeMethod(screen, "manualShoot", Q_RETURN_ARG(QVariant, again));
    QVERIFY(!again.toBool());
}

// Full to Frame with four photos taken for a two-slot frame: a fresh two-slot round, the four
// earlier photos still handed over for upload, the mode saved for the event; the photo-count
// picker refuses fewer than the photos taken and a larger count resumes the loop.
void TestCaptureScreen::frameModeStartsAFreshRoundAndKeepsEarlierPhotos()
{
    Kiosk k;
    QVERIFY(k.start(1, 1, 300));
    QVERIFY(k.chooseTwoSlotFrame());
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    QCOMPARE(screen->property("totalPhotos").toInt(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 3, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);

    QMetaObject::invokeMethod(screen, "changeTotalPhotos", Q_ARG(QVariant, 2));
    QCOMPARE(screen->property("totalPhotos").toInt(), 3);
    QMetaObject::invokeMethod(screen, "changeTotalPhotos", Q_ARG(QVariant, 4));
    QCOMPARE(screen->property("totalPhotos").toInt(), 4);
    QCOMPARE(k.wiring->eventManager()->getEventDetails(k.eventId).value("manualPhotoCount").toInt(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("capturedCount").toInt(), 4, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 0, TestWaits::kLongMs);

    // The mode button names the three modes "Full", "Frame" and "Zoom".
    QObject *modeButton = screen->findChild<QObject *>("displayModeButton");
    QVERIFY(modeButton);
    QCOMPARE(modeButton->property("value").toString(), QStringLiteral("Full"));
    QMetaObject::invokeMethod(screen, "cycleDisplayMode");
    QCOMPARE(screen->property("_displayMode").toInt(), 2);
    QCOMPARE(modeButton->property("value").toString(), QStringLiteral("Frame"));
    QCOMPARE(screen->property("totalPhotos").toInt(), 2);
    QCOMPARE(screen->property("capturedCount").toInt(), 0);
    QCOMPARE(k.wiring->eventManager()->getEventDetails(k.eventId).value("defaultDisplayMode").toInt(), 2);
    QVERIFY(screen->findChild<QObject *>("captureFrameImage")->property("visible").toBool());
    QVERIFY(screen->findChild<QObject *>("captureSidebar")->property("visible").toBool());
    // The round resumes by itself after the mode change.
    QStringList photos, uploads;
    finishRound(screen, 2, &photos, &uploads);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(photos.size(), 2);
    QCOMPARE(uploads.size(), 6);
    QCOMPARE(uploads.mid(0, 2), photos);
    QCOMPARE(QSet<QString>(uploads.begin(), uploads.end()).size(), 6);
}

// The first shot is still coming from the camera when the guest switches to a two-slot frame:
// the fresh round shoots its own two photos into its slots, and the late photo is handed over
// with the session's uploads instead of being left on disk. Also when the picture takes longer
// to come than the camera layer waits for a call or the front for a file (a large file on a busy
// machine): the picture is late, not lost.
void TestCaptureScreen::photoStillDownloadingWhenTheFrameChangesIsUploaded_data()
{
    QTest::addColumn<int>("downloadMs"); // how long the picture takes to come, at least
    QTest::newRow("comes at once") << 0;
    QTest::newRow("slower than the camera waits") << 7000;
}

void TestCaptureScreen::photoStillDownloadingWhenTheFrameChangesIsUploaded()
{
    QFETCH(int, downloadMs);
    Kiosk k;
    QVERIFY(k.start(1, 1, 300));
    QVERIFY(k.chooseTwoSlotFrame());
    QObject *screen = k.openCapture();
    QVERIFY(screen);
    k.sim->hangNext(EdsSimulator::Op::Download);
    QTRY_COMPARE_WITH_TIMEOUT(k.sim->hungCalls(), 1, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("_savingCount").toInt(), 1, TestWaits::kLongMs);
    QMetaObject::invokeMethod(screen, "cycleDisplayMode");
    QCOMPARE(screen->property("totalPhotos").toInt(), 2);
    QCOMPARE(screen->property("capturedCount").toInt(), 0);
    QCOMPARE(screen->property("_savingCount").toInt(), 1); // Continue waits for it
    QSignalSpy errors(k.wiring->cameraController(), &CameraController::error);
    QTest::qWait(downloadMs);
    k.sim->releaseHangs();

    QStringList photos, uploads;
    finishRound(screen, 2, &photos, &uploads);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(photos.size(), 2);
    QCOMPARE(uploads.size(), 3);
    QCOMPARE(uploads.mid(0, 2), photos);
    QVERIFY(!photos.contains(uploads.at(2)));
    QVERIFY(QFileInfo::exists(QUrl(uploads.at(2)).toLocalFile()));
    QCOMPARE(errors.count(), 0); // a slow picture is no failed shot
}

QTEST_MAIN(TestCaptureScreen)
#include "tst_capturescreen.moc"
