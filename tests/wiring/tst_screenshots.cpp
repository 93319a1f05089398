// The screenshot tools run end to end, as scripts/screenshots and scripts/screenshots-composition
// run them, into a temporary folder: every screen they promise is a picture of its size with
// something drawn on it, and nothing else appears anywhere (the output folder, the tool's own
// folder, its working folder, HOME, the temporary folder).

#include "tests/common/testwaits.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every file below folder, by path relative to it; folders end in "/".
QStringList tree(const QString &folder)
{
    // Hidden and system entries are included so that dot-files left behind show up too.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // For a folder /t, the file /t/a/b.png becomes "a/b.png" and the folder /t/a becomes "a/",
        // so an empty folder left behind is still caught.
        out << QDir(folder).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // Sorted, so two listings compare with == whatever order the iterator walks.
    out.sort();
    return out;
}

// What `after` holds and `before` does not, for a message.
QString added(const QStringList &before, const QStringList &after)
{
    // Example: before {a}, after {a, b} gives "b". With the arguments swapped it lists what went
    // missing instead.
    QStringList out;
    for (const QString &entry : after)
        if (!before.contains(entry))
            out << entry;
    return out.join(QStringLiteral(", "));
}

// A picture with something on it: shrunk to a thumbnail, a screen of one colour (or a grab
// before the first frame) has a handful of colours, any drawn page hundreds.
int thumbnailColours(const QImage &image)
{
    // 160 by 100 is 16000 pixels. Smooth scaling blends neighbouring pixels into in-between
    // colours, and converting to RGB32 makes every pixel compare as an opaque colour.
    const QImage thumb = image.scaled(160, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x)
            colours.insert(thumb.pixel(x, y));
    return int(colours.size());
}

// Each pattern yields two names, with %S replaced by each size. "30_idle_%S" gives
// 30_idle_1920x1080 and 30_idle_1280x800, and %S may sit mid-name, as in 25_capture_frame_%S_zoom.
// The copy is needed because replace changes the string in place.
QStringList withSizes(const QStringList &patterns)
{
    QStringList out;
    for (const QString &p : patterns)
        for (const char *size : {"1920x1080", "1280x800"})
            out << QString(p).replace(QStringLiteral("%S"), QLatin1String(size));
    return out;
}

// The exact set of file stems the main tool must write, without extension. Any name it writes
// outside this list fails the test as much as a missing one.
QStringList mainScreens()
{
    QStringList names = {
        "01_mode_picker", "02_dashboard", "03_settings_tab00", "03_settings_tab03", "03_settings_tab03_tools",
        "03_settings_tab07", "03_settings_tab08_filters", "03_settings_tab10", "04_payment_hub_tab1",
        "04_payment_hub_tab2", "05_bank_transfer", "06_settings_account", "06_settings_account_test",
        "07_result_event", "07_result_print_failed", "08_result_studio", "09_filter_editor_stickers",
        "09_filter_editor_texts", "09_filter_screen", "09_filter_signature_pad", "09_gallery_detail",
        "09_gallery_grid", "09_gallery_print_dialog", "09_studio_csv_picker", "09_studio_datetimepicker",
        "09_studio_frame_categories", "09_studio_frame_positions", "09_studio_holepunch", "09_studio_tab04",
        "09_studio_tab05", "09_studio_tab06", "09_studio_tab09", "09_studio_tab10", "10_guest_idle",
        "11_guest_layout", "12_guest_sessionMode", "13_guest_frameType", "14_guest_quantity", "15_guest_qr",
        "16_guest_capture", "17_guest_collection", "18_guest_optionTime", "19_guest_selfCapture",
        "20_guest_selfQr"};
    names << withSizes({"20_settings_tab1_%S", "20_settings_tab2_%S", "21_capture_countdown_%S",
                        "21_settings_general_guestflow_%S", "21_settings_general_liveview_%S",
                        "21_settings_general_resultswitches_%S", "22_capture_taking_%S", "23_capture_done_%S",
                        "24_capture_review_%S", "25_capture_frame_%S_frame", "25_capture_frame_%S_zoom",
                        "25_capture_pose_manual_%S", "25_capture_pose_manual_%S_count_picker",
                        "25_capture_studio_done_%S", "30_idle_%S", "31_sessionmode_%S", "32_frametype_%S",
                        "33_layout_first_%S", "33_layout_next_%S", "34_quantity_%S", "35_payment_voucher_%S",
                        "36_video_mode_banner_%S"});
    return names;
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void toolDrawsEveryScreen_data();
    void toolDrawsEveryScreen();
};

// The tool paths come from build macros. Each row pairs a tool with the full list of screens it
// must leave in the output folder.
void TestScreenshots::toolDrawsEveryScreen_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("screens");
    QTest::newRow("main screens") << QStringLiteral(MQ_SCREENSHOTS_TOOL) << mainScreens();
    QTest::newRow("photo composition")
        << QStringLiteral(MQ_COMPOSITION_TOOL)
        << QStringList{"composition_01_empty", "composition_02_slot_selected", "composition_03_filled_zoomed"};
}

// Runs the tool in a sandbox of four fresh folders and waits for it with a silence watchdog. It
// then checks that the output is exactly the promised pictures, each of the right size and not
// blank, and that nothing new appears in the tool's folder, cwd, home or tmp.
void TestScreenshots::toolDrawsEveryScreen()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, screens);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir root(work.path());
    // "out" is handed to the tool. "cwd", "home" and "tmp" become its working folder, HOME and
    // TMPDIR, and must still be empty afterwards.
    for (const char *sub : {"out", "cwd", "home", "tmp"})
        QVERIFY(root.mkpath(QString::fromLatin1(sub)));
    const QString toolFolder = QFileInfo(tool).absolutePath();
    // Taken before the run; the tool's folder is not empty, so only new entries count against it.
    const QStringList toolFolderBefore = tree(toolFolder);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Where a run could write without asking: each is a folder the test looks into afterwards.
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    // With these removed, the XDG config, data and cache locations fall back to folders under
    // HOME, which points into the sandbox.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    // Windows' shared data location, also sent into the sandbox's home folder.
    env.insert(QStringLiteral("ProgramData"), root.filePath(QStringLiteral("home/ProgramData")));
    // Lets the tool draw without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed so a value in the caller's environment cannot reach the run.
    env.remove(QStringLiteral("MQ_SCREENSHOTS_ONLY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root.filePath(QStringLiteral("cwd")));
    // Both output streams go into one log, so the failure messages show errors alongside progress.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {root.filePath(QStringLiteral("out"))});
    QVERIFY2(process.waitForStarted(TestWaits::kLongMs), qPrintable(process.errorString()));

    // The run takes minutes and says what it does all along. Silence longer than the tool's own
    // bound for one wait (it reports a wait it gives up on) means a hang.
    QByteArray log;
    // Each chunk of output restarts the wait. A wait that ends with no output while the process
    // still runs counts as a hang: it is killed and the last 4000 bytes of its log are shown.
    while (process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(2 * TestWaits::kLongMs)) {
            log += process.readAll();
            continue;
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(TestWaits::kLongMs);
            QFAIL(qPrintable(QStringLiteral("the tool went silent; its last words:\n") + QString::fromUtf8(log.right(4000))));
        }
    }
    // Picks up whatever the tool wrote between the last wait and its exit.
    log += process.readAll();
    const QString tail = QString::fromUtf8(log.right(4000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1; its last words:\n%2").arg(process.exitCode()).arg(tail)));

    // Sorted to match the sorted listing from tree(). A subfolder in out would appear there too
    // and make the lists differ.
    QStringList expected;
    for (const QString &name : std::as_const(screens))
        expected << name + QStringLiteral(".png");
    expected.sort();
    const QStringList written = tree(root.filePath(QStringLiteral("out")));
    // added(written, expected) is what was promised but not written; the reverse is what was
    // written unasked.
    QVERIFY2(written == expected, qPrintable(QStringLiteral("missing: %1; not asked for: %2")
                                                 .arg(added(written, expected), added(expected, written))));

    // For example, "30_idle_1280x800.png" must be 1280 by 800. Names without a size tag are
    // checked only for being readable and not blank.
    static const QRegularExpression sizeTag(QStringLiteral("_(\\d+)x(\\d+)"));
    for (const QString &file : std::as_const(expected)) {
        const QImage image(root.filePath(QStringLiteral("out/") + file));
        QVERIFY2(!image.isNull(), qPrintable(file));
        const QRegularExpressionMatch tag = sizeTag.match(file);
        if (tag.hasMatch())
            QCOMPARE(image.size(), QSize(tag.captured(1).toInt(), tag.captured(2).toInt()));
        const int colours = thumbnailColours(image);
        // A one-colour screen gives only a few thumbnail colours and a drawn page gives hundreds;
        // 64 falls between the two.
        QVERIFY2(colours >= 64, qPrintable(QStringLiteral("%1 looks blank (%2 colours)").arg(file).arg(colours)));
    }

    const QStringList toolFolderAfter = tree(toolFolder);
    QVERIFY2(toolFolderAfter == toolFolderBefore,
             qPrintable(QStringLiteral("new in the tool's folder: ") + added(toolFolderBefore, toolFolderAfter)));
    // Every entry counts, hidden ones included, so even a dot-folder created under HOME fails
    // here.
    for (const char *sub : {"cwd", "home", "tmp"}) {
        const QStringList left = tree(root.filePath(QString::fromLatin1(sub)));
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left in %1: %2").arg(QLatin1String(sub), left.join(", "))));
    }
}

// The test only starts a process and reads images, so it needs no GUI application.
QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
