// The Nikon layer's binding of its libraries from the program's folder, beside a control library
// that lacks one entry point.
#include "camera/nikon/nikoncameracontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <mutex>

using NikonApp::NikonCameraController;

class TestNikonBinding : public QObject
{
    Q_OBJECT

    std::mutex m_logMutex;
    QStringList m_log;
    // The path of the control library the layer loads from the program's folder; initTestCase
    // requires an incomplete copy to be there.
    QString library() const { return QCoreApplication::applicationDirPath() + "/libControlServiceLayer.so"; }

private slots:
    void initTestCase()
    {
        NikonCameraController::instance().setLogCallback([this](const std::string &line) {
            std::lock_guard g(m_logMutex);
            m_log << QString::fromStdString(line);
        });
        QVERIFY2(QFile::exists(library()), "the incomplete control library must sit next to the test");
    }

    void missingControlLibraryIsReported()
    {
        // The library is moved aside so loading fails. It is renamed back before any check,
        // because a failing check returns at once and would leave the following test without its
        // library.
        QVERIFY(QFile::rename(library(), library() + ".aside"));
        auto &layer = NikonCameraController::instance();
        const bool ok = layer.initializeSdk();
        QVERIFY(QFile::rename(library() + ".aside", library()));
        QVERIFY(!ok);
        QCOMPARE(layer.lastError(), std::string("Failed to load ControlServiceLayer.dll — Nikon SDK not found"));
        std::lock_guard g(m_logMutex);
        // The log callback set in initTestCase catches this warning, which initializeSdk writes.
        QVERIFY(m_log.contains("[NikonApp] WARNING: NkdPTP.dll and NkRoyalmile.dll both failed to load"));
    }

    void missingExportIsReportedEveryTime()
    {
        auto &layer = NikonCameraController::instance();
        // A second try loads the library again instead of calling through what is missing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!layer.initializeSdk());
            QCOMPARE(layer.lastError(), std::string("Missing export: StartOperation"));
        }
        // The stale entry shows that findCameras empties the caller's list when it fails.
        std::vector<NikonApp::NikonCameraInfo> cameras{{"stale", "", 1, 0}};
        QVERIFY(!layer.findCameras(cameras));
        QVERIFY(cameras.empty());
        QCOMPARE(layer.lastError(), std::string("SDK not initialized"));
        QVERIFY(!layer.takePhoto());
        QVERIFY(!layer.startRemoteLiveView());
        layer.shutdownSdk();
    }
};

QTEST_GUILESS_MAIN(TestNikonBinding)
#include "tst_nikonbinding.moc"
