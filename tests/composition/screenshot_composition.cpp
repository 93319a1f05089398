// Renders the photo composition screen headless with a real event manager, a frame analysed by
// the program and generated shots, and saves it as PNG files:
//   mq_screenshot_composition <output folder>
// Its data root, HOME, temporary files and program folder lie in a throw-away folder.

#include "base/apppaths.h"
#include "base/fontsetup.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "tests/common/screenshotgrab.h"
#include "tests/common/testsandbox.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

namespace {

// Draws a 1500x1000 diagonal gradient from a to b with n in large bold white text at the centre,
// then saves it as JPEG at quality 90. It returns the path even when saving fails, so it can be
// used inline in the shot list.
QString writeShot(const QString &path, int n, const QColor &a, const QColor &b)
{
    QImage img(1500, 1000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1500, 1000);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(420);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QString::number(n));
    p.end();
    img.save(path, "JPEG", 90);
    return path;
}

// Builds an 1800x1200 frame on an opaque background with a border, two transparent openings side
// by side and a caption below them, saved as PNG so the alpha is kept.
QString writeFrame(const QString &path)
{
    QImage img(1800, 1200, QImage::Format_ARGB32);
    img.fill(QColor(250, 240, 225));
    QPainter p(&img);
    p.setPen(QPen(QColor(180, 120, 90), 14));
    p.drawRect(30, 30, 1740, 1140);
    // With the default SourceOver mode, filling with a fully transparent colour would leave the
    // pixels unchanged; Source replaces them with alpha 0.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(110, 110, 760, 900), Qt::transparent);
    p.fillRect(QRect(930, 110, 760, 900), Qt::transparent);
    // Switched back so the caption blends onto the background instead of replacing the pixels
    // under each glyph.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QColor(120, 70, 50));
    QFont f;
    f.setPixelSize(90);
    p.setFont(f);
    p.drawText(QRect(0, 1030, 1800, 140), Qt::AlignCenter, QStringLiteral("Marquelan"));
    p.end();
    img.save(path, "PNG");
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    // An empty argument is rejected as well, because QDir of an empty string resolves to the
    // current folder. 64 is the usage-error code from sysexits.
    if (argc != 2 || argv[1][0] == '\0') {
        QTextStream(stderr) << "usage: mq_screenshot_composition <output folder>\n";
        return 64;
    }
    // Relative to where it was started; from here on the tool works in its own folder, as
    // some parts of the program write beside themselves (the Canon layer's app.log, printouts).
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The sandbox must exist before anything reads HOME, the XDG variables or TMPDIR. Setting
    // TMPDIR through setEnv means it is restored together with the others when root goes out of
    // scope.
    TestSandbox root;
    root.setEnv("TMPDIR", root.filePath(QStringLiteral("tmp")));
    const QString programFolder = root.filePath(QStringLiteral("program"));
    const QString workFolder = root.filePath(QStringLiteral("work"));
    // Any failure here exits with 1 before the application exists. Changing into the work folder
    // makes files written relative to the current folder land inside the sandbox.
    if (!QDir().mkpath(root.filePath(QStringLiteral("tmp"))) || !QDir().mkpath(programFolder)
        || !QDir().mkpath(workFolder) || !QDir::setCurrent(workFolder)
        || !AppPaths::useProgramFolder(programFolder))
        return 1;
    // Offscreen is chosen only when the caller has not named a platform. It must be set before
    // QGuiApplication is constructed, because the platform plugin is loaded then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts are installed before the application is created, as in the other composition tests.
    FontSetup::install();

    QGuiApplication app(argc, argv);
    // A missing output folder is reported only now, after the application has been created.
    if (!QDir().mkpath(outDir)) {
        QTextStream(stderr) << "cannot make " << outDir << "\n";
        return 1;
    }

    DatabaseManager db;
    if (!db.initialize(root.filePath(QStringLiteral("screens.db"))))
        return 1;
    EventManager events(&db);
    // The spy is attached before createEvent, so the emission that carries the new id is caught. A
    // true result with no emission still exits with 1.
    QSignalSpy created(&events, &EventManager::eventCreated);
    if (!events.createEvent(QStringLiteral("Demo"), QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00"))
        || created.isEmpty())
        return 1;
    // This reads the first argument of the first emission.
    const int eventId = created.first().first().toInt();

    const QString folder = events.eventFramesFolder(eventId);
    QDir().mkpath(folder);
    const QString frame = writeFrame(folder + QStringLiteral("/demo.png"));
    LayoutAnalyzer analyzer;
    // The analyzer writes its sidecar beside the frame before the event is pointed at it. The
    // result of updateEventLayout is not checked.
    if (!analyzer.processLayout(frame, LayoutMetadata::sidecarPathFor(frame), QStringLiteral("300dpi"), QString()))
        return 1;
    events.updateEventLayout(eventId, frame);

    const QStringList shots{
        writeShot(root.filePath(QStringLiteral("s1.jpg")), 1, QColor(230, 90, 80), QColor(90, 40, 120)),
        writeShot(root.filePath(QStringLiteral("s2.jpg")), 2, QColor(60, 160, 200), QColor(20, 60, 90)),
        writeShot(root.filePath(QStringLiteral("s3.jpg")), 3, QColor(90, 190, 110), QColor(30, 80, 40)),
        writeShot(root.filePath(QStringLiteral("s4.jpg")), 4, QColor(240, 180, 60), QColor(150, 70, 20))};

    // Exit codes: 1 for setup failures, 2 when the page does not load, 3 when any screenshot fails
    // and 0 when all three are saved.
    int failures = 0;
    {
        // The view reaches `events` through a context property; the inner block ends the view's
        // life before main returns.
        QQuickView view;
        view.rootContext()->setContextProperty(QStringLiteral("eventManager"), &events);
        // Initial properties must be set before setSource, because they are applied when the root
        // object is created.
        view.setInitialProperties({{QStringLiteral("eventId"), eventId},
                                   {QStringLiteral("layoutPath"), frame},
                                   {QStringLiteral("capturedPhotos"), shots},
                                   {QStringLiteral("sessionId"), QStringLiteral("session_demo")},
                                   {QStringLiteral("newPhotoIndex"), 3}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // With SizeRootObjectToView the page itself is sized to 1920x1080.
        view.resize(1920, 1080);
        view.setSource(QUrl(QStringLiteral("qrc:/pages/session/PhotoCompositionScreen.qml")));
        QQuickItem *page = view.rootObject();
        // A null root object means the QML did not load or failed to create.
        if (!page)
            return 2;
        view.show();

        // Each failed grab adds 1 through the negated bool. The three shots are taken with nothing
        // assigned, after tapping shot 0 and then slot 1, and after tapping shot 2 and scrolling
        // slot 0 by 480.
        failures += !grabWindowTo(&view, outDir + QStringLiteral("/composition_01_empty.png"));
        QMetaObject::invokeMethod(page, "tapShot", Q_ARG(QVariant, 0));
        QMetaObject::invokeMethod(page, "tapSlot", Q_ARG(QVariant, 1));
        failures += !grabWindowTo(&view, outDir + QStringLiteral("/composition_02_slot_selected.png"));
        QMetaObject::invokeMethod(page, "tapShot", Q_ARG(QVariant, 2));
        QMetaObject::invokeMethod(page, "wheelSlot", Q_ARG(QVariant, 0), Q_ARG(QVariant, 480));
        failures += !grabWindowTo(&view, outDir + QStringLiteral("/composition_03_filled_zoomed.png"));
    }
    return failures == 0 ? 0 : 3;
}
