// The booth as it ships, driven through its window. The program's own start-up (BoothShell, the
// steps main() runs) brings up the real managers and the real main.qml on the default OpenGL scene
// graph under Xvfb; the test then works the window as an operator and as guests would: taps on the
// controls they see, keys into the focused field, waits for what appears on screen. It checks the
// outcomes a person would: the page the printer queue received, the QR code on screen, the rows of
// the database and the files in the event folder.
//
// Walks (each its own process, chosen by name on the command line):
//   eventWalk       operator creates an event, uploads a frame through the touch picker, picks the
//                   printer queue and launches; one guest with filters, print and QR
//   studioPayments  Studio mode: one guest pays by voucher, one by cash on a bill validator at the
//                   end of a pty, one by bank transfer confirmed by a local stand-in service
//   twentySessions  twenty guests in a row: resident memory, open files and threads afterwards,
//                   and the longest GUI-thread block of each session
//   pickersAndDial  a guest pages through three frames with the picker's arrows; a guest turns the
//                   camera's dial to video and back to M
//   pageShapes      every guest screen of an Event and a Studio guest with the booth's page at 16:9,
//                   4:3 and 16:10 in a 1920x1080 window: nothing leaves the page or is cut, no
//                   button covers a text, the cash leave dialog sits on the page's centre
//   consoleSwitches the operator's refused frame uploads said on screen, the result-screen switches
//                   turned on in the console (QR code and date-time stamp on the print, the flip
//                   button), the PIN dialog's keys and "Hủy" with the on-screen keyboard up; one guest
//                   whose printed page carries the QR code (zbarimg) and the stamp in the chosen colour

#include "app/boothshell.h"
#include "app/camerasimulation.h"
#include "app/managerwiring.h"
#include "base/apppaths.h"
#include "base/hugepagememory.h"
#include "camera/cameracontroller.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "filters/filtermanager.h"
#include "imaging/recentimages.h"
#include "payment/banktransferpoller.h"
#include "peripherals/billacceptor.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/framefixture.h"
#include "tests/common/gapmeter.h"
#include "tests/common/processstatus.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "tests/imaging/imagingfixtures.h"
#include "tests/payment/fakesepay.h"
#include "tests/peripherals/ptypair.h"
#include "windowdriver.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSGRendererInterface>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include <cerrno>
#include <numeric>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Like QVERIFY2, but the message, with what the screen shows, is put together only on failure:
// looking through the whole item tree at every step would itself block the GUI thread.
#define VERIFY_SHOWN(condition, message)                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            QFAIL(qPrintable(QString(message) + QStringLiteral("; shown: ") + m_ui->screenTexts()));                  \
    } while (false)

// A helper that may fail ends the calling test function too.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

constexpr auto kQueue = "MQ_PHOTO";
constexpr auto kFrameFile = "khung-cuoi.png";
constexpr int kPoolExpiryMs = 31000; // QThreadPool's idle-thread expiry, and a second
// Composition, printing and saving on a loaded machine: the shared bound of what the booth does
// not promise within a time.
constexpr int kSlowMs = TestWaits::kLongMs;
// A print renders the page at full size and spools it: at load 70 on eight cores one copy reached
// the queue 91 s after the tap.
constexpr int kPrintMs = 3 * kSlowMs;

// The process ids of this process's children (the test's fixtures and what the booth started).
static QSet<QString> childProcesses()
{
    QSet<QString> pids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (children.open(QIODevice::ReadOnly))
            for (const QString &pid : QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                pids.insert(pid);
    }
    return pids;
}

constexpr int kPrice = 50000;  // one print in Studio mode
// Caches (the QML component cache, glyphs) fill in the first guests; after that the booth must
// not keep growing. Eighteen guests may add at most this much allocated and not freed memory
// (about 1 MiB either way was measured here; a leak of a few megabytes a guest goes over).
constexpr qint64 kMemoryMarginKiB = 64 * 1024;
// Resident memory once the allocator has let go of freed buffers: every thread shares one arena,
// so nothing freed stays behind (a worker thread's own arena used to keep up to a heap of photos
// each, 470 to 780 MiB over 18 guests). About 6 MiB was measured over 18 guests here; a booth that
// keeps a few megabytes a guest goes over.
constexpr qint64 kResidentMarginKiB = 128 * 1024;

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Mean difference (0..255) of two pictures of the same scene after both are brought to one small
// size; the printed page is first cropped to what is printed on it (the paper's white margins off).
double meanDifference(QImage a, QImage b)
{
    const QSize size(96, 64);
    a = a.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    b = b.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q))) / 3.0;
        }
    }
    return sum / (size.width() * size.height());
}

QImage inkArea(const QImage &page)
{
    const QImage img = page.convertToFormat(QImage::Format_RGB32);
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 245) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    return right < 0 ? QImage() : img.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

// The bill validator at the far end of the line: answers every status request with its state
// (enabled or inhibited, as the booth last told it) and puts a bill in escrow when the test feeds one.
class BillValidatorDevice : public QObject
{
public:
    explicit BillValidatorDevice(const QString &peer)
    {
        m_port.setPortName(peer);
        m_opened = m_port.open(QIODevice::ReadWrite);
        connect(&m_port, &QSerialPort::readyRead, this, [this] {
            const QByteArray in = m_port.readAll();
            heard += in;
            for (const char c : in) {
                if (c == BillAcceptor::kCmdEnable)
                    enabled = true;
                else if (c == BillAcceptor::kCmdInhibit)
                    enabled = false;
                else if (c == BillAcceptor::kCmdPoll)
                    m_port.write(QByteArray(1, enabled ? BillAcceptor::kCmdEnable : BillAcceptor::kCmdInhibit));
            }
        });
    }
    bool opened() const { return m_opened; }
    void insertBill(quint8 code)
    {
        m_port.write(QByteArray(1, char(code)));
        m_port.flush();
    }
    QByteArray heard;
    bool enabled = false;

private:
    QSerialPort m_port;
    bool m_opened = false;
};

} // namespace

class TestRealWindow : public QObject
{
    Q_OBJECT
public:
    explicit TestRealWindow(TestSandbox &sandbox) : m_sandbox(sandbox) {}

private slots:
    void initTestCase();
    void eventWalk();
    void studioPayments();
    void twentySessions();
    void pickersAndDial();
    void consoleSwitches();
    void pageShapes();
    void cleanupTestCase();

private:
    struct Guest
    {
        QString payment;   // "", "voucher", "cash" or "transfer"
        QString voucher;   // code typed on the voucher pad
        bool filter = false;
        bool print = true; // Event mode: through the print dialog
        bool qr = true;
        bool qrWhilePrinting = false; // "📱 Xem mã QR code" at once after "In Ảnh"
        // Checks a walk makes on the way (on the composition screen, on the result screen before
        // printing); each may fail the test.
        std::function<void()> atComposition = {};
        std::function<void()> atResult = {};
        std::function<void()> atCapture = {};
    };
    struct Resources
    {
        qint64 residentKiB = 0;
        qint64 heldKiB = 0;  // resident after the allocator returned its free pages
        qint64 liveHeapKiB = 0; // what the booth has allocated and not freed
        QStringList files;   // what each open descriptor points at
        QStringList threads; // thread names
        int pooledThreads = 0; // idle or busy pool threads, left out of both lists
    };
    struct Outcome
    {
        QString sessionId;
        QString printedPdf;
        QString qrText;
        QString qrExpected;
        QString shownPicture; // what the result screen showed the guest
        qint64 longestBlockMs = 0;
    };

    // Page shapes.
    void usePageShape(const QString &key, int designH);
    QStringList pageFitProblems() const;
    void checkCentredOnPage(QQuickItem *item, const QString &what);
    QRectF pageBox() const;
    QStringList notWhollyOnPage(const QList<QQuickItem *> &items, const QString &what) const;
    void checkCaptureSlots(int count);
    void checkCompositionFrame();
    void deleteEventAtPageShape();
    void selfBoothDialogsAtPageShape();
    QObject *popupNamed(const QString &objectName) const;

    // The booth.
    void startBooth();
    QObject *booth() const;
    QQuickItem *topScreen() const;
    QString topScreenName() const;
    void waitForScreen(const QString &objectName, int ms = WindowDriver::kScreenWaitMs);
    void shot(const QString &name);
    void tap(const QString &text, int ms = WindowDriver::kScreenWaitMs);
    void tapObject(const QString &objectName, int ms = WindowDriver::kScreenWaitMs);

    // The operator.
    void chooseMode(bool studio);
    void createEvent(const QString &typed, QString *name, int *eventId);
    void openSettingsOf(const QString &eventName);
    void uploadFrameThroughPicker();
    void choosePrinter();
    void shortenCountdowns();
    void storeFilterStep(bool on);
    void launchFromSettings();
    void launchRefusedWithoutFrame();
    void refuseFramesThroughPicker();
    void pickFrame(const QString &file);
    void failedRebuildKeptFromGuests(int eventId);
    void switchResultOptions();
    void pinDialogWithKeyboard(const QString &eventName);
    void studioPricesAboveKeyboard(const QString &eventName);
    void idleStaffButtonsGuarded(int eventId);
    void tapStaffButton(const QString &objectName);
    bool aboveKeyboard(const QQuickItem *item) const;
    bool whollyShown(const QQuickItem *item) const;
    void everyConsoleFieldAboveKeyboard();
    void typeAboveKeyboard(QQuickItem *field, const QString &where, QStringList *faults, bool closeKeyboard = true);
    void scrollToViewBottom(QQuickItem *field);
    void pinMismatchAboveKeyboard();
    void accentPopupClearOfClose();
    void prepareAndLaunch(bool studio, const QString &eventName, bool filters, int *eventId);
    void feedBill(quint8 code);

    // A guest, from the idle screen back to it.
    void runGuest(const Guest &guest, Outcome *out);
    void confirmComposition(QQuickItem *composition, QQuickItem *confirm, const QString &next);
    void pay(const Guest &guest);
    void printThroughDialog(Outcome *out);
    void printThenQrAtOnce(Outcome *out);
    void readQr(Outcome *out);
    void finishStudioResult(Outcome *out);
    QString decodeQrOnScreen(const QString &name);
    QColor shownColour(QQuickItem *item, QPointF at);

    // Outcomes.
    void checkSessionRecorded(const QString &sessionId, int eventId, int photos);
    void checkPrintedPage(const Outcome &outcome, int eventId);
    QString finalImageOf(const QString &sessionId, int eventId);
    void checkQr(const Outcome &outcome);
    void checkPaymentRecorded(const QString &sessionId, const QString &method);
    void checkOverlaysPrinted(const Outcome &outcome, int eventId, const QPointF &stampCentre, const QRectF &qrBox);
    Resources settledResources();
    static void countFilesAndThreads(Resources &r);
    void writeFrameForTheOperator();
    void seedOperatorSettings();
    void installFilterLibrary();

    TestSandbox &m_sandbox;
    CupsScheduler m_cups;
    FakeSePay m_sepay;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<BillValidatorDevice> m_billDevice;
    std::unique_ptr<BoothShell> m_shell;
    QSet<QString> m_fixtureProcesses; // the print scheduler and the serial link the test runs
    int m_transferId = 9000;
    std::unique_ptr<WindowDriver> m_ui;
    QQuickWindow *m_window = nullptr;
    GapMeter m_gaps{10};
    QString m_shots;
    int m_shotCount = 0;
    // While set, every screen the walk looks at is also checked against the page.
    bool m_checkPage = false;
    QString m_shape;
    QStringList m_pageProblems;
};

// ------------------------------------------------------------------------------------------------
// The booth

void TestRealWindow::initTestCase()
{
    for (const char *needed : {"zbarimg", "pdftoppm", "socat"})
        QVERIFY2(!tool(needed).isEmpty(), qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(needed)));
    QVERIFY2(CupsScheduler::missing().isEmpty(), qPrintable(CupsScheduler::missing()));
    const QString cupsProblem = m_cups.start(m_sandbox.filePath("cups"));
    QVERIFY2(cupsProblem.isEmpty(), qPrintable(cupsProblem));
    const QString queueProblem = m_cups.addQueue(kQueue, "PageSize=Custom.6x4in");
    QVERIFY2(queueProblem.isEmpty(), qPrintable(queueProblem));
    m_shots = qEnvironmentVariable("MQ_WINDOW_SHOTS");
    if (!m_shots.isEmpty())
        QDir().mkpath(m_shots);
    writeFrameForTheOperator();
    STEP(installFilterLibrary());
    STEP(seedOperatorSettings());
    STEP(startBooth());
    m_fixtureProcesses = childProcesses();
}

void TestRealWindow::cleanupTestCase()
{
    m_ui.reset();
    if (m_shell)
        m_shell->shutdown();
    m_shell.reset();
    m_billDevice.reset();
    m_pty.reset();
    m_cups.stop();
}

// The operator keeps frames in their Downloads folder, as exported by a design tool: opaque with
// two transparent photo holes, 6x4 inches at 300 dpi.
void TestRealWindow::writeFrameForTheOperator()
{
    const QString folder = m_sandbox.filePath("Downloads/Frames");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(m_sandbox.filePath("Pictures")));
    const QImage frame = Fixtures::frame(QSize(1800, 1200), {QRect(100, 100, 750, 1000), QRect(950, 100, 750, 1000)},
                                         QColor(190, 40, 90));
    QVERIFY(frame.save(folder + "/" + kFrameFile, "PNG"));
    // Something else in the folder that the picker must not offer.
    QFile notes(folder + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
}

// The colour filter the booth is installed with, in its library beside the program: a warm tone.
void TestRealWindow::installFilterLibrary()
{
    const QString cube = m_sandbox.filePath(QStringLiteral("Nắng ấm.cube"));
    QFile f(cube);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray text = "TITLE \"warm\"\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(qMin(1.0, r * 1.0 + 0.18), 'f', 3) + " " + QByteArray::number(g * 0.92, 'f', 3) + " "
                        + QByteArray::number(b * 0.6, 'f', 3) + "\n";
    f.write(text);
    f.close();
    FilterManager library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("filters")));
    QSignalSpy changed(&library, &FilterManager::filtersChanged);
    QVERIFY(library.importFilters({cube}));
    QVERIFY(changed.wait(TestWaits::kLongMs));
    QCOMPARE(library.getFilters().size(), 1);
}

// What the operator set up on an earlier day and the console cannot set here: the bill validator's
// port (a pty, which no port list shows), the Studio prices, the payment methods with the bank
// account, and one printed voucher.
void TestRealWindow::seedOperatorSettings()
{
    QDir().mkpath(m_sandbox.filePath("pty"));
    m_pty = std::make_unique<PtyPair>(m_sandbox.filePath("pty"));
    QVERIFY2(m_pty->start(), "socat could not make the bill validator's line");
    m_billDevice = std::make_unique<BillValidatorDevice>(m_pty->peerLink);
    QVERIFY(m_billDevice->opened());

    DatabaseManager db;
    QVERIFY(db.initialize(AppPaths::instance()->databasePath()));
    const QList<QPair<QString, QString>> settings = {
        {"bill_acceptor_port", m_pty->deviceLink},
        {"voucher_enabled", "true"},
        {"cash_payment_enabled", "true"},
        {"bank_transfer_enabled", "true"},
        {"payment_bank_id", "970422"},
        {"payment_account_no", "0123456789"},
        {"payment_account_name", "MARQUELAN STUDIO"},
        {"payment_sepay_key", "sepay-test-key"},
        {"print_options_nocut", R"([{"qty":1,"price":50000},{"qty":2,"price":80000},{"qty":3,"price":100000}])"},
        // A Studio guest's screens count down by the wall clock (then pick for the guest or end the
        // session), while the walk waits on a loaded machine for prints, pictures and pages: the
        // operator has given guests the most time the console allows.
        {"capture_session_countdown", "600"},
        {"result_screen_countdown", "600"},
    };
    for (const auto &[key, value] : settings)
        QVERIFY2(db.setSetting(key, value), qPrintable(key));
    QVERIFY(db.insertVoucher(QStringLiteral("246810"), QStringLiteral("cash"), 50000, 1, QString(), QString(),
                             QString(), false, 0));
    BankTransferPoller::setDefaultServiceUrl(m_sepay.baseUrl());
}

void TestRealWindow::startBooth()
{
    m_shell = std::make_unique<BoothShell>(qApp);
    QVERIFY2(m_shell->start(), "the booth did not start (database)");
    m_window = qobject_cast<QQuickWindow *>(m_shell->rootObject());
    QVERIFY2(m_window, "main.qml gave no window");
    m_ui = std::make_unique<WindowDriver>(m_window, &m_gaps);
    QVERIFY(QTest::qWaitForWindowExposed(m_window, TestWaits::kLongMs));
    // The first touch on a kiosk gives its window the input focus; without a window manager the
    // test asks for it, or the on-screen keyboard has no field to serve.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window, TestWaits::kLongMs));
    // The booth draws with OpenGL here, as on the kiosk; not the software scene graph.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->rendererInterface() != nullptr, TestWaits::kLongMs);
    QCOMPARE(m_window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QVERIFY(QQuickWindow::sceneGraphBackend() != QLatin1String("software"));
    QVERIFY2(qEnvironmentVariable("QT_QUICK_BACKEND").isEmpty(), "the software renderer was chosen");
    // The deferred start connects the simulated camera body.
    CameraController *camera = m_shell->wiring()->cameraController();
    QTRY_VERIFY_WITH_TIMEOUT(camera->isConnected(), TestWaits::kLongMs);
    QVERIFY(m_ui->waitForText("Chọn chế độ sử dụng"));
    shot("modepicker");
}

QObject *TestRealWindow::booth() const
{
    return m_ui->object(QStringLiteral("boothSession"));
}

QQuickItem *TestRealWindow::topScreen() const
{
    QObject *b = booth();
    if (!b)
        return nullptr;
    QObject *stack = b->property("stack").value<QObject *>();
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

QString TestRealWindow::topScreenName() const
{
    QQuickItem *top = topScreen();
    return top ? top->objectName() : QString();
}

// The guest screen on top of the session's stack, fully faded in; "idle" is the stack's root.
void TestRealWindow::waitForScreen(const QString &objectName, int ms)
{
    const bool shown = m_ui->waitUntil([&] {
        QQuickItem *top = topScreen();
        if (!top || !m_ui->onScreen(top, 0.99))
            return false;
        if (objectName == QLatin1String("idle"))
            return booth()->property("stack").value<QObject *>()->property("depth").toInt() == 1;
        return top->objectName() == objectName;
    }, ms);
    VERIFY_SHOWN(shown, QStringLiteral("screen %1 did not come; on top: %2").arg(objectName, topScreenName()));
}

void TestRealWindow::shot(const QString &name)
{
    qInfo("[walk] %s", qPrintable(name));
    if (m_checkPage) {
        // Judged once the screen has come to rest: a page sliding in, a control growing in (a
        // pulse, a fade) move on only as frames are drawn, and a starved machine draws few. What
        // is wrong must stay wrong over a few more frames, or the page is looked at again.
        if (QQuickItem *top = topScreen())
            (void)m_ui->settled(top);
        QElapsedTimer looking;
        looking.start();
        QStringList problems = pageFitProblems();
        while (!problems.isEmpty() && looking.elapsed() < WindowDriver::kScreenWaitMs) {
            (void)m_ui->framesDrawn(3);
            const QStringList again = pageFitProblems();
            if (again == problems && looking.elapsed() >= 300)
                break;
            problems = again;
        }
        for (const QString &problem : std::as_const(problems))
            m_pageProblems << QStringLiteral("%1 %2: %3").arg(m_shape, name, problem);
    }
    if (m_shots.isEmpty())
        return;
    (void)m_ui->framesDrawn(3);
    const QImage image = m_ui->grab();
    m_ui->testWork([&] {
        return image.save(QStringLiteral("%1/%2-%3.png").arg(m_shots).arg(++m_shotCount, 3, 10, QLatin1Char('0')).arg(name));
    });
}

void TestRealWindow::tap(const QString &text, int ms)
{
    VERIFY_SHOWN(m_ui->tapText(text, ms), QStringLiteral("\"%1\" is not on screen").arg(text));
}

void TestRealWindow::tapObject(const QString &objectName, int ms)
{
    VERIFY_SHOWN(m_ui->tapObject(objectName, ms), QStringLiteral("%1 is not on screen").arg(objectName));
}

// ------------------------------------------------------------------------------------------------
// The operator

void TestRealWindow::chooseMode(bool studio)
{
    STEP(tap(studio ? QStringLiteral("STUDIO") : QStringLiteral("SỰ KIỆN")));
    QVERIFY(m_ui->waitForText(QStringLiteral("+ Mới")));
    shot("dashboard");
}

// "+ Mới", the name typed on the on-screen keyboard, "✨ Tạo Sự Kiện", then the panel closed.
void TestRealWindow::createEvent(const QString &typed, QString *shownName, int *eventId)
{
    STEP(tap(QStringLiteral("+ Mới")));
    QQuickItem *field = m_ui->waitForObject(QStringLiteral("newEventNameField"));
    QVERIFY(field);
    QVERIFY(m_ui->tap(field));
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), TestWaits::kLongMs);
    const bool typedOk = m_ui->typeOnScreen(typed);
    shot("typed");
    QVERIFY2(typedOk, qPrintable("the on-screen keyboard did not come up or lacks a key; field: "
                                 + field->property("text").toString() + "; keyboard: "
                                 + (m_ui->keyboard() ? "up" : "down") + "; focus window: "
                                 + (QGuiApplication::focusWindow() ? "yes" : "none")));
    const QString name = field->property("text").toString();
    QVERIFY2(name.compare(typed, Qt::CaseInsensitive) == 0, qPrintable(name));
    *shownName = name;
    shot("new-event");
    STEP(tap(QStringLiteral("✨ Tạo Sự Kiện")));
    // The panel stays open for the next event; its field is empty again.
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QString(), TestWaits::kLongMs);
    STEP(tapObject(QStringLiteral("newCloseButton")));
    QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
             "the on-screen keyboard stayed up after the panel closed");
    QVERIFY(m_ui->waitForText(name));
    QSqlQuery q(m_shell->database()->database());
    q.prepare(QStringLiteral("SELECT id FROM events WHERE name = :name"));
    q.bindValue(QStringLiteral(":name"), name);
    QVERIFY(q.exec() && q.next());
    *eventId = q.value(0).toInt();
    q.finish();
    QVERIFY(*eventId > 0);
}

void TestRealWindow::openSettingsOf(const QString &eventName)
{
    STEP(tap(eventName));
    // A new event has no frame yet: the panel says so instead of offering it as ready.
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Chưa có khung hình"), WindowDriver::kScreenWaitMs,
                                   WindowDriver::Match::Contains),
                 "the new event is not shown as lacking a frame");
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Sẵn sàng khởi chạy")), "an event without a frame is shown as ready");
    STEP(tap(QStringLiteral("Cài Đặt")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Khung frame")));
    shot("settings");
}

// "+ Tải khung hình" opens the touch picker; the operator goes to Downloads, into Frames, taps the
// frame and "Chọn (1)". The frame is analysed in the background and listed with its two slots.
void TestRealWindow::uploadFrameThroughPicker()
{
    STEP(tap(QStringLiteral("Khung frame")));
    STEP(tap(QStringLiteral("+ Tải khung hình")));
    QVERIFY(m_ui->waitForObject(QStringLiteral("pickerGrid")));
    shot("picker-pictures");
    STEP(tap(QStringLiteral("Tải về")));
    STEP(tap(QStringLiteral("Frames")));
    QVERIFY(m_ui->waitForText(QString::fromLatin1(kFrameFile)));
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("notes.txt")), "the picker offers a file that is no image");
    STEP(tap(QString::fromLatin1(kFrameFile)));
    shot("picker-chosen");
    STEP(tap(QStringLiteral("Chọn (1)")));
    QVERIFY(m_ui->waitUntilGone(QStringLiteral("Chọn (1)")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("2 slots"), kSlowMs), "the uploaded frame is not listed with its slots");
    shot("frames-tab");
}

void TestRealWindow::choosePrinter()
{
    STEP(tap(QStringLiteral("Cài Đặt Máy In")));
    QQuickItem *box = m_ui->waitForObject(QStringLiteral("printerBox"), kSlowMs);
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->property("count").toInt() > 0, kSlowMs);
    QVERIFY(m_ui->tap(box));
    STEP(tap(QString::fromLatin1(kQueue)));
    QQuickItem *line = m_ui->waitForObject(QStringLiteral("connectionLine"));
    QVERIFY(line);
    QTRY_VERIFY_WITH_TIMEOUT(line->property("text").toString().contains(QString::fromLatin1(kQueue)), kSlowMs);
    shot("printer-tab");
}

// "Cài Đặt Chụp": two photos a guest, one second of countdown before each, as an operator sets a
// quick booth. Each SpinBox is stepped down with its "−" side.
void TestRealWindow::shortenCountdowns()
{
    STEP(tap(QStringLiteral("Cài Đặt Chụp")));
    QVERIFY(m_ui->waitForText(QStringLiteral("📸  Cài Đặt Chụp")));
    shot("capture-tab-before");
    const struct
    {
        const char *label;
        int target;
    } boxes[] = {{"Số ảnh chụp", 2}, {"Thời gian đếm ngược ảnh đầu tiên", 1}, {"Thời gian đếm ngược ảnh tiếp theo", 1}};
    for (const auto &box : boxes) {
        QQuickItem *spin = m_ui->controlBesideLabel(QString::fromUtf8(box.label), "QQuickSpinBox");
        QVERIFY2(spin, box.label);
        qInfo() << box.label << spin->property("value") << spin->property("displayText") << spin->parentItem();
        QQuickItem *down = spin->property("down").value<QObject *>()->property("indicator").value<QQuickItem *>();
        QVERIFY(down);
        for (int guard = 0; spin->property("value").toInt() > box.target && guard < 40; ++guard) {
            const int before = spin->property("value").toInt();
            QVERIFY(m_ui->tap(down));
            VERIFY_SHOWN(m_ui->waitUntil([&] { return spin->property("value").toInt() < before; }, WindowDriver::kScreenWaitMs),
                         QStringLiteral("%1: still %2 (\"%3\") after \"−\"")
                             .arg(QString::fromUtf8(box.label), spin->property("value").toString(),
                                  spin->property("displayText").toString()));
        }
        QCOMPARE(spin->property("value").toInt(), box.target);
    }
    shot("capture-tab");
}

// The console has no switch for the filter step yet: the walks store the setting as the console
// would, before launching.
void TestRealWindow::storeFilterStep(bool on)
{
    QVERIFY(m_shell->wiring()->eventManager()->setAppSetting(QStringLiteral("filter_enabled"),
                                                             on ? QStringLiteral("true") : QStringLiteral("false")));
}

void TestRealWindow::launchFromSettings()
{
    STEP(tap(QStringLiteral("Khởi Chạy")));
    QVERIFY(booth());
    STEP(waitForScreen(QStringLiteral("idle")));
    shot("idle");
}

// The console's "Khởi Chạy" on an event without a frame: the operator is told why, and no guest
// ever meets the empty frame list.
void TestRealWindow::launchRefusedWithoutFrame()
{
    STEP(tap(QStringLiteral("Khởi Chạy")));
    // Named by the tab it is in, not by the console the operator is already in.
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("⚠ Chưa có khung hình — thêm khung ở tab “Khung frame” rồi mới khởi chạy được")),
                 "the console launched an event without a frame without a word");
    QElapsedTimer shown;
    shown.start();
    shot("launch-refused");
    // Still there after the usual notices have gone (meaningful only while its own time runs).
    QTest::qWait(4000);
    if (shown.elapsed() < 9000)
        VERIFY_SHOWN(m_ui->itemWithText(QStringLiteral("⚠ Chưa có khung hình — thêm khung ở tab “Khung frame” rồi mới khởi chạy được"),
                                        WindowDriver::Match::Exact, 0.5),
                     "the refusal went away before it could be read");
    QVERIFY2(!booth(), "the console launched a guest session for an event without a frame");
    QVERIFY(m_ui->waitForText(QStringLiteral("Khung frame")));
}

// A bill goes into the validator until the booth takes it (its accept byte). One sent while the
// booth had the line closed (a read error on a starved machine ends the line, and the booth opens
// it again and re-enables the validator) was never seen: a real validator hands such a bill back
// and the guest puts it in again, once the booth polls the line again.
void TestRealWindow::feedBill(quint8 code)
{
    for (int attempt = 1;; ++attempt) {
        const qsizetype from = m_billDevice->heard.size();
        m_billDevice->insertBill(code);
        bool taken = false;
        bool reopened = false;
        QVERIFY2(m_ui->waitUntil([&] {
                     const QByteArray after = m_billDevice->heard.mid(from);
                     taken = after.contains(BillAcceptor::kCmdAck);
                     reopened = !taken && after.contains(BillAcceptor::kCmdEnable);
                     return taken || reopened;
                 }, kSlowMs),
                 "the booth neither took the bill nor opened its line again");
        if (taken)
            return;
        qWarning("feedBill: the booth opened the bill validator's line again before it saw bill 0x%x; it goes in again", code);
        QVERIFY2(attempt < 3, "the bill went unseen three times");
        const qsizetype reopenedAt = m_billDevice->heard.size();
        QVERIFY(m_ui->waitUntil([&] { return m_billDevice->heard.mid(reopenedAt).contains(BillAcceptor::kCmdPoll); }, kSlowMs));
    }
}

// The operator's morning: the mode, a new event, its frame, the printer, a quick capture rhythm,
// the filter step, and "Khởi Chạy".
void TestRealWindow::prepareAndLaunch(bool studio, const QString &eventName, bool filters, int *eventId)
{
    STEP(chooseMode(studio));
    QString name;
    STEP(createEvent(eventName, &name, eventId));
    STEP(openSettingsOf(name));
    STEP(uploadFrameThroughPicker());
    STEP(choosePrinter());
    STEP(shortenCountdowns());
    STEP(storeFilterStep(filters));
    STEP(launchFromSettings());
}

// ------------------------------------------------------------------------------------------------
// A guest

void TestRealWindow::runGuest(const Guest &guest, Outcome *out)
{
    STEP(waitForScreen(QStringLiteral("idle")));
    out->sessionId = booth()->property("sessionId").toString();
    QVERIFY2(out->sessionId.startsWith(QLatin1String("session_")), qPrintable(out->sessionId));
    m_gaps.reset();

    // A touch anywhere on the idle screen starts (with the live-view background there is no prompt).
    QVERIFY(m_ui->tap(topScreen()));
    const bool studio = !guest.payment.isEmpty();
    if (studio) {
        // Studio: print size, frame, number of prints, then payment.
        STEP(waitForScreen(QStringLiteral("step_frameType")));
        shot("frametype");
        STEP(tap(QStringLiteral("Tiêu chuẩn 10×15 cm")));
        STEP(tap(QStringLiteral("Tiếp tục")));
    }
    STEP(waitForScreen(QStringLiteral("step_layout")));
    shot("layout");
    STEP(tapObject(QStringLiteral("layoutContinue")));
    if (studio) {
        STEP(waitForScreen(QStringLiteral("step_quantity")));
        shot("quantity");
        STEP(tap(QStringLiteral("Tiếp tục")));
        STEP(pay(guest));
    }

    // Capture: two shots on the simulated body, counted down on screen.
    STEP(waitForScreen(QStringLiteral("captureScreen")));
    QQuickItem *capture = topScreen();
    shot("capture");
    if (guest.atCapture)
        STEP(guest.atCapture());
    VERIFY_SHOWN(m_ui->waitUntil([&] { return capture->property("capturedCount").toInt() == 2
                                           && capture->property("_savingCount").toInt() == 0; }, kSlowMs),
                 "the shots did not arrive");
    shot("captured");
    if (QQuickItem *picture = m_ui->objectOnScreen(QStringLiteral("captureCompletePicture")))
        QVERIFY(m_ui->tap(picture));
    STEP(tapObject(QStringLiteral("continueButton")));

    // Composition: the guest puts each shot into its slot, then goes on.
    STEP(waitForScreen(QStringLiteral("photoCompositionScreen"), kSlowMs));
    QQuickItem *composition = topScreen();
    shot("composition");
    if (guest.atComposition)
        STEP(guest.atComposition());
    QQuickItem *grid = m_ui->waitForObject(QStringLiteral("shotGrid"));
    QVERIFY(grid);
    for (int i = 0; i < 2; ++i) {
        QQuickItem *cell = nullptr;
        QVERIFY(m_ui->waitUntil([&] {
            const QList<QQuickItem *> cells = grid->property("contentItem").value<QQuickItem *>()->childItems();
            for (QQuickItem *c : cells)
                if (c->property("index").toInt() == i && m_ui->onScreen(c))
                    cell = c;
            return cell != nullptr;
        }, WindowDriver::kScreenWaitMs));
        QVERIFY2(m_ui->waitForPictures(cell, kSlowMs), "a shot's thumbnail did not show");
        QVERIFY(m_ui->tap(cell));
    }
    // The guest looks at the frame with both photos in it before going on.
    for (int i = 0; i < 2; ++i) {
        QQuickItem *photo = nullptr;
        QVERIFY(m_ui->waitUntil([&] {
            photo = m_ui->objectOnScreen(QStringLiteral("slotPhoto%1").arg(i), 0.5);
            return photo && m_ui->picturesShown(photo);
        }, kSlowMs));
    }
    shot("composed");
    QQuickItem *confirm = m_ui->waitForObject(QStringLiteral("confirmButton"), kSlowMs);
    QVERIFY(confirm);
    QVERIFY2(m_ui->waitUntil([&] { return composition->property("canConfirm").toBool(); }, kSlowMs),
             "the composition cannot be confirmed");
    STEP(confirmComposition(composition, confirm, guest.filter ? QStringLiteral("filterScreen") : QStringLiteral("step_result")));

    if (guest.filter) {
        STEP(waitForScreen(QStringLiteral("filterScreen"), kSlowMs));
        shot("filter");
        STEP(tap(QStringLiteral("Nắng ấm"), kSlowMs));
        shot("filtered");
        STEP(tapObject(QStringLiteral("continueButton"), kSlowMs));
    }

    STEP(waitForScreen(QStringLiteral("step_result"), kSlowMs));
    // The guest sees their picture before they print it.
    QQuickItem *picture = m_ui->waitForObject(QStringLiteral("resultImage"), kSlowMs);
    QVERIFY2(picture && m_ui->waitForPictures(picture, kSlowMs), "the result screen shows no picture");
    out->shownPicture = QUrl(picture->property("source").toString()).toLocalFile();
    if (out->shownPicture.isEmpty())
        out->shownPicture = picture->property("source").toString();
    shot("result");
    if (guest.atResult)
        STEP(guest.atResult());
    if (studio) {
        STEP(finishStudioResult(out));
    } else {
        if (guest.print && guest.qrWhilePrinting) {
            STEP(printThenQrAtOnce(out));
        } else {
            if (guest.print)
                STEP(printThroughDialog(out));
            if (guest.qr)
                STEP(readQr(out));
        }
    }
    out->longestBlockMs = m_gaps.longest();
}

// "Tiếp Theo ▶" on the composition. A collage that takes longer than the screen waits for (on a
// starved machine it can) ends in "Ghép ảnh mất quá lâu. Vui lòng thử lại." and the screen is
// handed back: the guest presses again, as the booth asks, and then gets the collage made meanwhile.
void TestRealWindow::confirmComposition(QQuickItem *composition, QQuickItem *confirm, const QString &next)
{
    QSignalSpy stuck(composition, SIGNAL(stuckMessageChanged()));
    QVERIFY(stuck.isValid());
    // Each press queues another collage behind the one still being made; a starved machine took
    // 42 s for one. A guest keeps pressing for as long as this.
    QElapsedTimer pressing;
    pressing.start();
    for (int press = 1;; ++press) {
        stuck.clear();
        QVERIFY(m_ui->tap(confirm));
        bool handedBack = false;
        QString said;
        const bool moved = m_ui->waitUntil([&] {
            if (topScreenName() == next)
                return true;
            const QString message = composition->property("stuckMessage").toString();
            if (!message.isEmpty())
                said = message;
            // The message came and went, and the overlay is gone: the screen waits for a new press.
            handedBack = stuck.count() >= 2 && !composition->property("processing").toBool()
                         && composition->property("canConfirm").toBool();
            return handedBack;
        }, kSlowMs);
        if (moved && !handedBack)
            return;
        VERIFY_SHOWN(handedBack, QStringLiteral("screen %1 did not come after the composition was confirmed; on top: %2")
                                     .arg(next, topScreenName()));
        // Only the wait running out is the machine's slowness; a failed collage is a fault.
        VERIFY_SHOWN(said.isEmpty() || said == QStringLiteral("Ghép ảnh mất quá lâu. Vui lòng thử lại."),
                     QStringLiteral("the composition said: %1").arg(said));
        qInfo("[walk] the collage took longer than the composition screen waits (press %d); pressing again", press);
        VERIFY_SHOWN(pressing.elapsed() < 2 * kSlowMs,
                     QStringLiteral("no collage in %1 s and %2 presses").arg(pressing.elapsed() / 1000).arg(press));
    }
}

// The payment hub: the voucher typed on its keypad, a banknote into the validator, or a bank
// transfer that the notification service reports with the reference shown on screen.
void TestRealWindow::pay(const Guest &guest)
{
    STEP(waitForScreen(QStringLiteral("step_payment")));
    QQuickItem *hub = topScreen();
    QCOMPARE(hub->property("totalPrice").toInt(), kPrice);
    shot("payment");
    if (guest.payment == QLatin1String("voucher")) {
        STEP(tap(QStringLiteral("🎟️  Voucher")));
        for (const QChar digit : guest.voucher) {
            QQuickItem *key = m_ui->itemWithTextIn(hub, QString(digit));
            QVERIFY2(key && m_ui->tap(key), qPrintable(QStringLiteral("no key %1 on the pad").arg(digit)));
        }
        QVERIFY(m_ui->waitForText(guest.voucher));
        shot("voucher-typed");
        STEP(tap(QStringLiteral("Áp dụng Voucher  →")));
    } else if (guest.payment == QLatin1String("cash-partial")) {
        // 20.000 in, the guest turns back: the booth asks in the middle of the page; the guest
        // stays and pays the rest.
        STEP(tap(QStringLiteral("💵  Tiền Mặt")));
        QVERIFY2(m_ui->waitUntil([&] { return m_billDevice->enabled; }, kSlowMs), "the bill validator was not enabled");
        STEP(feedBill(0x41));
        QVERIFY(m_ui->waitForText(QStringLiteral("20.000 ₫"), kSlowMs, WindowDriver::Match::Contains));
        STEP(tapObject(QStringLiteral("paymentBack")));
        QQuickItem *asked = m_ui->waitForText(QStringLiteral("Bạn đã đưa vào máy 20.000 ₫"));
        VERIFY_SHOWN(asked, "the booth did not ask before the guest left with money in the validator");
        QQuickItem *dialogCard = asked->parentItem() ? asked->parentItem()->parentItem() : nullptr;
        QVERIFY(dialogCard && m_ui->settled(dialogCard));
        STEP(checkCentredOnPage(dialogCard, QStringLiteral("the cash leave dialog")));
        shot("cash-leave");
        STEP(tapObject(QStringLiteral("cashLeaveStay")));
        QVERIFY(m_ui->waitUntilGone(QStringLiteral("Bạn đã đưa vào máy 20.000 ₫")));
        // One bill after another, each once the validator has answered a status request since the
        // last (as a real one does while it stacks the bill).
        const auto nextBill = [&](quint8 code) {
            const qsizetype heard = m_billDevice->heard.size();
            QVERIFY(m_ui->waitUntil([&] { return m_billDevice->heard.size() > heard + 1; }, kSlowMs));
            STEP(feedBill(code));
        };
        STEP(nextBill(0x40));
        QVERIFY(m_ui->waitForText(QStringLiteral("30.000 ₫"), kSlowMs, WindowDriver::Match::Contains));
        STEP(nextBill(0x41));
        QVERIFY(m_ui->waitForText(QStringLiteral("✅  Thanh Toán Thành Công!"), kSlowMs, WindowDriver::Match::Exact, 0.05));
    } else if (guest.payment == QLatin1String("cash")) {
        STEP(tap(QStringLiteral("💵  Tiền Mặt")));
        QVERIFY(m_ui->waitForText(QStringLiteral("💵  Đưa tiền vào máy đọc")));
        QVERIFY2(m_ui->waitUntil([&] { return m_billDevice->enabled; }, kSlowMs), "the bill validator was not enabled");
        shot("cash");
        STEP(feedBill(0x42)); // 50 000 VND
        QVERIFY(m_ui->waitForText(QStringLiteral("✅  Thanh Toán Thành Công!"), kSlowMs, WindowDriver::Match::Exact, 0.05));
    } else if (guest.payment == QLatin1String("transfer")) {
        STEP(tap(QStringLiteral("📱  Quét QR")));
        QQuickItem *reference = m_ui->waitForObject(QStringLiteral("paymentReference"));
        QVERIFY(reference);
        const QString ref = reference->property("text").toString();
        QVERIFY2(ref.startsWith(QLatin1String("SEVQR")), qPrintable(ref));
        shot("transfer");
        // The guest's bank sends the money with the reference; the service lists it.
        const QByteArray when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        m_sepay.replies.append({200, "{\"transactions\":[{\"id\":\"" + QByteArray::number(++m_transferId)
                                         + "\",\"transaction_content\":\"CK " + ref.toUtf8() + " chup anh\",\"amount_in\":\""
                                         + QByteArray::number(kPrice) + "\",\"account_number\":\"0123456789\","
                                         "\"transaction_date\":\"" + when + "\"}]}"});
        VERIFY_SHOWN(m_ui->waitUntil([&] { return topScreenName() == QLatin1String("captureScreen"); }, kSlowMs),
                     "the transfer was not confirmed");
    } else {
        QFAIL(qPrintable("no such payment: " + guest.payment));
    }
}

void TestRealWindow::printThroughDialog(Outcome *out)
{
    const QStringList before = m_cups.documents();
    STEP(tapObject(QStringLiteral("eventPrintButton"), kSlowMs));
    STEP(tapObject(QStringLiteral("dialogPrint")));
    shot("printing");
    QStringList now;
    VERIFY_SHOWN(m_ui->waitUntil([&] { return (now = m_cups.documents()).size() > before.size(); }, kPrintMs),
                 "no job reached the printer queue");
    out->printedPdf = now.constLast();
    shot("printed");
}

// "In Ảnh", then at once "📱 Xem mã QR code": the QR screen covers the result screen while the
// print's overlays are still being drawn, and the print keeps what the guest put on it.
void TestRealWindow::printThenQrAtOnce(Outcome *out)
{
    const QStringList before = m_cups.documents();
    STEP(tapObject(QStringLiteral("eventPrintButton"), kSlowMs));
    STEP(tapObject(QStringLiteral("dialogPrint")));
    STEP(readQr(out));
    QStringList now;
    VERIFY_SHOWN(m_ui->waitUntil([&] { return (now = m_cups.documents()).size() > before.size(); }, kPrintMs),
                 "no job reached the printer queue");
    out->printedPdf = now.constLast();
}

// What zbarimg reads in the window as it is on screen now.
QString TestRealWindow::decodeQrOnScreen(const QString &name)
{
    const QString file = m_sandbox.filePath(name + ".png");
    const QImage window = m_ui->grab();
    return m_ui->testWork([&] {
        if (!window.save(file))
            return QStringLiteral("(the grab could not be saved)");
        QProcess zbar;
        zbar.start(tool("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        zbar.waitForFinished(TestWaits::kLongMs);
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    });
}

// Event mode: the QR screen, then the next guest from it.
void TestRealWindow::readQr(Outcome *out)
{
    STEP(tap(QStringLiteral("📱 Xem mã QR code")));
    STEP(waitForScreen(QStringLiteral("step_qr")));
    QQuickItem *qrScreen = topScreen();
    out->qrExpected = qrScreen->property("galleryUrl").toString();
    QVERIFY2(out->qrExpected.startsWith(QLatin1String("http")), qPrintable(out->qrExpected));
    QVERIFY2(m_ui->waitForPictures(qrScreen, kSlowMs), "the QR code did not show");
    shot("qr");
    // Compared by the walk once the rest is checked: a QR that does not scan should not hide them.
    out->qrText = decodeQrOnScreen("qr-" + out->sessionId);
    STEP(tap(QStringLiteral("📸  Chụp Lượt Mới")));
    STEP(waitForScreen(QStringLiteral("idle")));
    const QString next = booth()->property("sessionId").toString();
    QVERIFY2(!next.isEmpty() && next != out->sessionId, "the next guest did not get a new session");
}

// Studio: the paid print goes out with "🖨️ In Ảnh", the QR code is on the result panel, and the
// next guest comes after "Bạn đã quét QR chưa?".
void TestRealWindow::finishStudioResult(Outcome *out)
{
    const QStringList before = m_cups.documents();
    STEP(tapObject(QStringLiteral("studioPrintButton"), kSlowMs));
    QStringList now;
    VERIFY_SHOWN(m_ui->waitUntil([&] { return (now = m_cups.documents()).size() > before.size(); }, kPrintMs),
                 "no job reached the printer queue");
    out->printedPdf = now.constLast();
    QQuickItem *qr = m_ui->waitForObject(QStringLiteral("studioQr"), kSlowMs);
    QVERIFY2(qr && m_ui->waitForPictures(qr, kSlowMs), "the result panel shows no QR code");
    shot("studio-printed");
    out->qrExpected = m_shell->wiring()->s3Uploader()->buildSessionUrl(m_shell->database()->getMachineHwid(),
                                                                       booth()->property("eventId").toInt(), out->sessionId);
    out->qrText = decodeQrOnScreen("qr-" + out->sessionId);
    STEP(tap(QStringLiteral("▶ Chụp Lượt Mới")));
    STEP(tap(QStringLiteral("Đã quét, tiếp tục")));
    STEP(waitForScreen(QStringLiteral("idle")));
    const QString next = booth()->property("sessionId").toString();
    QVERIFY2(!next.isEmpty() && next != out->sessionId, "the next guest did not get a new session");
}

// ------------------------------------------------------------------------------------------------
// Outcomes

void TestRealWindow::checkSessionRecorded(const QString &sessionId, int eventId, int photos)
{
    DatabaseManager *db = m_shell->database();
    QVariantMap row;
    QVERIFY2(m_ui->waitUntil([&] {
        QSqlQuery q(db->database());
        q.prepare(QStringLiteral("SELECT status, photo_count, event_id FROM sessions WHERE session_id = :s"));
        q.bindValue(QStringLiteral(":s"), sessionId);
        if (!q.exec() || !q.next())
            return false;
        row = {{"status", q.value(0)}, {"photo_count", q.value(1)}, {"event_id", q.value(2)}};
        q.finish();
        return row.value("status").toString() == QLatin1String("completed");
    }, kSlowMs), qPrintable(QStringLiteral("session %1 is not completed: %2").arg(sessionId, QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact))));
    QCOMPARE(row.value("event_id").toInt(), eventId);
    int originals = 0;
    for (const PhotoRecord &p : db->getPhotosForEvent(eventId)) {
        if (p.sessionId != sessionId || p.type != QLatin1String("original"))
            continue;
        ++originals;
        QVERIFY2(QFileInfo(p.filePath).isFile() && QFileInfo(p.filePath).size() > 0, qPrintable(p.filePath));
        QVERIFY2(p.filePath.startsWith(m_sandbox.filePath("Pictures/Dizodivivi/Events/")), qPrintable(p.filePath));
    }
    QCOMPARE(originals, photos);
    QCOMPARE(row.value("photo_count").toInt(), photos);
}

QString TestRealWindow::finalImageOf(const QString &sessionId, int eventId)
{
    for (const PhotoRecord &p : m_shell->database()->getPhotosForEvent(eventId))
        if (p.sessionId == sessionId && p.type == QLatin1String("collage"))
            return p.filePath;
    return {};
}

// The page the queue received shows the picture the guest saw on the result screen, and the
// session's recorded final image is that picture too: upright, unstretched, same content.
void TestRealWindow::checkPrintedPage(const Outcome &outcome, int eventId)
{
    const QString out = m_sandbox.filePath("page-" + outcome.sessionId);
    QCOMPARE(QProcess::execute(tool("pdftoppm"), {"-r", "40", "-png", "-singlefile", outcome.printedPdf, out}), 0);
    const QImage page(out + ".png");
    QVERIFY2(!page.isNull(), qPrintable(outcome.printedPdf));
    const QImage printed = inkArea(page);
    QVERIFY2(!printed.isNull(), "the printed page is blank");
    const QString finalImage = finalImageOf(outcome.sessionId, eventId);
    if (!m_shots.isEmpty())
        page.save(m_shots + "/page-" + outcome.sessionId + ".png");
    const QList<QPair<QString, QString>> references = {{"the picture on the result screen", outcome.shownPicture},
                                                       {"the session's recorded final image", finalImage}};
    for (const auto &[what, file] : references) {
        const QImage reference(file);
        QVERIFY2(!reference.isNull(), qPrintable(QStringLiteral("%1 (%2) cannot be read").arg(what, file)));
        const double ratioPrinted = double(printed.width()) / printed.height();
        const double ratioReference = double(reference.width()) / reference.height();
        QVERIFY2(qAbs(ratioPrinted - ratioReference) < 0.08,
                 qPrintable(QStringLiteral("printed %1x%2, %3 %4x%5").arg(printed.width()).arg(printed.height())
                                .arg(what).arg(reference.width()).arg(reference.height())));
        const double diff = meanDifference(printed, reference);
        qInfo("printed page against %s: mean difference %.1f of 255", qPrintable(what), diff);
        QVERIFY2(diff < 12, qPrintable(QStringLiteral("the printed page is not %1 (%2 apart)").arg(what).arg(diff)));
    }
}

// One revenue record for the session, of its payment method and the price; a voucher is used up.
void TestRealWindow::checkPaymentRecorded(const QString &sessionId, const QString &method)
{
    QSqlQuery q(m_shell->database()->database());
    q.prepare(QStringLiteral("SELECT COUNT(*), MAX(payment_method), MAX(amount_required), MAX(cash_received), "
                             "MAX(transfer_amount), MAX(change_amount) FROM revenue_records WHERE session_id = :s"));
    q.bindValue(QStringLiteral(":s"), sessionId);
    QVERIFY(q.exec() && q.next());
    const int rows = q.value(0).toInt();
    const QString recorded = q.value(1).toString();
    const int required = q.value(2).toInt(), cash = q.value(3).toInt(), transfer = q.value(4).toInt(), change = q.value(5).toInt();
    q.finish();
    QCOMPARE(rows, 1);
    QCOMPARE(recorded, method);
    QCOMPARE(required, kPrice);
    QCOMPARE(cash, method == QLatin1String("cash") ? kPrice : 0);
    QCOMPARE(transfer, method == QLatin1String("transfer") ? kPrice : 0);
    QCOMPARE(change, 0);
    if (method == QLatin1String("voucher")) {
        QVERIFY(q.exec(QStringLiteral("SELECT used, session_id FROM vouchers WHERE code = '246810'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toString(), sessionId);
        q.finish();
    }
}

// Memory, open files and threads once the booth has finished its background work (photos saved,
// video encoded, print spooled) and the worker pool has let its idle threads go.
TestRealWindow::Resources TestRealWindow::settledResources()
{
    // A guest's slideshow may still be encoding (an encoder process and its pipe) after the pool
    // has gone idle: wait for every process the booth started to end.
    const bool idle = m_ui->waitUntil([this] {
        return QThreadPool::globalInstance()->activeThreadCount() == 0
               && (childProcesses() - m_fixtureProcesses).isEmpty();
    }, kSlowMs);
    if (!idle)
        qWarning("the worker pool or a child process was still busy");
    QTest::qWait(3000); // a last queued result, a closing socket
    // Idle pool threads live on for half a minute, each with its event loop's descriptor; how many
    // are still alive is chance: let them go before counting. The shared pool is drained; the
    // booth's own pools (printing, printer status, composing, video clean-up) are waited out, so
    // that only threads in steady use (the status poll every 3 s) are left in either count.
    QThreadPool::globalInstance()->waitForDone(kSlowMs);
    QTest::qWait(kPoolExpiryMs);
    Resources r;
    r.residentKiB = residentKiB();
    // The decoded pictures of the last sessions are kept on purpose, up to a budget of up to 1 GiB
    // for ten minutes: twenty quick guests fill it. Left out, what remains is what the booth holds.
    RecentImages::clear();
    // glibc keeps the freed pages of the big image buffers (tens of megabytes each) until the
    // booth's idle release asks for them back: the raw figure swings by hundreds of megabytes with
    // when that last ran. What the booth still holds is the resident memory once the allocator has
    // let go of them, and, what no allocator's keeping changes, the bytes allocated and not freed.
    malloc_trim(0);
    r.heldKiB = residentKiB();
    const struct mallinfo2 heap = mallinfo2();
    r.liveHeapKiB = qint64((heap.uordblks + heap.hblkhd) / 1024);
    countFilesAndThreads(r);
    return r;
}

// The open descriptors and threads a guest could leave behind. Pool threads are not among them:
// a pool keeps an idle thread for its expiry time and starts another when a task comes while its
// threads are busy, so how many live at one instant is chance (on a starved machine two outlived
// the wait above). They are left out, each with the eventfd of its event loop; every other
// descriptor or thread, another eventfd included, still counts.
void TestRealWindow::countFilesAndThreads(Resources &r)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        r.threads << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : task);
    }
    r.pooledThreads = int(r.threads.removeAll(QStringLiteral("Thread (pooled)")));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        r.files << QFileInfo(fds.filePath(fd)).symLinkTarget();
    for (int pooled = 0; pooled < r.pooledThreads; ++pooled) {
        const auto eventfd = std::find_if(r.files.begin(), r.files.end(), [](const QString &file) {
            return file.endsWith(QLatin1String("anon_inode:[eventfd]"));
        });
        if (eventfd != r.files.end())
            r.files.erase(eventfd);
    }
    r.files.sort();
    r.threads.sort();
}

// The QR code grabbed from the window scans (zbarimg) to the session's gallery address.
void TestRealWindow::checkQr(const Outcome &outcome)
{
    QVERIFY2(outcome.qrText == outcome.qrExpected,
             qPrintable(QStringLiteral("the QR on screen reads \"%1\", not \"%2\"").arg(outcome.qrText, outcome.qrExpected)));
}

// ------------------------------------------------------------------------------------------------
// Walks

void TestRealWindow::eventWalk()
{
    int eventId = -1;
    STEP(prepareAndLaunch(false, QStringLiteral("tiec cuoi"), true, &eventId));

    Outcome outcome;
    STEP(runGuest(Guest{QString(), QString(), true, true, true}, &outcome));
    qInfo("session %s: longest GUI-thread block %lld ms", qPrintable(outcome.sessionId), outcome.longestBlockMs);

    STEP(checkPrintedPage(outcome, eventId));
    STEP(checkSessionRecorded(outcome.sessionId, eventId, 2));
    STEP(checkQr(outcome));
}

// Studio mode: three guests, one per payment. Each pays the one-print price, shoots, prints and
// finds its QR code on the result panel; the books hold one record per session.
void TestRealWindow::studioPayments()
{
    int eventId = -1;
    STEP(prepareAndLaunch(true, QStringLiteral("studio tet"), true, &eventId));

    for (const QString &payment : {QStringLiteral("voucher"), QStringLiteral("cash"), QStringLiteral("transfer")}) {
        Outcome outcome;
        STEP(runGuest(Guest{payment, QStringLiteral("246810"), true, true, true}, &outcome));
        qInfo("%s session %s: longest GUI-thread block %lld ms", qPrintable(payment), qPrintable(outcome.sessionId),
              outcome.longestBlockMs);
        STEP(checkPaymentRecorded(outcome.sessionId, payment));
        STEP(checkPrintedPage(outcome, eventId));
        STEP(checkSessionRecorded(outcome.sessionId, eventId, 2));
        STEP(checkQr(outcome));
    }
    STEP(idleStaffButtonsGuarded(eventId));
}

// The idle screen's staff buttons fade out a minute after it was made (a guest's turn is longer):
// the first touch on a faded one only brings them back, as a person who knows the booth does.
void TestRealWindow::tapStaffButton(const QString &objectName)
{
    QQuickItem *button = m_ui->object(objectName);
    QVERIFY2(button, qPrintable(objectName));
    if (!m_ui->onScreen(button)) {
        QVERIFY(m_ui->tapAt(button->mapToScene(QPointF(button->width() / 2, button->height() / 2))));
        VERIFY_SHOWN(m_ui->waitForObject(objectName), QStringLiteral("a touch did not bring %1 back").arg(objectName));
    }
    STEP(tapObject(objectName));
}

// The idle screen's staff buttons of a running Studio event. With security on, "⌂", "Xem ảnh" and
// "⚙" each ask for the admin PIN under their own subtitle, "Hủy" leaves the guest's screen as it
// was, and the right PIN behind "⚙" opens the console. With security off "⚙" opens it at once.
void TestRealWindow::idleStaffButtonsGuarded(int eventId)
{
    EventManager *events = m_shell->wiring()->eventManager();
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("true")));
    STEP(waitForScreen(QStringLiteral("idle")));
    const struct
    {
        const char *button;
        bool byName;
        const char *subtitle;
    } guarded[] = {{"idle_home", true, "Yêu cầu xác thực để thoát sự kiện"},
                   {"▤  Xem ảnh", false, "Yêu cầu xác thực để xem ảnh"},
                   {"idle_settings", true, "Yêu cầu xác thực để vào Cài đặt"}};
    for (const auto &g : guarded) {
        const QString button = QString::fromUtf8(g.button);
        if (g.byName)
            STEP(tapStaffButton(button));
        else
            STEP(tap(button));
        VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Nhập mật khẩu Admin")),
                     QStringLiteral("%1 on the Studio idle screen did not ask for the PIN").arg(button));
        QQuickItem *subtitle = m_ui->waitForObject(QStringLiteral("pinSubtitle"));
        QVERIFY(subtitle);
        QCOMPARE(subtitle->property("text").toString(), QString::fromUtf8(g.subtitle));
        shot("idle-pin");
        if (button == QLatin1String("idle_settings"))
            break;
        STEP(tapObject(QStringLiteral("pinCancel")));
        VERIFY_SHOWN(m_ui->waitUntilGone(QStringLiteral("Nhập mật khẩu Admin")), "\"Hủy\" did not close the PIN dialog");
        QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
                 "the keyboard stayed up after the PIN dialog was cancelled");
        STEP(waitForScreen(QStringLiteral("idle")));
    }
    QVERIFY(m_ui->waitForObject(QStringLiteral("pinField")));
    QVERIFY2(m_ui->typeOnScreen(events->getAppSetting(QStringLiteral("admin_pin"), QStringLiteral("7351"))),
             "the on-screen keyboard did not come up for the PIN");
    STEP(tapObject(QStringLiteral("pinConfirm")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Khung frame")), "the right PIN did not open the console");
    shot("idle-pin-console");

    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("false")));
    STEP(tap(QStringLiteral("Trang chủ")));
    STEP(chooseMode(true));
    STEP(tap(events->getEventDetails(eventId).value(QStringLiteral("name")).toString()));
    STEP(tap(QStringLiteral("Khởi Chạy")));
    STEP(waitForScreen(QStringLiteral("idle")));
    STEP(tapStaffButton(QStringLiteral("idle_settings")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Khung frame")), "\"⚙\" with security off did not open the console");
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Nhập mật khẩu Admin"), WindowDriver::Match::Exact, 0.01),
             "\"⚙\" asked for the PIN with security off");

    // "Khởi Chạy" on the console opened from the running session relaunches in its place: one
    // session page, not a second one stacked over the first (both would answer the event).
    const auto sessionPages = [&] {
        int count = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("boothSession"))
                ++count;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_ui->window()->contentItem());
        return count;
    };
    QCOMPARE(sessionPages(), 1);
    STEP(tap(QStringLiteral("Khởi Chạy")));
    STEP(waitForScreen(QStringLiteral("idle")));
    VERIFY_SHOWN(m_ui->waitUntil([&] { return sessionPages() == 1; }, WindowDriver::kScreenWaitMs),
                 QStringLiteral("the console's launch left %1 session pages").arg(sessionPages()));
    shot("console-relaunch");
}

// Twenty guests in a row in one process: nothing crashes, and after the twentieth the booth holds
// about the memory, exactly the open files and the threads it held after the second.
void TestRealWindow::twentySessions()
{
    int eventId = -1;
    // The filter step's own composite is the slowest part of a guest; it runs in the other walks.
    STEP(prepareAndLaunch(false, QStringLiteral("ngay dai"), false, &eventId));

    Resources second;
    QList<qint64> blocks;
    for (int guest = 1; guest <= 20; ++guest) {
        Outcome outcome;
        QElapsedTimer took;
        took.start();
        STEP(runGuest(Guest{QString(), QString(), false, true, true}, &outcome));
        blocks << outcome.longestBlockMs;
        qInfo("guest %d, session %s: %lld s, longest GUI-thread block %lld ms, resident %lld KiB", guest,
              qPrintable(outcome.sessionId), took.elapsed() / 1000, outcome.longestBlockMs, residentKiB());
        STEP(checkSessionRecorded(outcome.sessionId, eventId, 2));
        if (guest == 2)
            STEP(second = settledResources());
    }
    const Resources twentieth = settledResources();
    qInfo("resident memory after guest 2: %lld KiB (%lld KiB held), after guest 20: %lld KiB (%lld KiB held); "
          "held memory %+lld KiB", second.residentKiB, second.heldKiB, twentieth.residentKiB, twentieth.heldKiB,
          twentieth.heldKiB - second.heldKiB);
    qInfo("allocated and not freed after guest 2: %lld KiB, after guest 20: %lld KiB (%+lld KiB)", second.liveHeapKiB,
          twentieth.liveHeapKiB, twentieth.liveHeapKiB - second.liveHeapKiB);
    qInfo("open files: %d -> %d; threads: %d -> %d; pool threads left out: %d -> %d", int(second.files.size()),
          int(twentieth.files.size()), int(second.threads.size()), int(twentieth.threads.size()), second.pooledThreads,
          twentieth.pooledThreads);
    qInfo("longest GUI-thread block per session (ms): %s",
          qPrintable(std::accumulate(blocks.cbegin(), blocks.cend(), QString(),
                                     [](const QString &a, qint64 b) { return a + (a.isEmpty() ? "" : " ") + QString::number(b); })));
    QVERIFY2(twentieth.liveHeapKiB - second.liveHeapKiB < kMemoryMarginKiB,
             qPrintable(QStringLiteral("allocated memory grew by %1 KiB over 18 guests").arg(twentieth.liveHeapKiB - second.liveHeapKiB)));
    QVERIFY2(twentieth.heldKiB - second.heldKiB < kResidentMarginKiB,
             qPrintable(QStringLiteral("held memory grew by %1 KiB over 18 guests").arg(twentieth.heldKiB - second.heldKiB)));
    // What one snapshot holds and the other does not, each entry as often as it is missing.
    const auto unmatched = [](QStringList from, const QStringList &minus) {
        for (const QString &entry : minus)
            from.removeOne(entry);
        return from.join(QStringLiteral(", "));
    };
    QVERIFY2(twentieth.files.size() <= second.files.size(),
             qPrintable(QStringLiteral("open files grew; only after guest 20: %1; only after guest 2: %2; threads only "
                                       "after guest 20: %3; only after guest 2: %4")
                            .arg(unmatched(twentieth.files, second.files), unmatched(second.files, twentieth.files),
                                 unmatched(twentieth.threads, second.threads),
                                 unmatched(second.threads, twentieth.threads))));
    QVERIFY2(twentieth.threads.size() <= second.threads.size(),
             qPrintable("threads grew; only after guest 20: " + unmatched(twentieth.threads, second.threads)));
    // The count still sees a leak: an eventfd (what the pool threads' descriptors look like) and a
    // thread planted now show up, whatever the pools hold meanwhile.
    const int planted = ::eventfd(0, EFD_CLOEXEC);
    QVERIFY(planted >= 0);
    std::promise<void> named;
    std::promise<void> release;
    std::thread stray([&named, released = release.get_future()] {
        prctl(PR_SET_NAME, "stray");
        named.set_value();
        released.wait();
    });
    named.get_future().wait();
    Resources withLeak;
    countFilesAndThreads(withLeak);
    release.set_value();
    stray.join();
    ::close(planted);
    const QStringList plantedFiles = unmatched(withLeak.files, twentieth.files).split(QStringLiteral(", "));
    QVERIFY2(plantedFiles.contains(QStringLiteral("/proc/self/fd/anon_inode:[eventfd]")),
             qPrintable("a planted eventfd went unseen; only after planting: " + plantedFiles.join(", ")));
    QVERIFY2(unmatched(withLeak.threads, twentieth.threads).split(QStringLiteral(", ")).contains(QStringLiteral("stray")),
             "a planted thread went unseen");
}


// What the screen shows at a point of an item (in the item's own coordinates).
QColor TestRealWindow::shownColour(QQuickItem *item, QPointF at)
{
    const QImage screen = m_ui->grab();
    const QPointF p = item->mapToScene(at) * m_window->effectiveDevicePixelRatio();
    return screen.pixelColor(p.toPoint());
}

namespace {
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
}
QString colourText(const QColor &c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}
} // namespace

// The frame picker's arrows page through an event's three frames, each in its own colour: the
// chosen frame comes to the middle of the screen, the counter follows, and the arrow that leads
// nowhere fades. Then a guest turns the camera's dial to video: the banner shows the dial's modes
// with VIDEO marked red in the middle and M marked as the goal; it follows the dial to Av, and
// once the dial is back on M the banner goes and the live view returns.
void TestRealWindow::pickersAndDial()
{
    EventManager *events = m_shell->wiring()->eventManager();
    CameraController *camera = m_shell->wiring()->cameraController();
    EdsSimulator *body = CameraSimulation::simulator();
    QVERIFY2(body, "the simulated camera body is not installed");
    // The event and its frames, as the operator left them on an earlier day.
    QVERIFY(events->createEvent(QStringLiteral("ba khung"), QStringLiteral("Sảnh A"), QStringLiteral("2026-05-01T10:00:00")));
    int eventId = -1;
    {
        QSqlQuery q(m_shell->database()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM events WHERE name = 'ba khung'")) && q.next());
        eventId = q.value(0).toInt();
    }
    const QString folder = events->eventFramesFolder(eventId);
    const QMap<QString, QColor> colours = {{QStringLiteral("a_rose.png"), QColor(230, 120, 140)},
                                           {QStringLiteral("b_mint.png"), QColor(120, 210, 170)},
                                           {QStringLiteral("c_sky.png"), QColor(110, 160, 235)}};
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        QVERIFY(writeAnalysedFrame(folder + QLatin1Char('/') + it.key(), QSize(1200, 1800),
                                   {QRect(150, 150, 900, 700), QRect(150, 950, 900, 700)}, it.value()));

    STEP(chooseMode(false));
    STEP(tap(QStringLiteral("ba khung")));
    QVERIFY(m_ui->waitUntil([&] { QQuickItem *b = m_ui->object(QStringLiteral("launchButton"));
                                  return b && b->isEnabled(); }, kSlowMs));
    STEP(tapObject(QStringLiteral("launchButton")));
    STEP(waitForScreen(QStringLiteral("idle")));
    QVERIFY(m_ui->tap(topScreen()));
    STEP(waitForScreen(QStringLiteral("step_layout")));
    QQuickItem *picker = topScreen();
    QVERIFY(m_ui->waitUntil([&] { return picker->property("layouts").toList().size() == 3; }, kSlowMs));
    QVERIFY(m_ui->waitForText(QStringLiteral("1 / 3")));
    shot("picker-first");

    // The frame the guest sees in the middle: its colour at the middle of the screen's left frame edge.
    auto checkMiddle = [&](int index) {
        const QString fileName = picker->property("layouts").toList().value(index).toMap().value("fileName").toString();
        QQuickItem *carousel = m_ui->object(QStringLiteral("layoutCarousel"));
        QVERIFY(carousel);
        QQuickItem *current = carousel->property("currentItem").value<QQuickItem *>();
        QVERIFY(current);
        const bool centred = m_ui->waitUntil([&] {
            const QPointF c = current->mapToScene(QPointF(current->width() / 2, current->height() / 2));
            return qAbs(c.x() - m_window->width() / 2.0) < 4 && current->height() > carousel->height() * 0.9;
        }, WindowDriver::kScreenWaitMs);
        VERIFY_SHOWN(centred, QStringLiteral("frame %1 did not come to the middle").arg(index + 1));
        QVERIFY(m_ui->settled(current));
        // The frame's picture is decoded in the background and drawn at a later frame: a person
        // looks until it is there.
        QVERIFY2(m_ui->waitForPictures(current, kSlowMs), qPrintable(QStringLiteral("frame %1 shows no picture").arg(index + 1)));
        QColor seen;
        (void)m_ui->waitUntil([&] {
            seen = shownColour(current, QPointF(current->width() * 0.05, current->height() * 0.5));
            return near(seen, colours.value(fileName));
        }, WindowDriver::kScreenWaitMs);
        QVERIFY2(near(seen, colours.value(fileName)),
                 qPrintable(QStringLiteral("the middle shows %1, not the frame %2").arg(colourText(seen), fileName)));
    };
    STEP(checkMiddle(0));
    QVERIFY2(!m_ui->objectOnScreen(QStringLiteral("layoutPrev")), "the arrow back is not faded on the first frame");
    STEP(tapObject(QStringLiteral("layoutNext")));
    QVERIFY(m_ui->waitForText(QStringLiteral("2 / 3")));
    STEP(checkMiddle(1));
    shot("picker-second");
    STEP(tapObject(QStringLiteral("layoutNext")));
    QVERIFY(m_ui->waitForText(QStringLiteral("3 / 3")));
    STEP(checkMiddle(2));
    QVERIFY2(m_ui->waitUntil([&] { return !m_ui->objectOnScreen(QStringLiteral("layoutNext")); }, WindowDriver::kScreenWaitMs),
             "the arrow on is not faded on the last frame");
    QVERIFY(m_ui->object(QStringLiteral("layoutNext"))->isVisible());
    STEP(tapObject(QStringLiteral("layoutPrev")));
    QVERIFY(m_ui->waitForText(QStringLiteral("2 / 3")));
    STEP(checkMiddle(1));

    // The dial turned to video while the guest chooses.
    QVERIFY2(m_ui->waitUntil([&] { return camera->isConnected(); }, kSlowMs), "the camera was not connected before the dial turned");
    body->setModeDial(0, 0x14);
    QVERIFY(m_ui->waitForText(QStringLiteral("Yêu cầu chế độ M (Manual)"), kSlowMs));
    auto checkMarked = [&](const QString &label) {
        QQuickItem *cell = nullptr;
        QQuickItem *strip = m_ui->object(QStringLiteral("modeStrip"));
        QVERIFY(strip);
        const bool centred = m_ui->waitUntil([&] {
            cell = m_ui->objectOnScreen(QStringLiteral("mode_") + label);
            if (!cell || cell->property("mark").toString() != QLatin1String("current-wrong"))
                return false;
            const qreal dx = cell->mapToScene(QPointF(cell->width() / 2, 0)).x()
                             - strip->mapToScene(QPointF(strip->width() / 2, 0)).x();
            return qAbs(dx) < 2;
        }, kSlowMs);
        VERIFY_SHOWN(centred, label + QStringLiteral(" is not marked in the middle of the strip"));
        QVERIFY(m_ui->settled(cell));
        QQuickItem *goal = m_ui->objectOnScreen(QStringLiteral("mode_M"));
        QVERIFY(goal);
        // Drawn at a frame to come on a starved machine: looked at until it is.
        QColor red, ring;
        const auto redCurrent = [&] { return red.red() > 180 && red.green() < 100 && red.blue() < 100; };
        const auto greenGoal = [&] { return ring.green() > 150 && ring.red() < 150; };
        (void)m_ui->waitUntil([&] {
            red = shownColour(cell, QPointF(cell->width() * 0.08, cell->height() * 0.5));
            ring = shownColour(goal, QPointF(goal->width() / 2, 1));
            return redCurrent() && greenGoal();
        }, WindowDriver::kScreenWaitMs);
        QVERIFY2(redCurrent(), qPrintable("current mode drawn " + colourText(red)));
        QVERIFY2(greenGoal(), qPrintable("the goal M is drawn " + colourText(ring)));
    };
    STEP(checkMarked(QStringLiteral("VIDEO")));
    QVERIFY(camera->cameraInVideoMode());
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Camera mất kết nối")), "the disconnect banner shows over the video-mode banner");
    shot("video-mode");
    // The guest tries another mode: the banner follows once the camera front looks again.
    body->setModeDial(0, 0x02);
    STEP(checkMarked(QStringLiteral("Av")));
    shot("video-mode-av");
    body->setModeDial(0, 3);
    VERIFY_SHOWN(m_ui->waitUntilGone(QStringLiteral("Yêu cầu chế độ M (Manual)"), kSlowMs), "the banner stayed with the dial on M");
    QVERIFY(m_ui->waitUntil([&] { return camera->isConnected() && camera->isLiveViewActive() && !camera->cameraInVideoMode(); }, kSlowMs));
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Camera mất kết nối")), "the disconnect banner shows after the dial came back");
    QCOMPARE(topScreen(), picker);
    QCOMPARE(picker->property("currentIndex").toInt(), 1);
    shot("picker-after-dial");
}

// ------------------------------------------------------------------------------------------------
// The console's switches, refusals and PIN dialog

// "+ Tải khung hình", Downloads, Frames, the file, "Chọn (1)": the frames tab's touch picker.
void TestRealWindow::pickFrame(const QString &file)
{
    STEP(tap(QStringLiteral("+ Tải khung hình")));
    QVERIFY(m_ui->waitForObject(QStringLiteral("pickerGrid")));
    STEP(tap(QStringLiteral("Tải về")));
    STEP(tap(QStringLiteral("Frames")));
    STEP(tap(file));
    STEP(tap(QStringLiteral("Chọn (1)")));
    QVERIFY(m_ui->waitUntilGone(QStringLiteral("Chọn (1)")));
}

// Files beside the good frame that the booth must refuse, saying why on screen: a text file named
// .png and a PNG cut short, which the picker marks as unreadable and does not let be chosen, and a
// real PNG with a transparent speck but no photo slot, refused once uploaded.
void TestRealWindow::refuseFramesThroughPicker()
{
    const QString folder = m_sandbox.filePath("Downloads/Frames");
    {
        QFile text(folder + "/ghi-chu.png");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Danh sach khach moi: 120 nguoi\n");
    }
    QImage speck(1800, 1200, QImage::Format_ARGB32);
    speck.fill(QColor(30, 90, 160));
    for (int y = 600; y < 603; ++y)
        for (int x = 900; x < 903; ++x)
            speck.setPixelColor(x, y, Qt::transparent);
    QVERIFY(speck.save(folder + "/khong-o.png", "PNG"));
    {
        // A whole frame's first third: a copy stopped half-way.
        QFile whole(folder + "/khong-o.png");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(folder + "/cat-do.png");
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 3));
    }

    STEP(tap(QStringLiteral("Khung frame")));
    STEP(tap(QStringLiteral("+ Tải khung hình")));
    QVERIFY(m_ui->waitForObject(QStringLiteral("pickerGrid")));
    STEP(tap(QStringLiteral("Tải về")));
    STEP(tap(QStringLiteral("Frames")));
    for (const QString &file : {QStringLiteral("ghi-chu.png"), QStringLiteral("cat-do.png")}) {
        QQuickItem *name = m_ui->waitForText(file);
        QVERIFY(name);
        QQuickItem *mark = nullptr;
        const bool marked = m_ui->waitUntil([&] {
            for (QQuickItem *kid : name->parentItem()->childItems())
                if (kid->objectName() == QLatin1String("pickerUnreadable") && kid->isVisible())
                    mark = kid;
            return mark != nullptr;
        }, kSlowMs);
        VERIFY_SHOWN(marked, "the tile of " + file + " shows no sign that it cannot be read");
        STEP(tap(file));
        VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Không đọc được \"%1\" — file hỏng hoặc không phải ảnh, không chọn được").arg(file)),
                     "a tap on " + file + " does not say that it cannot be read");
        QVERIFY2(!m_ui->itemWithText(QStringLiteral("Chọn (1)")), qPrintable(file + " was chosen"));
    }
    shot("picker-unreadable");
    STEP(tapObject(QStringLiteral("pickerCancel")));
    QVERIFY(m_ui->waitUntil([&] { return !m_ui->objectOnScreen(QStringLiteral("pickerGrid"), 0.01); }, WindowDriver::kScreenWaitMs));

    const struct
    {
        const char *file;
        const char *reason;
    } refusals[] = {{"khong-o.png", "không có ô trong suốt"}};
    for (const auto &r : refusals) {
        const QString file = QString::fromUtf8(r.file);
        STEP(pickFrame(file));
        // Said on the tab (and in the page's notice), in Vietnamese, with the file and the reason.
        const QString line = QStringLiteral("Không thêm được khung \"%1\"").arg(file);
        QQuickItem *shown = nullptr;
        VERIFY_SHOWN(m_ui->waitUntil([&] {
            for (QQuickItem *item : m_ui->itemsWithText(line, WindowDriver::Match::Contains))
                if (item->objectName().startsWith(QLatin1String("refusedText")))
                    shown = item;
            return shown != nullptr;
        }, kSlowMs), "the refused upload of " + file + " is not said on the frames tab");
        const QString text = shown->property("text").toString();
        QVERIFY2(text.contains(QString::fromUtf8(r.reason)), qPrintable(text));
        shot("refused-" + file);
    }
    // Nothing was added.
    QVERIFY(m_ui->waitForText(QStringLiteral("Không có khung hình, vui lòng tải lên")));
}

// A frame of a shape no paper has is taken while frames keep their own size; when the operator
// then has frames follow the printer's canvas, its rebuild fails: the console says so on the
// page, the frames tab lists it with the reason, and guests no longer get it.
void TestRealWindow::failedRebuildKeptFromGuests(int eventId)
{
    const QImage wide = Fixtures::frame(QSize(2400, 400), {QRect(100, 50, 500, 300), QRect(1300, 50, 500, 300)},
                                        QColor(30, 90, 160));
    QVERIFY(wide.save(m_sandbox.filePath("Downloads/Frames/sai-ti-le.png"), "PNG"));
    EventManager *events = m_shell->wiring()->eventManager();
    STEP(tap(QStringLiteral("Khung frame")));
    STEP(pickFrame(QStringLiteral("sai-ti-le.png")));
    QVERIFY2(m_ui->waitUntil([&] { return events->getLayouts(eventId).size() == 2; }, kSlowMs),
             "the wide frame was not taken while frames keep their own size");

    STEP(tap(QStringLiteral("Cài Đặt Máy In")));
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Độ phân giải ảnh trong khung")), "no resolution choice on the printer tab");
    QQuickItem *box = m_ui->waitForObject(QStringLiteral("downloadResolutionBox"), kSlowMs);
    VERIFY_SHOWN(box, "no resolution choice on the printer tab");
    QVERIFY(m_ui->tap(box));
    STEP(tap(QStringLiteral("Theo máy in — như hiện tại (~9MP)")));
    const QString notice = QStringLiteral("Khung \"sai-ti-le.png\" tạm ẩn với khách");
    VERIFY_SHOWN(m_ui->waitForText(notice, kSlowMs, WindowDriver::Match::Contains, 0.3),
                 "the failed rebuild is not said on the settings page");
    shot("rebuild-failed-notice");
    STEP(tap(QStringLiteral("Khung frame")));
    QQuickItem *panel = m_ui->waitForObject(QStringLiteral("failedFramesPanel"), kSlowMs);
    VERIFY_SHOWN(panel, "the frames tab does not list the frame whose rebuild failed");
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("• sai-ti-le.png: Không dựng lại được khung theo độ phân giải mới"),
                                   WindowDriver::kScreenWaitMs, WindowDriver::Match::Contains),
                 "the failed frame's reason is not shown");
    shot("rebuild-failed-tab");
    const QVariantList guests = events->getLayouts(eventId);
    QCOMPARE(guests.size(), 1);
    QCOMPARE(guests.first().toMap().value(QStringLiteral("fileName")).toString(), QString::fromLatin1(kFrameFile));
}

// "Cài Đặt Chung": the QR code, the date-time stamp and the flip button switched on as an
// operator does, each said by the page's notice and stored; in Event mode there is no
// print-immediately card (it belongs to the paid Studio mode).
void TestRealWindow::switchResultOptions()
{
    STEP(tap(QStringLiteral("Cài Đặt Chung")));
    EventManager *events = m_shell->wiring()->eventManager();
    const struct
    {
        const char *card;
        const char *notice;
        const char *key;
    } switches[] = {{"Gán Mã QR Lên Ảnh", "Đã bật: Mã QR Code", "qr_code_enabled"},
                    {"Thêm Ngày Giờ Lên Ảnh", "Đã bật: Ngày Giờ Lên Ảnh", "datetime_overlay_enabled"},
                    {"Bật Lật Ảnh Sau Khi Chụp", "Đã bật: Lật ảnh sau khi chụp", "flip_photo_enabled"}};
    for (const auto &sw : switches) {
        const QString card = QString::fromUtf8(sw.card);
        QCOMPARE(events->getAppSetting(QString::fromLatin1(sw.key), "false"), QStringLiteral("false"));
        VERIFY_SHOWN(m_ui->scrollTo(card), "no card " + card);
        STEP(tap(card));
        // The QR's notice also says, with no cloud storage set up here, that the QR will not work yet.
        VERIFY_SHOWN(m_ui->waitForText(QString::fromUtf8(sw.notice), WindowDriver::kScreenWaitMs,
                                       WindowDriver::Match::Contains, 0.3),
                     QStringLiteral("no notice for ") + card);
        QCOMPARE(events->getAppSetting(QString::fromLatin1(sw.key), "false"), QStringLiteral("true"));
        if (QLatin1String(sw.key) == QLatin1String("qr_code_enabled")) {
            VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("⚠ Chưa cấu hình cloud — mã QR trên ảnh chưa mở được ảnh của "
                                                       "khách cho tới khi cấu hình cloud (tab Tài Khoản, mục Cấu Hình AWS).")),
                         "the QR switch without cloud storage does not say the QR will not work");
            QQuickItem *warning = m_ui->waitForObject(QStringLiteral("qrWithoutCloud"));
            VERIFY_SHOWN(warning && warning->property("text").toString().contains(QStringLiteral("Chưa cấu hình cloud")),
                         "the QR switch without cloud storage does not say the QR will not work");
            shot("qr-without-cloud");
        }
    }
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Bật IN Ngay Sau Khi Ghép Ảnh"), WindowDriver::Match::Exact, 0.01),
             "the print-immediately card shows in Event mode");
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Gán Mã QR Lên Ảnh")), "the QR card went away");
    shot("result-switches");
}

// Whether the item's lower edge is above the on-screen keyboard (which is up).
bool TestRealWindow::aboveKeyboard(const QQuickItem *item) const
{
    const QQuickItem *keyboard = m_ui->keyboard();
    if (!item || !keyboard)
        return false;
    const qreal bottom = item->mapToScene(QPointF(0, item->height())).y();
    return bottom <= keyboard->mapToScene(QPointF(0, 0)).y() + 1;
}

// Inside the window and inside every clipping parent, all of it: a field cut by its tab's edge
// shows only part of what is typed.
bool TestRealWindow::whollyShown(const QQuickItem *item) const
{
    if (!item || !item->isVisible())
        return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(1, 1, -1, -1);
    if (!QRectF(0, 0, m_window->width(), m_window->height()).contains(box))
        return false;
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(box))
            return false;
    }
    return true;
}

// One field as an operator meets it: scrolled to the bottom of what its tab shows (where the
// keyboard comes up), tapped, typed into on the keyboard's side, and then it must be wholly on
// screen and above the keyboard. What was typed is taken back.
void TestRealWindow::scrollToViewBottom(QQuickItem *field)
{
    QQuickItem *flick = nullptr;
    for (QQuickItem *p = field->parentItem(); p && !flick; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            flick = p;
    if (flick) {
        m_ui->testWork([&] {
            const qreal fieldBottom = field->mapToItem(flick, QPointF(0, field->height())).y();
            const qreal contentY = flick->property("contentY").toReal();
            const qreal maxY = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", qBound<qreal>(0, contentY + fieldBottom - (flick->height() - 8), maxY));
            return 0;
        });
        QTest::qWait(50);
    }
}

void TestRealWindow::typeAboveKeyboard(QQuickItem *field, const QString &where, QStringList *faults, bool closeKeyboard)
{
    QPointer<QQuickItem> guard(field);
    scrollToViewBottom(field);
    if (!m_ui->onScreen(field, 0.3)) {
        faults->append(where + ": not reachable on screen");
        return;
    }
    QVERIFY(m_ui->tap(field));
    if (!m_ui->waitUntil([&] { return guard && guard->hasActiveFocus(); }, WindowDriver::kScreenWaitMs)) {
        faults->append(where + ": a tap did not give it the focus");
        return;
    }
    if (!m_ui->waitUntil([&] { return m_ui->keyboard() != nullptr; }, WindowDriver::kScreenWaitMs)) {
        faults->append(where + ": the keyboard did not come up");
        return;
    }
    const QString before = field->property("text").toString();
    m_ui->key(Qt::Key_End);
    m_ui->type(QStringLiteral("1"));
    const bool shown = m_ui->waitUntil([&] { return guard && aboveKeyboard(guard) && whollyShown(guard); }, WindowDriver::kScreenWaitMs);
    if (!shown) {
        const QRectF box = guard ? guard->mapRectToScene(QRectF(0, 0, guard->width(), guard->height())) : QRectF();
        const QQuickItem *kb = m_ui->keyboard();
        faults->append(QStringLiteral("%1: not wholly above the keyboard (field %2..%3, keyboard top %4)")
                           .arg(where).arg(box.top()).arg(box.bottom())
                           .arg(kb ? kb->mapToScene(QPointF(0, 0)).y() : -1));
        shot("field-under-keyboard-" + QString::number(faults->size()));
    }
    if (guard && guard->property("text").toString() != before)
        m_ui->key(Qt::Key_Backspace);
    if (guard && guard->property("text").toString() != before)
        faults->append(where + ": what was typed could not be taken back");
    if (!closeKeyboard)
        return;
    STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
             "the keyboard stayed up after its ✕");
}

// The two new PINs typed apart, each field at the bottom of what the tab shows when tapped: the
// warning under them comes up with them, whole and above the keyboard (it was cut to its top half).
void TestRealWindow::pinMismatchAboveKeyboard()
{
    QQuickItem *first = m_ui->object(QStringLiteral("newPinField"));
    QQuickItem *second = m_ui->object(QStringLiteral("confirmPinField"));
    // The warning by what it says: it is hidden until the PINs differ.
    QQuickItem *line = m_ui->testWork([&] {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (item->property("text").toString() == QStringLiteral("⚠ Mật khẩu xác nhận không khớp"))
                found = item;
            for (QQuickItem *kid : item->childItems())
                visit(kid);
        };
        visit(m_window->contentItem());
        return found;
    });
    QVERIFY(first && second && line);
    for (QQuickItem *field : {first, second}) {
        scrollToViewBottom(field);
        QVERIFY(m_ui->tap(field));
        QVERIFY(m_ui->waitUntil([&] { return field->hasActiveFocus() && m_ui->keyboard() != nullptr; }, WindowDriver::kScreenWaitMs));
        m_ui->key(Qt::Key_End);
        m_ui->type(field == first ? QStringLiteral("1234") : QStringLiteral("12"));
    }
    // Once it has its place (a column places a line it just showed at the next frame) and the
    // tab has scrolled.
    QVERIFY(m_ui->waitUntil([&] { return line->isVisible() && line->y() > 0; }, WindowDriver::kScreenWaitMs));
    const bool shown = m_ui->waitUntil([&] { return aboveKeyboard(line) && whollyShown(line); }, WindowDriver::kScreenWaitMs);
    shot("pin-mismatch-keyboard");
    const QRectF box = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    VERIFY_SHOWN(shown, QStringLiteral("\"⚠ Mật khẩu xác nhận không khớp\" is not wholly shown above the keyboard (%1..%2, keyboard top %3)")
                            .arg(box.top()).arg(box.bottom())
                            .arg(m_ui->keyboard() ? m_ui->keyboard()->mapToScene(QPointF(0, 0)).y() : -1));
    first->setProperty("text", QString());
    second->setProperty("text", QString());
    STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs));
}

// A long press on "o" opens the key's accent pop-up above the keyboard: no part of it lies under
// the keyboard's ✕ (the pop-up of the keys on the right opened where the ✕ sat, hiding "ỗ" and
// "ộ"), and sliding onto "ộ" types it, as in "Hội".
void TestRealWindow::accentPopupClearOfClose()
{
    STEP(tap(QStringLiteral("Cài Đặt Chung")));
    QPointer<QQuickItem> field;
    QVERIFY(m_ui->waitUntil([&] { return (field = m_ui->object(QStringLiteral("textField0"))) != nullptr; }, kSlowMs));
    // In the middle of the tab: the page's notices (the last export's) show near its bottom.
    m_ui->testWork([&] {
        QQuickItem *flick = field->parentItem();
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        if (flick) {
            const qreal centre = field->mapToItem(flick, QPointF(0, field->height() / 2)).y();
            const qreal maxY = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", qBound<qreal>(0, flick->property("contentY").toReal() + centre - flick->height() / 2, maxY));
        }
        return 0;
    });
    QVERIFY(m_ui->tap(field));
    QVERIFY(m_ui->waitUntil([&] { return field && field->hasActiveFocus() && m_ui->keyboard(); }, WindowDriver::kScreenWaitMs));
    QQuickItem *panel = m_ui->keyboard();
    QVERIFY(m_ui->settled(panel));
    QQuickItem *close = m_ui->waitForObject(QStringLiteral("keyboardCloseButton"));
    QVERIFY(close);
    const QString before = field->property("text").toString();
    m_ui->key(Qt::Key_End);
    QQuickItem *key = m_ui->testWork([&] {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!found && item->property("displayText").isValid() && item->property("text").toString() == QLatin1String("o")
                && m_ui->onScreen(item))
                found = item;
            for (QQuickItem *kid : item->childItems())
                visit(kid);
        };
        visit(panel);
        return found;
    });
    QVERIFY2(key, "no \"o\" key on the keyboard");
    const QPoint at = key->mapToScene(QPointF(key->width() / 2, key->height() / 2)).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, at);
    // The pop-up's letters, in either case (the keyboard capitalises by itself), drawn a little
    // transparent but for the chosen one.
    const auto accentShown = [&] {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            const QVariant v = item->property("text");
            if (!found && v.typeId() == QMetaType::QString && v.toString().compare(QStringLiteral("ộ"), Qt::CaseInsensitive) == 0
                && !item->property("displayText").isValid() && m_ui->onScreen(item, 0.5))
                found = item;
            for (QQuickItem *kid : item->childItems())
                visit(kid);
        };
        visit(panel);
        return found;
    };
    QQuickItem *accent = nullptr;
    const bool opened = m_ui->waitUntil([&] { return (accent = accentShown()) != nullptr; }, WindowDriver::kScreenWaitMs);
    if (!opened)
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, at);
    VERIFY_SHOWN(opened, "a long press on \"o\" showed no \"ộ\"");
    // The pop-up as drawn: the list of accented letters and its background, with everything they
    // draw (the host item beneath them spans the whole keyboard).
    QQuickItem *list = accent;
    while (list && !list->inherits("QQuickListView"))
        list = list->parentItem();
    QRectF strip = accent->mapRectToScene(QRectF(0, 0, accent->width(), accent->height()));
    m_ui->testWork([&] {
        std::function<void(QQuickItem *)> add = [&](QQuickItem *item) {
            if (!item->isVisible() || item->opacity() <= 0)
                return;
            if (item->width() > 0 && item->height() > 0)
                strip |= item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (QQuickItem *kid : item->childItems())
                add(kid);
        };
        if (list && list->parentItem())
            for (QQuickItem *part : list->parentItem()->childItems())
                add(part);
        return 0;
    });
    const QRectF cross = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
    shot("keyboard-accent-popup");
    const QPoint onAccent = accent->mapToScene(QPointF(accent->width() / 2, accent->height() / 2)).toPoint();
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(m_window, at + (onAccent - at) * i / 6, 30);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, onAccent, 60);
    const bool typed = m_ui->waitUntil([&] {
        return field && field->property("text").toString().compare(before + QStringLiteral("ộ"), Qt::CaseInsensitive) == 0;
    }, 10000);
    const QString got = field ? field->property("text").toString() : QString();
    if (field)
        field->setProperty("text", before);
    STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
             "the keyboard stayed up after its ✕");
    QVERIFY2(!strip.intersects(cross), qPrintable(QStringLiteral("the ✕ (%1,%2 %3x%4) covers the accent pop-up (%5,%6 %7x%8)")
                                                       .arg(cross.x()).arg(cross.y()).arg(cross.width()).arg(cross.height())
                                                       .arg(strip.x()).arg(strip.y()).arg(strip.width()).arg(strip.height())));
    QVERIFY2(typed, qPrintable(QStringLiteral("sliding onto \"ộ\" typed \"%1\" after \"%2\"").arg(got, before)));
}

// Every text field of the console, tab by tab (the Security box's PIN fields included), and the
// touch picker's file name: typed into with the on-screen keyboard up, each sits wholly above it.
void TestRealWindow::everyConsoleFieldAboveKeyboard()
{
    EventManager *events = m_shell->wiring()->eventManager();
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("true")));
    const QStringList tabs = {QStringLiteral("Cài Đặt Máy Ảnh"), QStringLiteral("Cài Đặt Chụp"),
                              QStringLiteral("Cài Đặt Máy In"), QStringLiteral("Chia sẻ"),
                              QStringLiteral("Khung frame"), QStringLiteral("Tài Khoản"),
                              QStringLiteral("Hình nền"), QStringLiteral("Bộ Lọc Màu"),
                              QStringLiteral("Voucher"), QStringLiteral("Doanh Thu"),
                              QStringLiteral("Cài Đặt Chung")};
    QStringList faults;
    int typed = 0;
    bool pinFields = false;
    for (const QString &tab : tabs) {
        STEP(tap(tab));
        QQuickItem *loader = m_ui->waitForObject(QStringLiteral("settingsTabLoader"), kSlowMs, 0.0);
        QVERIFY(loader);
        QVERIFY(m_ui->waitUntil([&] { return loader->property("status").toInt() == 1; }, kSlowMs));
        QTest::qWait(300); // the tab's own lists fill in
        QList<QPointer<QQuickItem>> fields;
        m_ui->testWork([&] {
            QList<QQuickItem *> stack{loader};
            while (!stack.isEmpty()) {
                QQuickItem *item = stack.takeLast();
                if (!item->isVisible())
                    continue;
                if ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && item->isEnabled()
                    && !item->property("readOnly").toBool())
                    fields.append(item);
                const QList<QQuickItem *> kids = item->childItems();
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    stack.append(*it);
            }
            return 0;
        });
        for (int i = 0; i < fields.size(); ++i) {
            if (!fields[i] || !fields[i]->isVisible())
                continue;
            const QString name = fields[i]->objectName().isEmpty()
                                     ? fields[i]->property("placeholderText").toString()
                                     : fields[i]->objectName();
            pinFields = pinFields || name == QLatin1String("newPinField") || name == QLatin1String("confirmPinField");
            qInfo() << "typing into" << tab << "/" << name;
            STEP(typeAboveKeyboard(fields[i], tab + " / " + (name.isEmpty() ? QString::number(i) : name), &faults));
            ++typed;
        }
    }
    QVERIFY2(pinFields, "the Security box's PIN fields were not among the fields typed into");
    QVERIFY2(typed >= 5, qPrintable(QString::number(typed) + " fields only"));
    shot("security-pin-keyboard");
    STEP(pinMismatchAboveKeyboard());

    // The touch picker's save form: the file name being typed stays above the keyboard.
    STEP(tap(QStringLiteral("Doanh Thu")));
    STEP(tap(QStringLiteral("📊 Xuất Excel (CSV)")));
    QQuickItem *name = m_ui->waitForObject(QStringLiteral("pickerFileName"), kSlowMs);
    QVERIFY(name);
    // The picker keeps the keyboard for its name field; "Lưu" is pressed with it up.
    STEP(typeAboveKeyboard(name, QStringLiteral("save picker / file name"), &faults, false));
    shot("save-picker-keyboard");
    const QString fileName = name->property("text").toString();
    STEP(tapObject(QStringLiteral("pickerConfirm")));
    // A wrong PIN is said as such and asked again for the same file; the right one writes it.
    QQuickItem *pinField = m_ui->waitForObject(QStringLiteral("pinField"));
    QVERIFY(pinField);
    QVERIFY(m_ui->typeOnScreen(QStringLiteral("0000")));
    STEP(tap(QStringLiteral("Xác nhận")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Sai mã PIN quản trị — chưa xuất file"), WindowDriver::kScreenWaitMs,
                                   WindowDriver::Match::Exact, 0.3),
                 "the refused PIN of the export is not said");
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Xuất thất bại — kiểm tra quyền ghi file"), WindowDriver::Match::Exact, 0.3),
             "a PIN refusal is said as a write failure");
    pinField = m_ui->waitForObject(QStringLiteral("pinField"));
    QVERIFY(pinField);
    shot("csv-pin-refused");
    QVERIFY(m_ui->typeOnScreen(events->getAppSetting(QStringLiteral("admin_pin"), QStringLiteral("7351"))));
    STEP(tap(QStringLiteral("Xác nhận")));
    QQuickItem *done = m_ui->waitForText(QStringLiteral("Đã xuất doanh thu: "), kSlowMs, WindowDriver::Match::Contains, 0.3);
    VERIFY_SHOWN(done, "the export with the right PIN is not said");
    const QString written = done->property("text").toString().section(QStringLiteral(": "), 1);
    QVERIFY2(written.endsWith(fileName) && QFileInfo(written).isFile(), qPrintable(written));
    shot("csv-exported");
    if (m_ui->keyboard())
        STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("false")));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

// Studio mode for a moment: the print-immediately card shows, and a self-booth price typed with
// the keyboard up stays above it, as do the notices: "1e12" is refused (and said), 50.000 is stored.
void TestRealWindow::studioPricesAboveKeyboard(const QString &eventName)
{
    EventManager *events = m_shell->wiring()->eventManager();
    STEP(tap(QStringLiteral("Trang chủ")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Chọn chế độ sử dụng")));
    STEP(chooseMode(true));
    STEP(tap(eventName));
    STEP(tap(QStringLiteral("Cài Đặt")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Khung frame")));
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Bật IN Ngay Sau Khi Ghép Ảnh")), "no print-immediately card in Studio mode");
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Giá gói Self Booth")), "no self-booth prices in Studio mode");
    QQuickItem *field = m_ui->waitForObject(QStringLiteral("priceField0"));
    QVERIFY(field);
    QVERIFY(m_ui->tap(field));
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), TestWaits::kLongMs);
    VERIFY_SHOWN(m_ui->waitUntil([&] { return m_ui->keyboard() != nullptr; }, WindowDriver::kScreenWaitMs),
                 "the keyboard did not come up for the price");
    VERIFY_SHOWN(m_ui->waitUntil([&] { return aboveKeyboard(field) && m_ui->onScreen(field); }, WindowDriver::kScreenWaitMs),
                 "the price field is under the on-screen keyboard");
    shot("price-keyboard");
    const QString stored = events->getAppSetting(QStringLiteral("selfbooth_price1"), QStringLiteral("0"));
    m_ui->key(Qt::Key_End);
    for (int i = field->property("text").toString().size(); i > 0; --i)
        m_ui->key(Qt::Key_Backspace);
    m_ui->type(QStringLiteral("1e12"));
    m_ui->key(Qt::Key_Return);
    const QString refusal = QStringLiteral("Không lưu giá gói 5 phút — Giá chỉ gồm chữ số, tính bằng đồng: \"1e12\"");
    QQuickItem *notice = m_ui->waitForText(refusal, WindowDriver::kScreenWaitMs, WindowDriver::Match::Exact, 0.3);
    VERIFY_SHOWN(notice, "the refused price is not said");
    QCOMPARE(events->getAppSetting(QStringLiteral("selfbooth_price1"), QStringLiteral("0")), stored);
    QCOMPARE(field->property("text").toString(), stored);
    QVERIFY2(m_ui->keyboard(), "the keyboard went down");
    VERIFY_SHOWN(aboveKeyboard(notice), "the notice is under the on-screen keyboard");
    shot("price-refused");
    m_ui->key(Qt::Key_End);
    for (int i = field->property("text").toString().size(); i > 0; --i)
        m_ui->key(Qt::Key_Backspace);
    m_ui->type(QStringLiteral("50000"));
    m_ui->key(Qt::Key_Return);
    notice = m_ui->waitForText(QStringLiteral("Đã lưu giá gói 5 phút: 50.000 ₫"), WindowDriver::kScreenWaitMs,
                               WindowDriver::Match::Exact, 0.3);
    VERIFY_SHOWN(notice, "the price was not saved");
    QCOMPARE(events->getAppSetting(QStringLiteral("selfbooth_price1"), QStringLiteral("0")), QStringLiteral("50000"));
    VERIFY_SHOWN(!m_ui->keyboard() || aboveKeyboard(notice), "the notice is under the on-screen keyboard");
    STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
             "the keyboard stayed up after its ✕");
}

// The PIN dialog with the on-screen keyboard up: "⌫" takes a digit back, "Hủy" closes it (and
// the keyboard), and the PIN typed on the keyboard with "Xác nhận" opens the settings.
void TestRealWindow::pinDialogWithKeyboard(const QString &eventName)
{
    EventManager *events = m_shell->wiring()->eventManager();
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("true")));
    STEP(tap(QStringLiteral("Trang chủ")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Chọn chế độ sử dụng")));
    STEP(chooseMode(false));
    STEP(tap(eventName));
    STEP(tap(QStringLiteral("Cài Đặt")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Nhập mật khẩu Admin")));
    QQuickItem *field = m_ui->waitForObject(QStringLiteral("pinField"));
    QVERIFY(field);
    QVERIFY2(m_ui->typeOnScreen(QStringLiteral("73")), "the on-screen keyboard did not come up for the PIN");
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("73"), TestWaits::kLongMs);
    shot("pin-keyboard");
    // The keys of the dialog react with the keyboard up (the keyboard covered them once: see
    // components/KeyboardPanel.qml), and do not take the focus from the field (which would hide
    // the keyboard and slide the dialog away under the finger).
    STEP(tapObject(QStringLiteral("pinBackspace")));
    VERIFY_SHOWN(m_ui->waitUntil([&] { return field->property("text").toString() == QLatin1String("7"); }, WindowDriver::kScreenWaitMs),
                 "\"⌫\" did not take the last digit back with the keyboard up; field: " + field->property("text").toString());
    QVERIFY2(m_ui->keyboard(), "the keyboard went away after \"⌫\"");
    STEP(tapObject(QStringLiteral("pinCancel")));
    VERIFY_SHOWN(m_ui->waitUntilGone(QStringLiteral("Nhập mật khẩu Admin")),
                 "\"Hủy\" did not close the PIN dialog with the keyboard up");
    QVERIFY2(m_ui->waitUntil([&] { return m_ui->keyboard() == nullptr; }, WindowDriver::kScreenWaitMs),
             "the keyboard stayed up after the PIN dialog was cancelled");
    QVERIFY2(!m_ui->itemWithText(QStringLiteral("Khung frame")), "cancelling opened the settings");
    shot("pin-cancelled");

    STEP(tap(QStringLiteral("Cài Đặt")));
    QVERIFY(m_ui->waitForText(QStringLiteral("Nhập mật khẩu Admin")));
    field = m_ui->waitForObject(QStringLiteral("pinField"));
    QVERIFY(field);
    // Wrong tries, each after the pause the last one started: each is said by the wrong mark while
    // the dialog shakes, and after the seventh the tries pause for 16 s, said and counted down.
    // The right PIN typed in the pause is kept, not thrown away as a wrong one.
    QQuickItem *wait = m_ui->object(QStringLiteral("pinWait"));
    QQuickItem *subtitle = m_ui->object(QStringLiteral("pinSubtitle"));
    QVERIFY(wait && subtitle);
    // The mark lasts as long as the shake, a quarter of a second: the walk hears it come, as a
    // person sees it, rather than looking at a moment a starved machine picks.
    const QString wrongMark = QStringLiteral("Mật khẩu không đúng!");
    QSignalSpy subtitleSaid(subtitle, SIGNAL(textChanged(QString)));
    QVERIFY(subtitleSaid.isValid());
    const auto wrongSaid = [&] {
        for (const QList<QVariant> &change : std::as_const(subtitleSaid))
            if (change.value(0).toString() == wrongMark)
                return true;
        return subtitle->property("text").toString() == wrongMark;
    };
    for (int i = 0; i < 7; ++i) {
        QVERIFY2(m_ui->waitUntil([&] { return !wait->isVisible(); }, WindowDriver::kScreenWaitMs), "a pause never ended");
        QVERIFY(m_ui->typeOnScreen(QStringLiteral("1111")));
        subtitleSaid.clear();
        STEP(tapObject(QStringLiteral("pinConfirm")));
        VERIFY_SHOWN(m_ui->waitUntil(wrongSaid, WindowDriver::kScreenWaitMs), "a wrong PIN is not said");
    }
    VERIFY_SHOWN(m_ui->waitUntil([&] { return subtitle->property("text").toString() != wrongMark; }, WindowDriver::kScreenWaitMs),
                 "the wrong mark stayed after the shake");
    const QString pin = events->getAppSetting(QStringLiteral("admin_pin"), QStringLiteral("7351"));
    QVERIFY(m_ui->typeOnScreen(pin));
    STEP(tapObject(QStringLiteral("pinConfirm")));
    VERIFY_SHOWN(wait->isVisible() && wait->property("text").toString().contains(QStringLiteral("thử lại sau")),
                 "the pause after repeated wrong PINs is not said");
    QVERIFY2(m_ui->itemWithText(QStringLiteral("Nhập mật khẩu Admin")), "the PIN dialog closed during the pause");
    QCOMPARE(field->property("text").toString(), pin);
    const QString first = wait->property("text").toString();
    shot("pin-paused");
    VERIFY_SHOWN(m_ui->waitUntil([&] { return wait->property("text").toString() != first || !wait->isVisible(); }, WindowDriver::kScreenWaitMs),
                 "the pause is not counted down");
    QVERIFY2(m_ui->waitUntil([&] { return !wait->isVisible(); }, WindowDriver::kScreenWaitMs), "the pause never ended");
    STEP(tapObject(QStringLiteral("pinConfirm")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Khung frame")), "the right PIN with \"Xác nhận\" did not open the settings");
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("false")));
}

// The printed page carries the session's QR code (read back by zbarimg from the spooled PDF) and
// the date-time stamp in the colour the guest chose, where the guest left it.
void TestRealWindow::checkOverlaysPrinted(const Outcome &outcome, int eventId, const QPointF &stampCentre,
                                          const QRectF &qrBox)
{
    const QString out = m_sandbox.filePath("overlays-" + outcome.sessionId);
    QCOMPARE(QProcess::execute(tool("pdftoppm"), {"-r", "300", "-png", "-singlefile", outcome.printedPdf, out}), 0);
    const QImage page(out + ".png");
    QVERIFY2(!page.isNull(), qPrintable(outcome.printedPdf));
    if (!m_shots.isEmpty())
        page.save(m_shots + "/printed-overlays.png");
    const QImage printed = inkArea(page);
    QVERIFY(!printed.isNull());

    // The code where the guest placed it, read as printed: the square cut from the page at 300 dpi,
    // nothing magnified or added (the code brings its own white border onto the coloured frame).
    const QRect square = QRectF(qrBox.x() * printed.width(), qrBox.y() * printed.height(),
                                qrBox.width() * printed.width(), qrBox.height() * printed.height()).toAlignedRect()
                             .intersected(printed.rect());
    QVERIFY2(square.width() > 20, "no QR box was placed");
    const QImage closeUp = printed.copy(square);
    const QString closeUpFile = out + "-qr.png";
    QVERIFY(closeUp.save(closeUpFile));
    if (!m_shots.isEmpty())
        closeUp.save(m_shots + "/printed-qr-closeup.png");
    QProcess zbar;
    zbar.start(tool("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), closeUpFile});
    QVERIFY(zbar.waitForFinished(TestWaits::kLongMs));
    const QString read = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    const QString expected = m_shell->wiring()->s3Uploader()->buildSessionUrl(m_shell->database()->getMachineHwid(),
                                                                              eventId, outcome.sessionId);
    QVERIFY2(read == expected, qPrintable(QStringLiteral("the printed QR reads \"%1\", not \"%2\"").arg(read, expected)));

    // Yellow ("#ffff00", chosen in the stamp's popup) where the stamp was placed, and nowhere in
    // the picture the guest saw before the overlays.
    auto yellow = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 90; };
    auto count = [&](const QImage &img, QRectF *box) {
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        QRectF b;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if (yellow(rgb.pixel(x, y))) {
                    ++n;
                    b = b.isNull() ? QRectF(x, y, 1, 1) : b.united(QRectF(x, y, 1, 1));
                }
        if (box)
            *box = QRectF(b.x() / rgb.width(), b.y() / rgb.height(), b.width() / rgb.width(), b.height() / rgb.height());
        return n;
    };
    const QImage before = QImage(outcome.shownPicture).scaled(printed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(!before.isNull(), qPrintable(outcome.shownPicture));
    QRectF stampBox;
    const int stampPixels = count(printed, &stampBox);
    const int beforePixels = count(before, nullptr);
    qInfo("yellow pixels: printed %d, shown before printing %d; printed box %.3f,%.3f %.3fx%.3f; stamp centre %.3f,%.3f",
          stampPixels, beforePixels, stampBox.x(), stampBox.y(), stampBox.width(), stampBox.height(), stampCentre.x(),
          stampCentre.y());
    QVERIFY2(stampPixels > beforePixels + 200, "the date-time stamp is not on the printed page");
    QVERIFY2(qAbs(stampBox.center().x() - stampCentre.x()) < 0.12 && qAbs(stampBox.center().y() - stampCentre.y()) < 0.12,
             "the stamp is printed away from where the guest saw it");
}

// The operator sets up an Event-mode booth through the console: refused frames are said on
// screen, then a good frame, the printer, a frame whose rebuild fails kept from guests, the
// switches of the result screen, prices typed with the keyboard up, and the PIN dialog.
// One guest then sees the flip button, the QR box and the date-time stamp (coloured in its popup),
// and prints: the page carries both.
void TestRealWindow::consoleSwitches()
{
    STEP(chooseMode(false));
    QString name;
    int eventId = -1;
    STEP(createEvent(QStringLiteral("cong tac"), &name, &eventId));
    STEP(openSettingsOf(name));
    STEP(launchRefusedWithoutFrame());
    STEP(refuseFramesThroughPicker());
    STEP(uploadFrameThroughPicker());
    STEP(choosePrinter());
    STEP(failedRebuildKeptFromGuests(eventId));
    STEP(shortenCountdowns());
    STEP(switchResultOptions());
    STEP(studioPricesAboveKeyboard(name));
    STEP(pinDialogWithKeyboard(name));
    STEP(everyConsoleFieldAboveKeyboard());
    STEP(accentPopupClearOfClose());
    STEP(storeFilterStep(false));
    STEP(launchFromSettings());

    QPointF stampCentre;
    QRectF qrPlaced; // the QR box as fractions of the picture
    Guest guest{QString(), QString(), false, true, true};
    guest.qrWhilePrinting = true;
    guest.atComposition = [&] {
        VERIFY_SHOWN(m_ui->waitForObject(QStringLiteral("flipAllButton")), "the flip button is not on the composition screen");
    };
    guest.atResult = [&] {
        // The switches reached the guest's screen: the QR box and the stamp on the picture.
        QQuickItem *qr = m_ui->waitForObject(QStringLiteral("qrBox"), kSlowMs);
        VERIFY_SHOWN(qr && m_ui->waitForPictures(qr, kSlowMs), "the QR box is not on the result picture");
        QQuickItem *stamp = m_ui->waitForObject(QStringLiteral("dtBox"), kSlowMs);
        VERIFY_SHOWN(stamp, "the date-time stamp is not on the result picture");
        VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("🕐 Ẩn giờ")), "the date-time toggle does not say the stamp is on");
        // Off and on again: turning it on opens the popup.
        STEP(tap(QStringLiteral("🕐 Ẩn giờ")));
        QVERIFY(m_ui->waitForText(QStringLiteral("🕐 Ngày giờ")));
        QVERIFY(!m_ui->itemWithText(QStringLiteral("🎨 Tùy chỉnh màu & kiểu")));
        QVERIFY(m_ui->waitUntil([&] { return !m_ui->objectOnScreen(QStringLiteral("dtBox"), 0.01); }, WindowDriver::kScreenWaitMs));
        STEP(tap(QStringLiteral("🕐 Ngày giờ")));
        QVERIFY(m_ui->waitForText(QStringLiteral("🕐 Tùy chỉnh Ngày Giờ")));
        STEP(tapObject(QStringLiteral("dtDone")));
        QVERIFY(m_ui->waitUntilGone(QStringLiteral("🕐 Tùy chỉnh Ngày Giờ")));
        // The colour, chosen through "🎨 Tùy chỉnh màu & kiểu".
        STEP(tap(QStringLiteral("🎨 Tùy chỉnh màu & kiểu")));
        QVERIFY(m_ui->waitForText(QStringLiteral("🕐 Tùy chỉnh Ngày Giờ")));
        STEP(tapObject(QStringLiteral("dtColor_2")));
        stamp = m_ui->waitForObject(QStringLiteral("dtBox"));
        QVERIFY(stamp);
        QTRY_COMPARE_WITH_TIMEOUT(stamp->property("color").toString(), QStringLiteral("#ffff00"), TestWaits::kLongMs);
        shot("result-stamp-popup");
        STEP(tapObject(QStringLiteral("dtDone")));
        QVERIFY(m_ui->waitUntilGone(QStringLiteral("🕐 Tùy chỉnh Ngày Giờ")));
        QCOMPARE(stamp->property("color").toString(), QStringLiteral("#ffff00"));
        const QQuickItem *area = stamp->parentItem();
        const double stripW = area->property("stripW").toDouble();
        stampCentre = QPointF((stamp->x() + stamp->width() / 2) / stripW, (stamp->y() + stamp->height() / 2) / area->height());
        qrPlaced = QRectF(qr->x() / stripW, qr->y() / area->height(), qr->width() / stripW, qr->height() / area->height());
        shot("result-overlays");
    };
    Outcome outcome;
    STEP(runGuest(guest, &outcome));
    STEP(checkOverlaysPrinted(outcome, eventId, stampCentre, qrPlaced));
    // The recorded print is the one with both overlays drawn on it.
    QString printedFile;
    for (const QVariant &v : m_shell->wiring()->eventManager()->getEventPhotos(eventId)) {
        const QVariantMap row = v.toMap();
        if (row.value("type").toString() == QLatin1String("printed") && row.value("sessionId").toString() == outcome.sessionId)
            printedFile = row.value("filePath").toString();
    }
    QVERIFY2(printedFile.endsWith(QLatin1String("_qr_dt.jpg")), qPrintable(printedFile));
    STEP(checkSessionRecorded(outcome.sessionId, eventId, 2));
}

// ------------------------------------------------------------------------------------------------
// Page shapes

// The operator picks the page's shape (as the console's ratio cards store it); the kiosk's screen
// stays 1920x1080, so any shape but 16:9 shows bars.
void TestRealWindow::usePageShape(const QString &key, int designH)
{
    m_shape = key;
    QVERIFY(m_shell->wiring()->eventManager()->setAppSetting(QStringLiteral("screen_aspect_ratio"), key));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->property("_designH").toInt(), designH, TestWaits::kLongMs);
    m_window->setGeometry(0, 0, 1920, 1080);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->width() == 1920 && m_window->height() == 1080, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_window->property("_contentScale").toReal() - qMin(1920.0 / 1920, 1080.0 / designH)) < 1e-3,
                             TestWaits::kLongMs);
}

namespace {
bool isInside(const QQuickItem *item, const char *className)
{
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->inherits(className))
            return true;
    return false;
}
// What a text item paints, in scene coordinates.
QRectF paintedText(const QQuickItem *text)
{
    const qreal cw = text->property("contentWidth").toReal(), ch = text->property("contentHeight").toReal();
    const int h = text->property("effectiveHorizontalAlignment").toInt();
    const int v = text->property("verticalAlignment").toInt();
    const qreal x = (h & Qt::AlignRight) ? text->width() - cw : (h & Qt::AlignHCenter) ? (text->width() - cw) / 2 : 0;
    const qreal y = (v & Qt::AlignBottom) ? text->height() - ch : (v & Qt::AlignVCenter) ? (text->height() - ch) / 2 : 0;
    return text->mapRectToScene(QRectF(x, y, cw, ch));
}
QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(qRound(r.x())).arg(qRound(r.y())).arg(qRound(r.width())).arg(qRound(r.height()));
}
} // namespace

// What a guest would see wrong on the page now: a text or a control that reaches past the page
// (or past a part of the screen that clips it), and a control laid over a text it does not hold.
// (A long address shortened with "…" on purpose is not counted.) Scrolled lists and the frame carousel show parts of their items
// on purpose and are left out.
QStringList TestRealWindow::pageFitProblems() const
{
    return m_ui->testWork([&] {
        QStringList problems;
        QQuickItem *canvas = m_ui->object(QStringLiteral("pageCanvas"));
        if (!canvas)
            return QStringList{QStringLiteral("no page")};
        const QRectF page = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).adjusted(-1, -1, 1, 1);
        QList<QPair<QQuickItem *, QRectF>> texts, controls;
        std::function<void(QQuickItem *, qreal)> visit = [&](QQuickItem *item, qreal opacity) {
            if (!item->isVisible())
                return;
            opacity *= item->opacity();
            if (opacity < 0.05)
                return;
            const bool scrolled = isInside(item, "QQuickFlickable") || isInside(item, "QQuickPathView");
            if (!scrolled && item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty()) {
                const QRectF r = paintedText(item);
                texts.append({item, r});
                const QString t = item->property("text").toString().left(40);
                QRectF shown = r;
                for (QQuickItem *p = item->parentItem(); p && p != canvas; p = p->parentItem())
                    if (p->clip())
                        shown = shown.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
                shown = shown.intersected(page);
                if (r.width() > 0 && r.height() > 0 && shown.isValid() && (shown.width() < r.width() - 2 || shown.height() < r.height() - 2))
                    problems << QStringLiteral("\"%1\" is cut (%2 of %3)").arg(t, rectText(shown), rectText(r));
            }
            if (!scrolled && item->inherits("QQuickAbstractButton") && item->width() > 0 && item->height() > 0) {
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                controls.append({item, r});
                if (!page.contains(r))
                    problems << QStringLiteral("button \"%1\" leaves the page (%2)")
                                    .arg(item->property("text").toString().left(40), rectText(r));
            }
            for (QQuickItem *child : item->childItems())
                visit(child, opacity);
        };
        visit(canvas, 1.0);
        for (const auto &[control, box] : controls) {
            for (const auto &[text, painted] : texts) {
                bool own = false;
                for (QQuickItem *p = text; p; p = p->parentItem())
                    own |= p == control;
                // Both on the same layer of the page: a text inside a popup above the control, or a
                // control of a layer drawn over the whole screen, is a different matter.
                if (!own && box.intersects(painted.adjusted(2, 2, -2, -2)))
                    problems << QStringLiteral("button \"%1\" covers \"%2\"")
                                    .arg(control->property("text").toString().left(30), text->property("text").toString().left(40));
            }
        }
        problems.removeDuplicates();
        return problems;
    });
}

// The item's centre on the page's centre (within a few pixels).
void TestRealWindow::checkCentredOnPage(QQuickItem *item, const QString &what)
{
    QQuickItem *canvas = m_ui->object(QStringLiteral("pageCanvas"));
    QVERIFY(canvas);
    const QPointF pageCentre = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QRectF page = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QVERIFY2((centre - pageCentre).manhattanLength() <= 6 && page.contains(box),
             qPrintable(QStringLiteral("%1 at %2 (centre %3,%4); the page %5 (centre %6,%7)")
                            .arg(what, rectText(box)).arg(centre.x()).arg(centre.y()).arg(rectText(page))
                            .arg(pageCentre.x()).arg(pageCentre.y())));
}

// A guest of each mode at each page shape, every screen looked at against the page. The event
// has one frame; the result screen shows the QR box and the stamp, the composition screen the
// flip button, and the Event guest opens the print dialog.
void TestRealWindow::pageShapes()
{
    EventManager *events = m_shell->wiring()->eventManager();
    for (const char *key : {"flip_photo_enabled", "qr_code_enabled", "datetime_overlay_enabled"})
        QVERIFY(events->setAppSetting(QString::fromLatin1(key), QStringLiteral("true")));
    QVERIFY(events->createEvent(QStringLiteral("khung hinh"), QStringLiteral("Sảnh B"), QStringLiteral("2026-06-01T10:00:00")));
    int eventId = -1;
    {
        QSqlQuery q(m_shell->database()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM events WHERE name = 'khung hinh'")) && q.next());
        eventId = q.value(0).toInt();
    }
    QVERIFY(writeAnalysedFrame(events->eventFramesFolder(eventId) + QStringLiteral("/doc.png"), QSize(1200, 1800),
                               {QRect(150, 150, 900, 700), QRect(150, 950, 900, 700)}, QColor(60, 120, 200)));
    // The printer the operator chose on the printer tab.
    QVERIFY(QMetaObject::invokeMethod(m_shell->wiring()->printerManager(), "switchPrinterAsync",
                                      Q_ARG(QString, QString::fromLatin1(kQueue))));
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->wiring()->printerConfig()->selectedPrinter(), QString::fromLatin1(kQueue), kSlowMs);
    const struct
    {
        const char *key;
        int designH;
    } shapes[] = {{"16:9", 1080}, {"4:3", 1440}, {"16:10", 1200}};

    m_checkPage = true;
    for (const bool studio : {false, true}) {
        STEP(usePageShape(QStringLiteral("16:9"), 1080));
        if (studio) {
            // Back on the dashboard, then the Studio mode as its card stores it.
            QMetaObject::invokeMethod(booth(), "exitSession");
            QVERIFY(m_ui->waitForText(QStringLiteral("+ Mới")));
            QVERIFY(events->setAppSetting(QStringLiteral("payment_enabled"), QStringLiteral("true")));
        } else {
            STEP(chooseMode(false));
        }
        STEP(tap(QStringLiteral("khung hinh")));
        QVERIFY(m_ui->waitUntil([&] { QQuickItem *b = m_ui->object(QStringLiteral("launchButton"));
                                      return b && b->isEnabled(); }, kSlowMs));
        shot("dashboard");
        STEP(tapObject(QStringLiteral("launchButton")));
        for (const auto &shape : shapes) {
            STEP(usePageShape(QString::fromLatin1(shape.key), shape.designH));
            Guest guest{studio ? QStringLiteral("cash-partial") : QString(), QString(), false, false, !studio};
            guest.atComposition = [&] {
                QQuickItem *flip = m_ui->waitForObject(QStringLiteral("flipAllButton"));
                VERIFY_SHOWN(flip, "the flip button is not on the composition screen");
                QQuickItem *screen = topScreen();
                // The screen fills the page: nothing of it ends above the page's last quarter.
                const QRectF shown = screen->mapRectToScene(QRectF(0, 0, screen->width(), screen->height()));
                QQuickItem *canvas = m_ui->object(QStringLiteral("pageCanvas"));
                const QRectF pageBox = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
                QVERIFY2(qAbs(shown.bottom() - pageBox.bottom()) < 2 && qAbs(shown.width() - pageBox.width()) < 2,
                         qPrintable(QStringLiteral("the composition screen covers %1 of the page %2").arg(rectText(shown), rectText(pageBox))));
                STEP(checkCompositionFrame());
            };
            // Six photos chosen on the counter: every tile of the strip on the page, then back.
            if (!studio)
                guest.atCapture = [&] { STEP(checkCaptureSlots(6)); };
            guest.atResult = [&] {
                QVERIFY(m_ui->waitForObject(QStringLiteral("qrBox"), kSlowMs));
                QVERIFY(m_ui->waitForObject(QStringLiteral("dtBox"), kSlowMs));
                shot("result-overlays");
                if (!studio) {
                    STEP(tapObject(QStringLiteral("eventPrintButton"), kSlowMs));
                    QVERIFY(m_ui->waitForObject(QStringLiteral("dialogPrint")));
                    shot("print-dialog");
                    STEP(tapObject(QStringLiteral("dialogCancel")));
                    QVERIFY(m_ui->waitUntil([&] { return !m_ui->objectOnScreen(QStringLiteral("dialogPrint"), 0.01); }, WindowDriver::kScreenWaitMs));
                }
            };
            Outcome outcome;
            STEP(runGuest(guest, &outcome));
            if (!studio)
                STEP(checkQr(outcome));
        }
    }
    m_checkPage = false;
    // The operator's dialogs and the self-booth's at 4:3, where they left the page's centre or
    // its scale.
    QMetaObject::invokeMethod(booth(), "exitSession");
    QVERIFY(m_ui->waitForText(QStringLiteral("+ Mới")));
    STEP(usePageShape(QStringLiteral("4:3"), 1440));
    STEP(deleteEventAtPageShape());
    STEP(selfBoothDialogsAtPageShape());
    // Every shape walked before the verdict, so that one run lists every screen that does not fit.
    QVERIFY2(m_pageProblems.isEmpty(), qPrintable(m_pageProblems.join(QStringLiteral("\n"))));
}

QRectF TestRealWindow::pageBox() const
{
    QQuickItem *canvas = m_ui->object(QStringLiteral("pageCanvas"));
    return canvas ? canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())) : QRectF();
}

// Each item all on the page and inside every part of the screen that clips it.
QStringList TestRealWindow::notWhollyOnPage(const QList<QQuickItem *> &items, const QString &what) const
{
    QStringList faults;
    const QRectF page = pageBox().adjusted(-1, -1, 1, 1);
    for (const QQuickItem *item : items) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QRectF shown = box.intersected(page);
        for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
            if (p->clip())
                shown = shown.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).adjusted(-1, -1, 1, 1));
        if (shown.width() < box.width() - 2 || shown.height() < box.height() - 2)
            faults << QStringLiteral("%1 %2 is cut (%3 of %4)").arg(what, item->objectName(), rectText(shown), rectText(box));
    }
    return faults;
}

// The guest picks a number of photos on the capture screen's counter: the strip shows every slot
// whole on the page (the sixth ran past the page's right edge at 4:3). The count goes back after.
void TestRealWindow::checkCaptureSlots(int count)
{
    QQuickItem *capture = topScreen();
    const int before = capture->property("totalPhotos").toInt();
    STEP(tapObject(QStringLiteral("photoCounter")));
    STEP(tapObject(QStringLiteral("countChoice_%1").arg(count)));
    QVERIFY(m_ui->waitUntil([&] { return capture->property("totalPhotos").toInt() == count; }, WindowDriver::kScreenWaitMs));
    QList<QQuickItem *> tiles;
    const bool all = m_ui->waitUntil([&] {
        tiles.clear();
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->objectName().startsWith(QLatin1String("captureSlot")))
                tiles << item;
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(capture);
        return tiles.size() == count;
    }, WindowDriver::kScreenWaitMs);
    VERIFY_SHOWN(all, QStringLiteral("%1 slot tiles shown for %2 photos").arg(tiles.size()).arg(count));
    shot(QStringLiteral("capture-%1-photos").arg(count));
    const QStringList cut = notWhollyOnPage(tiles, m_shape + QStringLiteral(" capture screen: tile"));
    for (const QString &problem : cut)
        qWarning("[walk] %s", qPrintable(problem));
    m_pageProblems << cut;
    STEP(tapObject(QStringLiteral("photoCounter")));
    STEP(tapObject(QStringLiteral("countChoice_%1").arg(before)));
    QVERIFY(m_ui->waitUntil([&] { return capture->property("totalPhotos").toInt() == before; }, WindowDriver::kScreenWaitMs));
}

// The frame and "Tiếp Theo ▶" apart: the button never over the frame, the frame short of the
// page's bottom edge.
void TestRealWindow::checkCompositionFrame()
{
    QQuickItem *frame = m_ui->waitForObject(QStringLiteral("frameLayer"), kSlowMs, 0.0);
    QQuickItem *confirm = m_ui->object(QStringLiteral("confirmButton")); // disabled until every slot is filled
    QVERIFY(frame && confirm);
    const QRectF f = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
    const QRectF c = confirm->mapRectToScene(QRectF(0, 0, confirm->width(), confirm->height()));
    const QRectF page = pageBox();
    const int known = m_pageProblems.size();
    if (f.intersects(c.adjusted(1, 1, -1, -1)))
        m_pageProblems << QStringLiteral("%1 composition: \"Tiếp Theo ▶\" %2 is over the frame %3").arg(m_shape, rectText(c), rectText(f));
    if (f.bottom() > page.bottom() - 8 || !page.adjusted(-1, -1, 1, 1).contains(f))
        m_pageProblems << QStringLiteral("%1 composition: the frame %2 runs to the page's edge (%3)").arg(m_shape, rectText(f), rectText(page));
    for (int i = known; i < m_pageProblems.size(); ++i)
        qWarning("[walk] %s", qPrintable(m_pageProblems.at(i)));
}

// A popup declared in a page, by its object name (popups are no items of the page).
QObject *TestRealWindow::popupNamed(const QString &objectName) const
{
    QObject *found = nullptr;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        for (QObject *child : item->children())
            if (child->objectName() == objectName && child->inherits("QQuickPopup"))
                found = child;
        for (QQuickItem *kid : item->childItems())
            visit(kid);
    };
    visit(m_window->contentItem());
    return found;
}

// The operator deletes an event with security on, at 4:3: the confirmation and the PIN dialog
// sit on the page's centre (the keyboard is centred there too); the confirmation says that the
// photos stay and where, and once the PIN is taken a notice names the event and the folder kept.
void TestRealWindow::deleteEventAtPageShape()
{
    EventManager *events = m_shell->wiring()->eventManager();
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("true")));
    QVERIFY(events->createEvent(QStringLiteral("xoa thu"), QString(), QStringLiteral("2026-06-02T10:00:00")));
    int id = -1;
    {
        QSqlQuery q(m_shell->database()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM events WHERE name = 'xoa thu'")) && q.next());
        id = q.value(0).toInt();
    }
    const QString folder = QFileInfo(events->getEventDetails(id).value(QStringLiteral("rawPath")).toString()).path();
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    QVERIFY(QFile(folder + QStringLiteral("/Originals/anh-khach.jpg")).open(QIODevice::WriteOnly));

    STEP(tap(QStringLiteral("xoa thu")));
    STEP(tapObject(QStringLiteral("deleteButton")));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Xoá \"xoa thu\"?")), "no delete confirmation");
    QObject *dialog = popupNamed(QStringLiteral("deleteDialog"));
    QVERIFY(dialog);
    QQuickItem *card = dialog->property("background").value<QQuickItem *>();
    QVERIFY(card && m_ui->settled(card));
    STEP(checkCentredOnPage(card, QStringLiteral("the delete confirmation")));
    QQuickItem *kept = m_ui->waitForText(folder, WindowDriver::kScreenWaitMs, WindowDriver::Match::Contains);
    VERIFY_SHOWN(kept && kept->property("text").toString().contains(QStringLiteral("không bị xoá")),
                 "the confirmation does not say that the photos stay, and where");
    VERIFY_SHOWN(m_ui->itemWithText(QStringLiteral("Hành động này không thể hoàn tác.")), "the confirmation's last line is gone");
    shot("delete-confirm-4x3");
    STEP(tapObject(QStringLiteral("deleteConfirmButton")));

    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Yêu cầu xác thực để xoá sự kiện")), "no PIN asked before deleting");
    QVERIFY(m_ui->waitForObject(QStringLiteral("pinField")));
    QQuickItem *keyboard = nullptr;
    VERIFY_SHOWN(m_ui->waitUntil([&] { return (keyboard = m_ui->keyboard()) != nullptr; }, WindowDriver::kScreenWaitMs),
                 "the keyboard did not come up for the PIN");
    QVERIFY(m_ui->settled(keyboard));
    QObject *pinDialog = popupNamed(QStringLiteral("deletePinDialog"));
    QVERIFY(pinDialog);
    card = pinDialog->property("background").value<QQuickItem *>();
    QVERIFY(card && m_ui->settled(card));
    shot("delete-pin-4x3");
    const QRectF page = pageBox();
    for (const QQuickItem *item : {static_cast<const QQuickItem *>(card), static_cast<const QQuickItem *>(keyboard)}) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(qAbs(box.center().x() - page.center().x()) <= 6 && page.adjusted(-1, -1, 1, 1).contains(box),
                 qPrintable(QStringLiteral("%1 at %2, the page %3").arg(item == card ? "the PIN dialog" : "the keyboard",
                                                                       rectText(box), rectText(page))));
    }
    QVERIFY(m_ui->typeOnScreen(events->getAppSetting(QStringLiteral("admin_pin"), QStringLiteral("7351"))));
    STEP(tapObject(QStringLiteral("pinConfirm")));
    const QString said = QStringLiteral("Đã xoá sự kiện \"xoa thu\" khỏi danh sách. Thư mục ảnh vẫn giữ trên máy: ") + folder;
    VERIFY_SHOWN(m_ui->waitForText(said), "no notice after the deletion naming the event and the folder kept");
    QVERIFY(m_ui->waitUntilGone(QStringLiteral("xoa thu")));
    shot("deleted-notice-4x3");
    QCOMPARE(events->getEventDetails(id).value(QStringLiteral("name")).toString(), QString());
    QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/Originals/anh-khach.jpg")), "the event's photos went with it");
    if (m_ui->keyboard())
        STEP(tapObject(QStringLiteral("keyboardCloseButton")));
    QVERIFY(events->setAppSetting(QStringLiteral("security_enabled"), QStringLiteral("false")));
}

// The self-booth screen's closing popup and failure dialog at 4:3: drawn at the page's scale
// (the same share of the page's height as at 16:9) on the page's centre.
void TestRealWindow::selfBoothDialogsAtPageShape()
{
    QQmlExpression push(qmlContext(m_window), m_window,
                        QStringLiteral("pageStack.push(\"qrc:/pages/selfbooth/LCaptureSelf.qml\", { selectedMinutes: 5 })"));
    QQuickItem *self = qobject_cast<QQuickItem *>(push.evaluate().value<QObject *>());
    QVERIFY2(self && !push.hasError(), qPrintable(push.error().toString()));
    QVERIFY(m_ui->settled(self));
    const struct
    {
        const char *name;
        qreal height; // in a page 1080 lines high
    } dialogs[] = {{"closingPopup", 360}, {"failDialog", 400}};
    for (const auto &d : dialogs) {
        QObject *popup = self->findChild<QObject *>(QString::fromLatin1(d.name));
        QVERIFY2(popup, d.name);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QQuickItem *card = popup->property("background").value<QQuickItem *>();
        QVERIFY(card && m_ui->settled(card));
        shot(QStringLiteral("selfbooth-%1-4x3").arg(QString::fromLatin1(d.name)));
        STEP(checkCentredOnPage(card, QString::fromLatin1(d.name)));
        const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const qreal share = box.height() / pageBox().height();
        QVERIFY2(qAbs(share - d.height / 1080.0) < 0.01,
                 qPrintable(QStringLiteral("%1 takes %2 of the page's height, not %3").arg(QString::fromLatin1(d.name))
                                .arg(share).arg(d.height / 1080.0)));
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        QVERIFY(m_ui->waitUntil([&] { return !popup->property("visible").toBool(); }, WindowDriver::kScreenWaitMs));
    }
    QQmlExpression pop(qmlContext(m_window), m_window, QStringLiteral("pageStack.pop()"));
    pop.evaluate();
    QVERIFY(!pop.hasError());
}

// ------------------------------------------------------------------------------------------------

namespace {

// The booth runs from a fresh install: a copy of this program in a folder of its own, which is
// also the working folder, so that what the program keeps beside itself (the filter and sticker
// libraries, the camera layer's log) starts empty and never mixes with another run. The folder
// sits beside the test (one per walk, emptied before and after), so a run that was killed leaves
// one folder behind, not one per run. The copy runs the walks; this process waits for it.
pid_t installedChild = 0;

void forwardSignal(int signal)
{
    if (installedChild > 0)
        kill(installedChild, signal);
}

int runFromFreshInstall(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path dir = self.parent_path() / ("realwindow-" + std::string(argc > 1 ? argv[1] : "all"));
    fs::remove_all(dir, error);
    fs::create_directories(dir, error);
    const fs::path program = dir / "marquelan-realwindow";
    fs::copy_file(self, program, error);
    if (error) {
        std::fprintf(stderr, "cannot install the program in %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    installedChild = fork();
    if (installedChild == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test that started it
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("MQ_REALWINDOW_INSTALLED", dir.c_str(), 1);
        std::vector<char *> args(argv, argv + argc);
        args[0] = const_cast<char *>(program.c_str());
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    std::signal(SIGTERM, forwardSignal);
    std::signal(SIGINT, forwardSignal);
    int status = 0;
    while (waitpid(installedChild, &status, 0) < 0 && errno == EINTR) {
    }
    fs::remove_all(dir, error);
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "the booth died of signal %d\n", WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("MQ_REALWINDOW_INSTALLED"))
        return runFromFreshInstall(argc, argv);
    // What the program does first, in the order main() does it.
    HugePageMemory::setUp();
    TestSandbox sandbox;
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    // The test harness's renderer choices are not the booth's: the booth probes for itself.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    BoothShell::prepareProcess();
    // Twenty guests take longer than QTest's five minutes per test function; CTest keeps its own limit.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QGuiApplication app(argc, argv);
    TestRealWindow test(sandbox);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realwindow.moc"
