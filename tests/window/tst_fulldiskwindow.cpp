// The booth on a one-disk kiosk whose disk is full: HOME, the user's cache folder and the data
// root lie on one small file system, filled to the last byte, and the program starts as it
// starts on a kiosk, on the default renderer of an X display (Mesa's OpenGL under Xvfb). The
// start notice is drawn and says the disk is full, the booth opens once space is freed, and its
// own window is drawn while the disk is full again. Whatever the renderer keeps on disk must not
// end the process (Mesa's shader cache is a memory-mapped file: a store into it on a full disk
// is a SIGBUS on the render thread). Needs root for the mount, as CI runs.

#include "app/boothshell.h"
#include "tests/common/smalldisk.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// Set up in main(), before the application object: the graphics driver reads where its cache
// goes when the display connection is made.
TestSandbox *s_sandbox = nullptr;
QString s_disk;
QString s_mountError;

QString filler()
{
    return s_disk + QStringLiteral("/filler");
}

int lightPixels(const QImage &shot)
{
    int light = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            light += qGray(shot.pixel(x, y)) > 160;
    return light;
}
} // namespace

class TestFullDiskWindow : public QObject
{
    Q_OBJECT

private slots:
    void startsAndRunsOnAFullDisk();
};

void TestFullDiskWindow::startsAndRunsOnAFullDisk()
{
    QVERIFY2(s_mountError.isEmpty(), qPrintable(s_mountError));
    QVERIFY(SmallDisk::fill(filler()) >= 0);
    QCOMPARE(SmallDisk::available(s_disk), 0);

    // The notice, once it has been drawn with the disk full, is looked at; then space is freed
    // and the start goes on.
    QString noticeText;
    QRect noticeGeometry, screenGeometry;
    int noticeLight = -1;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QQuickWindow *notice = nullptr;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("startupNotice") && w->isExposed())
                notice = qobject_cast<QQuickWindow *>(w);
        if (!notice)
            return;
        // Drawn by the renderer (a grab renders a frame), with the disk still full.
        noticeLight = lightPixels(notice->grabWindow());
        if (noticeLight <= 50)
            return;
        noticeText = notice->property("message").toString();
        noticeGeometry = notice->geometry();
        screenGeometry = notice->screen()->geometry();
        QFile::remove(filler());
        watch.stop();
    });
    watch.start();

    auto shell = std::make_unique<BoothShell>(qApp);
    QVERIFY2(shell->start(), "the booth did not start once space was freed");
    QVERIFY2(noticeText.startsWith(QStringLiteral("Ổ đĩa đã đầy")), qPrintable(noticeText));
    QVERIFY2(noticeLight > 50, "the notice's text was not drawn");
    QVERIFY2((noticeGeometry.center() - screenGeometry.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("notice at %1,%2 %3x%4 on a %5x%6 screen")
                            .arg(noticeGeometry.x()).arg(noticeGeometry.y())
                            .arg(noticeGeometry.width()).arg(noticeGeometry.height())
                            .arg(screenGeometry.width()).arg(screenGeometry.height())));

    // The disk fills again before the booth's window has drawn its first frame.
    QVERIFY(SmallDisk::fill(filler()) >= 0);
    auto *window = qobject_cast<QQuickWindow *>(shell->rootObject());
    QVERIFY(window);
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed() && frames.size() >= 2, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(lightPixels(window->grabWindow()) > 50, TestWaits::kLongMs);
    qInfo("notice: \"%s\" at %d,%d %dx%d; the booth's window drew %d frames on the full disk",
          qPrintable(noticeText.section(QLatin1Char('\n'), 0, 0)), noticeGeometry.x(), noticeGeometry.y(),
          noticeGeometry.width(), noticeGeometry.height(), int(frames.size()));

    QFile::remove(filler());
    shell->shutdown();
}

int main(int argc, char **argv)
{
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    // The booth picks its renderer itself, as on a kiosk.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    // Everything the booth and the graphics driver write lies on the small disk, except the
    // runtime folder (memory on a kiosk too).
    s_sandbox = new TestSandbox;
    s_disk = s_sandbox->filePath(QStringLiteral("disk"));
    s_mountError = SmallDisk::mount(s_disk, 16);
    s_sandbox->setEnv("HOME", s_disk);
    s_sandbox->setEnv("ProgramData", s_disk + QStringLiteral("/ProgramData"));
    s_sandbox->setEnv("XDG_CONFIG_HOME", s_disk + QStringLiteral("/.config"));
    s_sandbox->setEnv("XDG_DATA_HOME", s_disk + QStringLiteral("/.local/share"));
    s_sandbox->setEnv("XDG_CACHE_HOME", s_disk + QStringLiteral("/.cache"));
    s_sandbox->setEnv("XDG_PICTURES_DIR", s_disk + QStringLiteral("/Pictures"));
    BoothShell::prepareProcess();
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TestFullDiskWindow test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (s_mountError.isEmpty())
        SmallDisk::unmount(s_disk);
    delete s_sandbox;
    return result;
}

#include "tst_fulldiskwindow.moc"
