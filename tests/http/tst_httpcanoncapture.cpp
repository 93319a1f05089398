// A capture asked for over HTTP, through the camera front, the Canon layer and the simulated
// camera SDK: "ok" comes only with a photo on disk. A folder that cannot be written (here a
// read-only bind mount, private to the test process) is refused before the shutter fires, and a
// download that fails answers with the camera's reason. Needs root for the mount; it never skips.
#include "httpclient.h"

#include "app/http/httpbridge.h"
#include "camera/cameracontroller.h"
#include "camera/canon/layertiming.h"
#include "camera/dualsdkcontroller.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "tests/common/smalldisk.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestHttpCanonCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // First, while this is the only thread: threads made later share the private mounts.
        const QString error = SmallDisk::enter();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path()); // the Canon layer's own log
        CameraApp::LayerTiming::setScale(0.1);
        m_sim = std::make_shared<EdsSimulator>();
        m_sim->setBusyWindowMs(25);
        setEdsApi(m_sim);
        EdsSimulator::CameraSpec spec;
        spec.captureWidth = 600;
        spec.captureHeight = 400;
        m_sim->addCamera(spec);
        m_camera = std::make_unique<CameraController>();
        m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog"))->stop();
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        QMetaObject::invokeMethod(m_camera.get(), "onWatchdogTimeout");
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QVERIFY(finished.first().first().toBool());
        m_bridge = std::make_unique<HttpBridge>();
        m_bridge->cameraController = m_camera.get();
        QVERIFY(m_bridge->start(0));
        // Full-length layer bounds from here: a loaded machine must not turn a shot into a time-out.
        CameraApp::LayerTiming::setScale(1.0);
    }
    void cleanupTestCase()
    {
        m_bridge.reset();
        m_camera.reset();
        setEdsApi(nullptr);
        QDir::setCurrent(m_oldCwd);
    }

    // Photos taken over HTTP, kept on disk: each answer names a whole photo in the folder.
    void captureAnswersWithThePhotoOnDisk()
    {
        const QString folder = m_dir.filePath("captures");
        m_camera->setSessionStoragePath(folder);
        const int before = m_sim->capturesTaken();
        int kept = 0;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = capture(200);
            const QFileInfo photo(o.value("path").toString());
            QCOMPARE(o.value("ok").toBool(), true);
            QCOMPARE(photo.absolutePath(), QDir(folder).absolutePath());
            QCOMPARE(QImage(photo.filePath()).size(), QSize(600, 400));
            ++kept;
        }
        qInfo("%d of %d photos taken over HTTP kept", kept, m_sim->capturesTaken() - before);
    }

    // The capture folder is on a read-only mount: refused before the shutter, with a reason, and
    // the guest screens' own capture is refused the same way.
    void readOnlyFolderIsRefusedBeforeTheShutter()
    {
        const QString folder = m_dir.filePath("readonly");
        QVERIFY(QDir().mkpath(folder));
        const QString error = SmallDisk::makeReadOnly(folder);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto writable = qScopeGuard([folder] { SmallDisk::unmount(folder); });
        m_camera->setSessionStoragePath(folder);
        const int before = m_sim->capturesTaken();
        const QJsonObject o = capture(507);
        QVERIFY2(o.value("error").toString().contains(QStringLiteral("Không ghi được")), qPrintable(o.value("error").toString()));
        QVERIFY(!o.value("ok").toBool());
        QSignalSpy errors(m_camera.get(), &CameraController::error);
        QVERIFY(!m_camera->takePicture());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().toString().contains(QStringLiteral("Không ghi được")));
        QCOMPARE(m_sim->capturesTaken(), before); // the shutter never fired
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The shutter fired but the file could not be written here: not "ok", and the camera's reason.
    void failedDownloadIsNotOk()
    {
        m_camera->setSessionStoragePath(m_dir.filePath("failing"));
        m_sim->scriptResults(EdsSimulator::Op::CreateFileStream, {Eds::FileOpenError});
        const QJsonObject o = capture(500);
        QCOMPARE(o.value("ok").toBool(true), false);
        QVERIFY2(o.value("error").toString().startsWith(QStringLiteral("Không lưu được ảnh từ máy ảnh")),
                 qPrintable(o.value("error").toString()));
        QCOMPARE(QDir(m_dir.filePath("failing")).entryList(QDir::Files), QStringList());
        // The next one is kept as usual.
        QCOMPARE(capture(200).value("ok").toBool(), true);
    }

private:
    QJsonObject capture(int status)
    {
        const RawReply reply = exchange(m_bridge->serverPort(), requestBytes("POST", "/api/camera/capture", "{}"), 90000);
        [&] { QCOMPARE(reply.status(), status); }();
        return QJsonDocument::fromJson(reply.body()).object();
    }

    TestSandbox m_dir;
    QString m_oldCwd;
    std::shared_ptr<EdsSimulator> m_sim;
    std::unique_ptr<CameraController> m_camera;
    std::unique_ptr<HttpBridge> m_bridge;
};

QTEST_MAIN(TestHttpCanonCapture)
#include "tst_httpcanoncapture.moc"
