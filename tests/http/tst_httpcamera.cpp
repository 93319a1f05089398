#include "httpclient.h"
#include "tests/camerafront/scriptedcamera.h"

#include "app/http/httpbridge.h"
#include "app/providers/liveviewimageprovider.h"
#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "tests/common/smalldisk.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

// The camera routes of the HTTP interface against a scripted camera body.
class TestHttpCamera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DualSDKController::instance().setAdapter(CameraBrand::Canon, &m_sdk); }
    void init()
    {
        m_live = std::make_unique<LiveViewImageProvider>();
        m_camera = std::make_unique<CameraController>();
        m_camera->setLiveViewImageProvider(m_live.get());
        m_bridge = std::make_unique<HttpBridge>();
        m_bridge->cameraController = m_camera.get();
        QVERIFY(m_bridge->start(0));
    }
    void cleanup()
    {
        m_bridge.reset();
        m_camera.reset();
        m_live.reset();
    }

    // Frames are decoded only for viewers; a script asking for frames is one for a while.
    void frameRequestsCountAsAViewer()
    {
        QVERIFY(connectCamera());
        QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
        // A viewer held for as long as the test waits: a starved machine may take seconds between
        // the request and the frame it decodes.
        m_bridge->setFrameViewerHold(TestWaits::kLongMs);
        QSignalSpy frames(m_camera.get(), &CameraController::frameReady);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));

        QCOMPARE(get("/api/camera/frame").status(), 503); // nothing decoded yet, but now watching
        // The decode thread may start a little after live view reports active and drops what came
        // before it: push again until one frame is drawn.
        const QDeadlineTimer deadline(TestWaits::kLongMs);
        do
            m_sdk.pushFrame(picture);
        while (!frames.wait(2000) && frames.isEmpty() && !deadline.hasExpired());
        QVERIFY2(!frames.isEmpty(), "no frame was decoded for the script watching");
        m_bridge->setFrameViewerHold(2000);
        const RawReply reply = get("/api/camera/frame"); // the last request: held 2 s from here
        QCOMPARE(reply.status(), 200);
        QCOMPARE(QImage::fromData(reply.body(), "JPG").size(), QSize(640, 480));

        // Once the script stops asking, decoding stops again (the hold's timer runs on this thread).
        QTest::qWait(2500);
        const int before = int(frames.size());
        m_sdk.pushFrame(picture);
        QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(int(frames.size()), before);
    }

    // A script's steppers look the current value up in the list next to it: both are labels, and
    // asking does not turn the booth's own values into raw camera codes.
    void propertiesAreLabelsOfTheirLists()
    {
        QVERIFY(connectCamera());
        QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs); // the scan after connecting
        const QJsonObject o = QJsonDocument::fromJson(get("/api/camera/properties").body()).object();
        QCOMPARE(o.value("iso").toString(), QStringLiteral("100"));
        QVERIFY(o.value("isoList").toArray().contains(QJsonValue(QStringLiteral("100"))));
        QCOMPARE(o.value("isoList").toArray().size(), 3); // "Auto" is no choice
        QCOMPARE(m_camera->iso(), QStringLiteral("100"));
    }

    // With no guest session folder a capture lands in the interface's own folder, or is refused.
    void captureWithoutSessionFolder()
    {
        QVERIFY(connectCamera());
        const int taken = m_sdk.photosTaken;
        RawReply reply = post("/api/camera/capture");
        QCOMPARE(reply.status(), 409);
        QVERIFY(reply.bytes.startsWith("HTTP/1.1 409 Conflict\r\n"));
        QVERIFY(QJsonDocument::fromJson(reply.body()).object().value("error").toString().contains("thư mục"));
        QCOMPARE(m_sdk.photosTaken, taken);

        m_bridge->captureFolder = m_dir.filePath("captures");
        m_sdk.deliverPhotos = true;
        const auto quiet = qScopeGuard([this] { m_sdk.deliverPhotos = false; });
        reply = post("/api/camera/capture");
        QCOMPARE(reply.status(), 200);
        QCOMPARE(m_sdk.photosTaken, taken + 1);
        QCOMPARE(QString::fromStdString(m_sdk.saveDirectory), m_dir.filePath("captures") + "/");
        // Answered once the photo is on disk, with its path.
        const QString path = QJsonDocument::fromJson(reply.body()).object().value("path").toString();
        QCOMPARE(QFileInfo(path).absolutePath(), m_dir.filePath("captures"));
        QVERIFY(QFileInfo(path).size() > 0);

        // A guest session's own folder is left alone.
        m_camera->setSessionStoragePath(m_dir.filePath("session"));
        QCOMPARE(post("/api/camera/capture").status(), 200);
        QCOMPARE(QString::fromStdString(m_sdk.saveDirectory), m_dir.filePath("session") + "/");
    }

    // The shutter fires but no photo comes (the camera says nothing): the answer is no "ok", once
    // the camera's own capture time-out has passed.
    void captureWithoutAPhotoIsNotOk()
    {
        QVERIFY(connectCamera());
        m_camera->setSessionStoragePath(m_dir.filePath("silent"));
        const RawReply reply = exchange(m_bridge->serverPort(), requestBytes("POST", "/api/camera/capture", "{}"), 60000);
        QCOMPARE(reply.status(), 500);
        const QJsonObject o = QJsonDocument::fromJson(reply.body()).object();
        QCOMPARE(o.value("ok").toBool(true), false);
        QVERIFY(o.value("error").toString().contains("không phản hồi"));
    }

    // A capture into a folder whose disk is full is refused before the shutter, with a status
    // that says so, and leaves no file behind.
    void captureOnAFullDiskIsRefused()
    {
        QVERIFY(connectCamera());
        const QString folder = m_dir.filePath("fullcaptures");
        const QString error = SmallDisk::mount(folder, 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto unmount = qScopeGuard([folder] { SmallDisk::unmount(folder); });
        QVERIFY(SmallDisk::fill(folder + "/other") > 0);
        m_bridge->captureFolder = folder;
        QSignalSpy errors(m_camera.get(), &CameraController::error);
        const int taken = m_sdk.photosTaken;
        const RawReply reply = post("/api/camera/capture");
        QCOMPARE(reply.status(), 507);
        QVERIFY(QJsonDocument::fromJson(reply.body()).object().value("error").toString().contains("đầy"));
        QCOMPARE(m_sdk.photosTaken, taken);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"other"});
        // Asked by the session screens, the camera refuses and says why.
        QVERIFY(!m_camera->takePicture());
        QCOMPARE(m_sdk.photosTaken, taken);
        QVERIFY(!errors.isEmpty());
    }

    // Without a camera body a capture fails, unless the developer switch asks for a placeholder
    // photo: that one lands in the same folder and is announced.
    void placeholderCaptureLandsInTheFolder()
    {
        qputenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE", "1");
        const auto restore = qScopeGuard([] { qunsetenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE"); });
        m_sdk.disconnectCamera();
        m_bridge->captureFolder = m_dir.filePath("captures2");
        QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
        QCOMPARE(post("/api/camera/capture").status(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, TestWaits::kLongMs); // the answer waited for it
        const QString path = captured.first().first().toString();
        QCOMPARE(QFileInfo(path).absolutePath(), m_dir.filePath("captures2"));
        QVERIFY(QFileInfo(path).size() > 0);
    }

private:
    bool connectCamera()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        m_camera->connectAsync();
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }
    RawReply get(const QByteArray &path) { return exchange(m_bridge->serverPort(), requestBytes("GET", path)); }
    RawReply post(const QByteArray &path) { return exchange(m_bridge->serverPort(), requestBytes("POST", path, "{}"), 30000); }

    TestSandbox m_dir;
    ScriptedCamera m_sdk;
    std::unique_ptr<LiveViewImageProvider> m_live;
    std::unique_ptr<CameraController> m_camera;
    std::unique_ptr<HttpBridge> m_bridge;
};

QTEST_MAIN(TestHttpCamera)
#include "tst_httpcamera.moc"
