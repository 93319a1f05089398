// The camera front end to end with a Fujifilm body on the simulated XAPI: the same scenario as the
// Canon one — connect, live view into the "live" mailbox, recordings, a capture finished under the
// session's name — plus a body that drops off the bus.
#include "fujitestsupport.h"

#include "camera/cameracontroller.h"
#include "camera/liveviewrecorder.h"
#include "imaging/imagemailbox.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class TestFujiFront : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    XSimControl m_sim;

    static QStringList manifestLines(const QString &folder)
    {
        QFile f(QDir(folder).filePath(QStringLiteral("manifest.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<TestSandbox>(); // before the first QSettings
        QVERIFY2(m_sim.bind(), "libXAPI.so must sit next to the test");
        m_sim.reset();
    }

    void fujiLiveViewCaptureAndRecordings()
    {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Fuji"));
        m_sim.setCameras(1);
        m_sim.setModel("X-S20");
        m_sim.setFrameIntervalMs(30);
        m_sim.setList("iso", {160, 400, 800});
        m_sim.setValue("iso", 400);

        ImageMailbox mailbox;
        CameraController camera;
        camera.setLiveViewImageProvider(&mailbox);
        QSignalSpy connected(&camera, &CameraController::connectFinished);
        QSignalSpy frames(&camera, &CameraController::frameReady);
        camera.connectAsync();
        QVERIFY(connected.wait(TestWaits::kLongMs));
        QCOMPARE(connected.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(camera.isLiveViewActive(), TestWaits::kLongMs);
        QVERIFY(camera.isConnected());
        QCOMPARE(camera.cameraModel(), QStringLiteral("X-S20"));

        // No viewer, no recording: nothing is decoded (a check that something does not happen,
        // so it watches for a while).
        QTest::qWait(300);
        QCOMPARE(frames.count(), 0);
        camera.addLiveViewViewer();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, TestWaits::kLongMs);
        QCOMPARE(mailbox.image().size(), QSize(160, 120));
        camera.removeLiveViewViewer();
        QTRY_COMPARE_WITH_TIMEOUT(camera.isoList(), (QStringList{"160", "400", "800"}), TestWaits::kLongMs);

        const QString recordings = m_sandbox->filePath(QStringLiteral("data/marquelan/session_recordings/S"));
        camera.startSlotRecording(0, recordings);
        QTRY_VERIFY_WITH_TIMEOUT(manifestLines(recordings + QStringLiteral("/slot_0")).size() >= 4, TestWaits::kLongMs);
        camera.stopSlotRecording();
        QVERIFY(camera.slotRecorder()->waitUntilWritten(TestWaits::kLongMs));
        const QStringList slotLines = manifestLines(recordings + QStringLiteral("/slot_0"));
        QVERIFY2(slotLines.size() >= 4, qPrintable(slotLines.join(QLatin1Char('|'))));

        const QString session = m_sandbox->filePath(QStringLiteral("session_f"));
        camera.setSessionStoragePath(session);
        camera.setCurrentSessionId(QStringLiteral("S"));
        QSignalSpy captured(&camera, &CameraController::imageCaptured);
        QSignalSpy errors(&camera, &CameraController::error);
        QVERIFY(camera.takePicture());
        QVERIFY(captured.wait(TestWaits::kLongMs));
        const QString photo = captured.first().first().toString();
        QCOMPARE(photo, QDir(session).filePath(QStringLiteral("S_photo_001.jpg")));
        QCOMPARE(QImage(photo).size(), QSize(640, 480));
        QVERIFY(QFileInfo::exists(QDir(session).filePath(QStringLiteral("thumbs/S_photo_001.tmb"))));
        QCOMPARE(errors.count(), 0);
        // Live view comes back after the shot.
        const int before = frames.count();
        camera.addLiveViewViewer();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= before + 3, TestWaits::kLongMs);
        camera.removeLiveViewViewer();

        // The body drops off the bus: the front learns it is gone.
        m_sim.unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(!camera.isConnected(), TestWaits::kLongMs);
        m_sim.unplug(0);
    }
};

QTEST_MAIN(TestFujiFront)
#include "tst_fujifront.moc"
