/*
 * Checks that createWebcamSource returns a ModuleWebcamSource, and that this source brings in the
 * Qt Multimedia binding only at run time. It also checks that a missing or unusable module still
 * yields a source, which lists no devices and explains its failure on open. The module path and
 * the source factory are static settings that every source reads, so cleanup resets both after
 * each test. Whether Qt Multimedia is loaded is read from the process's Linux memory map.
 */
#include "platform/webcam/modulewebcamsource.h"
#include "platform/webcam/webcamsource.h"
#include "tests/common/testsandbox.h"

#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// /proc/self/maps lists every file mapped into this process, so a loaded Qt Multimedia library
// shows up there by name.
bool multimediaMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

} // namespace

// The platform's webcam source and the Qt Multimedia binding it loads at run time.
class TestWebcamModule : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Clears both static overrides so the next test starts from the defaults.
        ModuleWebcamSource::setModulePath({});
        setWebcamSourceFactory({});
    }

    // This test links no Qt Multimedia: it comes in with the first source, which works without a
    // device (none is attached here) and never crashes on bad indexes.
    void loadsTheBindingOnFirstUse()
    {
        // This must hold before any source exists, so this test relies on running before the
        // others here create one.
        QVERIFY(!multimediaMapped());
        std::unique_ptr<WebcamSource> source = createWebcamSource();
        auto *real = qobject_cast<ModuleWebcamSource *>(source.get());
        QVERIFY(real);
        QCOMPARE(real->loadError(), QString());
        QVERIFY(multimediaMapped());

        const QStringList devices = source->availableDevices();
        // The list can only be required to be empty when no /dev/video nodes exist.
        if (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
            QCOMPARE(devices, QStringList());
        QSignalSpy frames(source.get(), &WebcamSource::frameArrived);
        // -1 and the device count are the first invalid indexes below and above the list.
        for (const int index : {-1, int(devices.size())}) {
            QSize resolution(1, 1);
            QString error;
            QVERIFY(!source->open(index, &resolution, &error));
            QCOMPARE(error, QStringLiteral("no such video input"));
        }
        // Closing twice with nothing open must be harmless.
        source->close();
        source->close();

        // A second source shares the loaded module.
        std::unique_ptr<WebcamSource> again = createWebcamSource();
        // A second source reports no load error and the same device list, and the first source
        // emitted no frames.
        QCOMPARE(static_cast<ModuleWebcamSource *>(again.get())->loadError(), QString());
        QCOMPARE(again->availableDevices(), devices);
        QCOMPARE(frames.count(), 0);
    }

    void missingOrBrokenModule_data()
    {
        QTest::addColumn<QString>("kind");
        // Four ways to break loading: no file, a file that is not a library, an empty file, and a
        // real library that lacks the factory symbol.
        QTest::newRow("missing file") << QStringLiteral("missing");
        QTest::newRow("not a shared object") << QStringLiteral("garbage");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("library without the factory") << QStringLiteral("foreign");
    }

    // The factory still hands out a source: it lists nothing and says why open() cannot work.
    void missingOrBrokenModule()
    {
        QFETCH(QString, kind);
        TestSandbox sandbox;
        // The error must name this file, which a check below confirms.
        QString path = sandbox.filePath(QStringLiteral("libmq_webcam_qt.so"));
        if (kind == QLatin1String("garbage") || kind == QLatin1String("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // garbage writes a short literal 100 times; empty closes the file with nothing
            // written.
            if (kind == QLatin1String("garbage"))
                file.write(QByteArrayLiteral("\x7f" "ELF this is no library").repeated(100));
        } else if (kind == QLatin1String("foreign")) {
            // Qt Core loads as a library but does not export the backend factory, so the error
            // must name that symbol.
            path = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
            QVERIFY(QFile::exists(path));
        }
        ModuleWebcamSource::setModulePath(path);

        std::unique_ptr<WebcamSource> source = createWebcamSource();
        QVERIFY(source);
        QCOMPARE(source->availableDevices(), QStringList());
        QSize resolution;
        QString error;
        QVERIFY(!source->open(0, &resolution, &error));
        QVERIFY2(error.startsWith(QStringLiteral("webcam support could not be loaded (")), qPrintable(error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        if (kind == QLatin1String("foreign"))
            QVERIFY2(error.contains(QStringLiteral("mq_webcam_backend_create")), qPrintable(error));
        source->close();

        // Back to the search: the real module again.
        ModuleWebcamSource::setModulePath({});
        // A fresh source loading the real module without error shows the override is gone.
        QCOMPARE(static_cast<ModuleWebcamSource *>(createWebcamSource().get())->loadError(), QString());
    }
};

QTEST_MAIN(TestWebcamModule)
#include "tst_webcammodule.moc"
