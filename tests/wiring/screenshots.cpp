// Renders the kiosk's main screens headless and saves them as PNG files:
//   mq_screenshots <output folder>
// The program's own start-up runs against a throw-away data root, HOME and program folder, so
// the output folder gets the screenshots and nothing else gets anything.

#include "app/camerasimulation.h"
#include "app/managerwiring.h"
#include "app/startup.h"
#include "base/apppaths.h"
#include "base/fontsetup.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "db/photorecord.h"
#include "events/eventmanager.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "platform/printerstatus/sim/simprinter.h"
#include "printing/printermanager.h"
#include "filters/filtermanager.h"
#include "filters/stickermanager.h"
#include "tests/common/framefixture.h"
#include "tests/common/screenshotgrab.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <functional>

// Waits for what the program does on other threads (the camera, imports, saves); says on stderr
// what never came.
static bool waitFor(const std::function<bool()> &done, const char *what)
{
    // QTest::qWaitFor keeps processing events while it polls, so signals queued from the camera,
    // import and save threads are delivered during the wait; it returns true as soon as the
    // predicate holds and false only after TestWaits::kLongMs.
    if (QTest::qWaitFor(done, TestWaits::kLongMs))
        return true;
    // Callers add the negation of the result to their failure count, so each wait that never
    // finishes counts as exactly one failure, and the run carries on to the next screen.
    QTextStream(stderr) << "[screenshots] gave up waiting for " << what << "\n";
    return false;
}

// The page on top of the window's own page stack, or null when the window has no pageStack or the
// stack is empty.
static QObject *topPage(QQuickWindow *window)
{
    // The window is a QML object, so its stack is read through the meta-object property system; a
    // missing property gives an invalid QVariant whose value<QObject *>() is null, which the next
    // line passes on as null.
    QObject *stack = window->property("pageStack").value<QObject *>();
    return stack ? stack->property("currentItem").value<QObject *>() : nullptr;
}

// The screen on top of a booth session's own stack.
static QObject *currentStep(QObject *booth)
{
    // A null booth, or a booth without a stack property, gives null instead of a crash, so callers
    // only need one null check.
    QObject *stack = booth ? booth->property("stack").value<QObject *>() : nullptr;
    return stack ? stack->property("currentItem").value<QObject *>() : nullptr;
}

// Launches an event from the dashboard, as its launch button does: the booth session, or null
// (said on stderr) when the dashboard is not showing or the window refused the event.
static QObject *launchBooth(QQuickWindow *window, int eventId)
{
    // The launch only makes sense from the dashboard; any other top page (a settings page left
    // open, a booth not yet popped) is reported and refused here.
    QObject *dashboard = topPage(window);
    if (!dashboard || dashboard->objectName() != QLatin1String("dashboard")) {
        QTextStream(stderr) << "[screenshots] cannot launch event " << eventId << ": the dashboard is not showing\n";
        return nullptr;
    }
    // The call runs synchronously on this thread, so any page the window pushes in response is
    // already on the stack when the next line reads the top page, without a wait.
    QMetaObject::invokeMethod(dashboard, "launchEventClicked", Q_ARG(int, eventId));
    QObject *booth = topPage(window);
    // If the dashboard is still on top, the window refused the event; seedFrames writes the frames
    // of event 1 so that this launch can succeed.
    if (!booth || booth->objectName() != QLatin1String("boothSession")) {
        QTextStream(stderr) << "[screenshots] event " << eventId << " did not launch (no frame?)\n";
        return nullptr;
    }
    return booth;
}

// Shows one guest screen on the booth's stack as its flow does: the screen, or null (said on
// stderr) when the booth showed nothing or its stand-in for a screen not built.
static QObject *pushStep(QObject *booth, const QString &key, const QVariantMap &props)
{
    QVariant item;
    // _push returns the created screen wrapped in a QVariant, so the return and both arguments are
    // passed as QVariant, the type a QML function takes and returns.
    QMetaObject::invokeMethod(booth, "_push", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, key), Q_ARG(QVariant, props));
    QObject *screen = item.value<QObject *>();
    // QML types get generated class names that carry the type name as a prefix, so the check uses
    // startsWith; the booth's placeholder for a key it cannot build counts the same as no screen.
    if (!screen || QByteArray(screen->metaObject()->className()).startsWith("StepPlaceholder")) {
        QTextStream(stderr) << "[screenshots] the booth did not show its " << key << " screen\n";
        return nullptr;
    }
    return screen;
}

// Ends the session; the window pops it and the dashboard shows again.
static void leaveBooth(QObject *booth)
{
    // After exitSession the fixed 400 ms lets the window pop the session and finish its
    // transition, so the next launchBooth finds the dashboard on top again.
    QMetaObject::invokeMethod(booth, "exitSession");
    QTest::qWait(400);
}

// The voucher, revenue and frames tabs of a Studio booth with some data, the date-time picker
// and the hole-punch editor over an opaque frame.
static int grabStudioTabs(QQuickWindow *window, EventManager *events, const QString &outDir, const QString &dataRoot)
{
    // Each screenshot not written and each wait that timed out adds one; main adds the total to
    // its own.
    int failures = 0;
    // The employee is created and logged in before any voucher or revenue row below is made.
    events->createEmployee(QStringLiteral("Lan Anh"), QStringLiteral("pass-1234"));
    events->employeeLogin(QStringLiteral("Lan Anh"), QStringLiteral("pass-1234"));
    // Two named shifts, the second running across midnight from 22:00 to 06:00; the first batch of
    // vouchers below is tied to the first shift's name.
    events->setAppSetting(QStringLiteral("voucher_shifts"),
                          QStringLiteral(R"([{"name":"Ca sáng","start":"08:00","end":"14:00"},{"name":"Ca tối","start":"22:00","end":"06:00"}])"));
    // Two voucher batches of different kinds, discount and print, only the first tied to a shift;
    // together with the VIP voucher they fill the voucher tab.
    events->generateVouchers(50000, 3, {}, {}, QStringLiteral("Ca sáng"), QStringLiteral("discount"));
    events->generateVouchers(2, 2, {}, {}, {}, QStringLiteral("print"));
    events->createVipVoucher(QStringLiteral("VIP2026"), QStringLiteral("discount"), 20000, 5);
    // Three revenue rows for event 1 with different payment methods (cash, transfer, voucher), the
    // last one also tagged reprint, so the revenue tab and its export have varied rows to show.
    events->logRevenue(1, QStringLiteral("YEP-2026"), QStringLiteral("s1"), 2, 60000, 100000, 0, 40000, QStringLiteral("cash"));
    events->logRevenue(1, QStringLiteral("YEP-2026"), QStringLiteral("s2"), 1, 30000, 0, 30000, 0, QStringLiteral("transfer"));
    events->logRevenue(1, QStringLiteral("YEP-2026"), QStringLiteral("s3"), 2, 60000, 0, 0, 0, QStringLiteral("voucher"),
                       {}, QStringLiteral("reprint"));
    // An opaque frame with two grey panels: the hole-punch editor's subject.
    const QString frame = dataRoot + QStringLiteral("/opaque_frame.png");
    // A 600 by 1800 canvas filled with an opaque colour, so the whole frame has no transparent
    // slot and its upload is expected to raise layoutNeedsHolePunch.
    QImage img(600, 1800, QImage::Format_ARGB32);
    img.fill(QColor(250, 246, 238));
    {
        QPainter p(&img);
        p.fillRect(50, 60, 500, 700, QColor(120, 170, 230));
        p.fillRect(50, 860, 500, 700, QColor(120, 170, 230));
    }
    img.save(frame, "PNG");
    // Both spies exist before either upload, so a signal emitted during uploadLayout itself is
    // still counted.
    QSignalSpy needsPunch(events, &EventManager::layoutNeedsHolePunch);
    QSignalSpy uploaded(events, &EventManager::layoutUploaded);
    events->uploadLayout(1, frame);
    // And one ready to use: the same frame with its slots already transparent.
    {
        QPainter p(&img);
        // With the default SourceOver mode, filling with transparent leaves pixels unchanged;
        // Source mode writes the transparent colour itself, which punches the two slots out.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(50, 60, 500, 700, Qt::transparent);
        p.fillRect(50, 860, 500, 700, Qt::transparent);
    }
    const QString ready = dataRoot + QStringLiteral("/ready_frame.png");
    // Saved to a second file, so the opaque frame on disk stays as the hole-punch editor's subject
    // while this copy has transparent slots.
    img.save(ready, "PNG");
    events->uploadLayout(1, ready);
    // The opaque upload is expected to raise needsPunch and the ready one uploaded; if either
    // never comes, this counts one failure and the tabs are still grabbed.
    failures += !waitFor([&] { return needsPunch.count() >= 1 && uploaded.count() >= 1; }, "the two frame uploads");
    // Settings tab indices opened for event 1; tabs 5, 9 and 10 get extra pictures below after
    // their own grab.
    const QList<int> tabs = {4, 5, 6, 9, 10};
    for (int tab : tabs) {
        QVariant page;
        // _openSettings takes the event id and the tab index and returns the page it pushed; a
        // null page still goes through the loop and counts as one failure.
        QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, 1), Q_ARG(QVariant, tab));
        QObject *settings = page.value<QObject *>();
        QTest::qWait(500);
        // The tab number is padded to two digits, so tab 4 saves as 09_studio_tab04.png and tab 10
        // as 09_studio_tab10.png.
        failures += !settings || !grabWindowTo(window, outDir + QStringLiteral("/09_studio_tab%1.png").arg(tab, 2, 10, QLatin1Char('0')));
        if (settings && tab == 10) {
            // Where the revenue export is saved: the touch picker in its save mode.
            QObject *picker = settings->findChild<QObject *>(QStringLiteral("csvSavePicker"));
            // The picker is opened only if found, but the 800 ms wait runs either way, and a
            // missing picker counts one failure through the next line.
            if (picker)
                QMetaObject::invokeMethod(picker, "openPicker");
            QTest::qWait(800);
            failures += !picker || !grabWindowTo(window, outDir + QStringLiteral("/09_studio_csv_picker.png"));
            // The picker is closed before backClicked so it does not linger over the page when the
            // settings page is popped.
            if (picker)
                QMetaObject::invokeMethod(picker, "close");
            QTest::qWait(300);
        }
        if (settings && tab == 9) {
            // The button's clicked signal is invoked directly, as a tap would; the picker it opens
            // is not closed, and backClicked below pops the page with it.
            if (QObject *button = settings->findChild<QObject *>(QStringLiteral("validFromButton")))
                QMetaObject::invokeMethod(button, "clicked");
            QTest::qWait(400);
            failures += !grabWindowTo(window, outDir + QStringLiteral("/09_studio_datetimepicker.png"));
        }
        if (settings && tab == 5) {
            // The hole-punch editor is reached through the punch queue's editor property, since it
            // is not looked up by name.
            QObject *queue = settings->findChild<QObject *>(QStringLiteral("punchQueue"));
            QObject *editor = queue ? queue->property("editor").value<QObject *>() : nullptr;
            // The editor may already be open from the opaque upload; it is opened only when it is
            // not, so a second open never replaces what the queue started.
            if (editor && !editor->property("opened").toBool())
                QMetaObject::invokeMethod(editor, "openForPng", Q_ARG(QVariant, 1), Q_ARG(QVariant, frame));
            QTest::qWait(600);
            failures += !editor || !grabWindowTo(window, outDir + QStringLiteral("/09_studio_holepunch.png"));
            if (editor)
                QMetaObject::invokeMethod(editor, "cancel");
        }
        // A second block for tab 5, run after the editor is cancelled so the position editor and
        // category view are not covered by it.
        if (settings && tab == 5) {
            // The position editor on the ready frame, then the category view.
            QObject *frames = settings->findChild<QObject *>(QStringLiteral("framesTab"));
            // The frames tab's layouts list is read as variant maps; list.last() is taken as the
            // most recent layout, and its path field is handed to the position editor.
            const QVariantList list = frames ? frames->property("layouts").toList() : QVariantList();
            if (frames && !list.isEmpty()) {
                QMetaObject::invokeMethod(frames, "openPositions", Q_ARG(QVariant, list.last().toMap().value("path")));
                QTest::qWait(600);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_studio_frame_positions.png"));
                if (QObject *positions = frames->findChild<QObject *>(QStringLiteral("positionEditor")))
                    QMetaObject::invokeMethod(positions, "close");
                // A category is added before category mode is switched on, so the category view
                // has something to show.
                QMetaObject::invokeMethod(frames, "addCategory");
                QMetaObject::invokeMethod(frames, "setCategoryMode", Q_ARG(QVariant, true));
                QTest::qWait(400);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_studio_frame_categories.png"));
                // Category mode is switched back off, so the frames tab returns to its normal
                // view.
                QMetaObject::invokeMethod(frames, "setCategoryMode", Q_ARG(QVariant, false));
            } else {
                // Without the frames tab or any layout, both the positions and the categories
                // pictures are missing but only one failure is counted.
                ++failures;
            }
        }
        // Popping the settings page leaves the dashboard on top again, which is where the next
        // _openSettings starts from.
        if (settings)
            QMetaObject::invokeMethod(settings, "backClicked");
    }
    return failures;
}

// The guest screens of one booth session: each pushed in turn by the controller and grabbed.
static int grabGuestScreens(QQuickWindow *window, EventManager *events, const QString &outDir)
{
    // The two-slot portrait frame written by seedFrames, passed to the quantity screen as a file
    // URL.
    const QString layoutPath = events->eventFramesFolder(1) + QStringLiteral("/pick_rose.png");
    int failures = 0;
    QObject *booth = launchBooth(window, 1);
    // Without a booth none of the steps can be pushed, so the whole set counts as one failure.
    if (!booth)
        return 1;
    auto settle = [] { QTest::qWait(450); };
    settle();
    failures += !grabWindowTo(window, outDir + QStringLiteral("/10_guest_idle.png"));
    // Step keys in the order of the guest flow with the properties each screen needs; with
    // numbering from 11, layout saves as 11_guest_layout.png and selfQr as 20_guest_selfQr.png.
    const QList<QPair<QString, QVariantMap>> steps = {
        {QStringLiteral("layout"), {{"eventId", 1}}},
        {QStringLiteral("sessionMode"), {}},
        {QStringLiteral("frameType"), {}},
        {QStringLiteral("quantity"), {{"layoutPath", QUrl::fromLocalFile(layoutPath).toString()}, {"slotCount", 2}}},
        {QStringLiteral("qr"), {{"sessionId", booth->property("sessionId")}, {"eventId", 1},
                                {"hwid", booth->property("hwid")}}},
        {QStringLiteral("capture"), {}},
        {QStringLiteral("collection"), {}},
        {QStringLiteral("optionTime"), {}},
        {QStringLiteral("selfCapture"), {{"selectedMinutes", 5}, {"presetSessionId", "selfbooth_20260501_100000"}}},
        {QStringLiteral("selfQr"), {{"sessionId", "selfbooth_20260501_100000"}}},
    };
    int n = 11;
    for (const auto &step : steps) {
        // Only whether the screen was built is kept; the screen itself is not touched before the
        // grab.
        const bool shown = pushStep(booth, step.first, step.second);
        settle();
        // Grabs are made at 1600 by 900 throughout, so a screen that made the window full screen
        // is brought back and resized before its picture.
        if (window->visibility() == QWindow::FullScreen) { // the self-booth screens turn it full screen
            window->showNormal();
            window->resize(1600, 900);
            settle();
        }
        failures += !shown || !grabWindowTo(window, outDir + QStringLiteral("/%1_guest_%2.png").arg(n++).arg(step.first));
        // navigateToStart returns the booth's stack to its first screen, so every step is pushed
        // from the same starting point rather than on top of the previous one.
        QMetaObject::invokeMethod(booth, "navigateToStart");
        window->showNormal(); // the session-mode picker turns the window full screen
        window->resize(1600, 900);
        settle();
    }
    leaveBooth(booth);
    return failures;
}

// The general tab's guest-flow cards (Studio mode, default quantity on) and its live-view
// choices, scrolled into view, at the two screen sizes the kiosk meets.
static int grabGeneralTabCards(QQuickWindow *window, EventManager *events, const QString &outDir)
{
    int failures = 0;
    // Payment on, default print quantity on and a second self-booth price set, so the guest-flow
    // cards show their options; only default_print_qty_enabled is turned back off at the end.
    events->setAppSetting(QStringLiteral("payment_enabled"), QStringLiteral("true"));
    events->setAppSetting(QStringLiteral("default_print_qty_enabled"), QStringLiteral("true"));
    events->setAppSetting(QStringLiteral("selfbooth_price2"), QStringLiteral("30000"));
    // 1920 by 1080 is 16:9 and 1280 by 800 is 16:10; each part is grabbed at both, tagged in the
    // file name.
    for (const QSize &size : {QSize(1920, 1080), QSize(1280, 800)}) {
        window->showNormal();
        window->resize(size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QVariant page;
        // Tab 0 is the general tab, opened for event 1 at the size just set.
        QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, 1),
                                  Q_ARG(QVariant, 0));
        QObject *settings = page.value<QObject *>();
        QTest::qWait(500);
        // Each pair is the objectName of a card in the general tab and the word used for its file.
        const QList<std::pair<const char *, const char *>> parts = {{"guestFlowSettings", "guestflow"},
                                                                    {"resultSwitchSettings", "resultswitches"},
                                                                    {"liveViewSettings", "liveview"}};
        for (const auto &[name, file] : parts) {
            // Without a settings page, item is null and each of the three parts counts one
            // failure.
            auto *item = settings ? settings->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
            QQuickItem *flick = item ? item->parentItem() : nullptr;
            // Walks up from the card to the first ancestor with a contentY property, the item that
            // scrolls; property() on an object without it gives an invalid QVariant.
            while (flick && !flick->property("contentY").isValid())
                flick = flick->parentItem();
            if (!item || !flick) {
                ++failures;
                continue;
            }
            // The furthest scroll position, e.g. contentHeight 2400 in a 1000-high view gives
            // 1400; a card at y 1800 asks for 1790 and is clamped to 1400. std::max keeps the
            // upper bound at zero when content is shorter than the view, since clamp needs its low
            // bound not above its high bound.
            const qreal maxY = flick->property("contentHeight").toReal() - flick->height();
            flick->setProperty("contentY", std::clamp(item->y() - 10, 0.0, std::max(0.0, maxY)));
            QTest::qWait(300);
            // Files come out as e.g. 21_settings_general_liveview_1280x800.png.
            failures += !grabWindowTo(window, outDir + QStringLiteral("/21_settings_general_%1_%2.png").arg(QString::fromLatin1(file), tag));
        }
        if (settings)
            QMetaObject::invokeMethod(settings, "backClicked");
    }
    events->setAppSetting(QStringLiteral("default_print_qty_enabled"), QStringLiteral("false"));
    return failures;
}

// The camera and capture tabs of the settings console, and the capture screen counting down,
// taking and reviewing, against the simulated Canon body, at the two screen sizes the kiosk meets.
static int grabCameraScreens(QQuickWindow *window, ManagerWiring &wiring, const QString &outDir)
{
    int failures = 0;
    CameraController *camera = wiring.cameraController();
    // connectAsync returns at once; the wait below needs both the connection and a running live
    // view before the camera tabs are grabbed.
    camera->connectAsync();
    failures += !waitFor([camera] { return camera->isConnected() && camera->isLiveViewActive(); }, "the camera's live view");
    const QList<QSize> sizes = {QSize(1920, 1080), QSize(1280, 800)};
    for (const QSize &size : sizes) {
        window->showNormal();
        window->resize(size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // Tabs 1 and 2 of the settings console for event 1, each opened, grabbed and popped before
        // the booth is launched.
        for (int tab : {1, 2}) {
            QVariant page;
            QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, 1),
                                      Q_ARG(QVariant, tab));
            QTest::qWait(700);
            failures += page.value<QObject *>() == nullptr
                        || !grabWindowTo(window, outDir + QStringLiteral("/20_settings_tab%1_%2.png").arg(tab).arg(tag));
            if (QObject *settings = page.value<QObject *>())
                QMetaObject::invokeMethod(settings, "backClicked");
        }
        QObject *booth = launchBooth(window, 1);
        // A failed launch ends the function, skipping the remaining size and the capture pictures,
        // counted as one more failure.
        if (!booth)
            return failures + 1;
        // A copy of event 1's details with short countdowns and three manual photos; totalPhotos
        // below is also 3, which the waits for capturedCount rely on.
        QVariantMap details = wiring.eventManager()->getEventDetails(1);
        details.insert(QStringLiteral("firstShotCountdown"), 3);
        details.insert(QStringLiteral("nextShotCountdown"), 2);
        details.insert(QStringLiteral("shotInterval"), 300);
        details.insert(QStringLiteral("shootingMode"), 1);
        details.insert(QStringLiteral("manualPhotoCount"), 3);
        // The session path is the event's rawPath; payment is off so the capture screen starts
        // without the payment step.
        const QVariantMap props{{"eventId", 1}, {"eventData", details}, {"totalPhotos", 3},
                                {"sessionPath", details.value("rawPath")}, {"sessionId", booth->property("sessionId")},
                                {"_paymentEnabled", false}};
        QObject *screen = pushStep(booth, QStringLiteral("capture"), props);
        if (!screen) {
            leaveBooth(booth);
            return failures + 1;
        }
        // The countdown grab is taken 1100 ms after the push, before the wait for the first shot
        // below.
        QTest::qWait(1100);
        failures += !grabWindowTo(window, outDir + QStringLiteral("/21_capture_countdown_%1.png").arg(tag));
        failures += !waitFor([screen] { return screen->property("capturedCount").toInt() >= 1; }, "the first shot");
        // 120 ms after the first shot counts, to catch the screen while it is taking.
        QTest::qWait(120);
        failures += !grabWindowTo(window, outDir + QStringLiteral("/22_capture_taking_%1.png").arg(tag));
        // Three shots counted is not enough: _savingCount must also be back at zero, so the done
        // picture shows saved photos.
        failures += !waitFor([screen] { return screen->property("capturedCount").toInt() == 3
                                               && screen->property("_savingCount").toInt() == 0; }, "three shots saved");
        QTest::qWait(600);
        failures += !grabWindowTo(window, outDir + QStringLiteral("/23_capture_done_%1.png").arg(tag));
        QObject *preview = screen->findChild<QObject *>(QStringLiteral("capturePreview"));
        // openFor with 1 opens the review of a shot; a missing preview counts one failure through
        // the next grab line.
        if (preview)
            QMetaObject::invokeMethod(preview, "openFor", Q_ARG(QVariant, 1));
        QTest::qWait(600);
        failures += !preview || !grabWindowTo(window, outDir + QStringLiteral("/24_capture_review_%1.png").arg(tag));
        // Each size gets its own session; leaving it returns to the dashboard for the next size's
        // settings tabs.
        leaveBooth(booth);
    }
    return failures;
}

// The idle screen, the pickers (a card chosen, the frame carousel one step on), the payment hub
// with a voucher being typed and the camera's video-mode banner (the simulated body's dial turned
// to VIDEO), at the two screen sizes the kiosk meets.
static int grabGuestPickers(QQuickWindow *window, ManagerWiring &wiring, const QString &outDir)
{
    int failures = 0;
    EventManager *em = wiring.eventManager();
    const QString folder = em->eventFramesFolder(1);
    CameraController *camera = wiring.cameraController();
    camera->connectAsync();
    // Only the connection is waited for here; these screens need the camera for the video-mode
    // banner, not live view.
    failures += !waitFor([camera] { return camera->isConnected(); }, "the camera");
    for (const QSize &size : {QSize(1920, 1080), QSize(1280, 800)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // The canvas of the screen's own shape, as the booth picks it on a screen of that size.
        window->setProperty("screenAspectRatio", size.height() * 16 == size.width() * 10 ? QStringLiteral("16:10")
                                                                                            : QStringLiteral("16:9"));
        // Re-applied after launch and after each push, since screens may change the window's state
        // or size before their picture.
        auto fit = [&] {
            window->showNormal();
            window->resize(size);
            QTest::qWait(300);
        };
        fit();
        QObject *booth = launchBooth(window, 1);
        if (!booth)
            return failures + 1;
        fit();
        // The plain background, as without the live view behind it.
        if (QObject *idle = currentStep(booth)) {
            QVariantMap plain = idle->property("eventData").toMap();
            plain.insert(QStringLiteral("liveViewBackground"), false);
            idle->setProperty("eventData", plain);
        }
        failures += !grabWindowTo(window, outDir + QStringLiteral("/30_idle_%1.png").arg(tag));
        // Each push counts a failure when the booth showed nothing, waits 450 ms and re-fits the
        // window, then hands the screen back (possibly null).
        auto push = [&](const char *key, const QVariantMap &props) -> QObject * {
            QObject *screen = pushStep(booth, QString::fromLatin1(key), props);
            failures += !screen;
            QTest::qWait(450);
            fit();
            return screen;
        };
        // navigateToStart returns the booth to its idle screen, so each picker is pushed from the
        // same place.
        auto back = [&] {
            QMetaObject::invokeMethod(booth, "navigateToStart");
            QTest::qWait(450);
        };
        if (QObject *page = push("sessionMode", {}))
            page->setProperty("selected", QStringLiteral("booth"));
        failures += !grabWindowTo(window, outDir + QStringLiteral("/31_sessionmode_%1.png").arg(tag));
        back();
        if (QObject *page = push("frameType", {}))
            page->setProperty("selected", QStringLiteral("10x15"));
        failures += !grabWindowTo(window, outDir + QStringLiteral("/32_frametype_%1.png").arg(tag));
        back();
        if (QObject *page = push("layout", {{"eventId", 1}, {"eventData", em->getEventDetails(1)}})) {
            // The frame list loads after the screen appears; the first grab waits until loading is
            // false.
            failures += !waitFor([page] { return !page->property("loading").toBool(); }, "the frame list");
            failures += !grabWindowTo(window, outDir + QStringLiteral("/33_layout_first_%1.png").arg(tag));
            // Index 1 moves the carousel one frame on for the second picture.
            page->setProperty("currentIndex", 1);
            failures += !grabWindowTo(window, outDir + QStringLiteral("/33_layout_next_%1.png").arg(tag));
        }
        back();
        // The quantity screen needs no change, so its return is not kept; push still counts it if
        // missing.
        push("quantity", {{"layoutPath", QUrl::fromLocalFile(folder + QStringLiteral("/pick_rose.png")).toString()}, {"slotCount", 2}});
        failures += !grabWindowTo(window, outDir + QStringLiteral("/34_quantity_%1.png").arg(tag));
        back();
        if (QObject *hub = push("payment", {{"totalPrice", 60000}, {"voucherEnabled", true}, {"cashEnabled", true},
                                            {"qrEnabled", true}, {"sessionId", booth->property("sessionId")}})) {
            // Every child with a press(QVariant) method, the keypad among them, gets the keys 2, 4
            // and 6, so a typed voucher code shows in the picture.
            for (QObject *o : hub->findChildren<QObject *>())
                if (o->metaObject()->indexOfMethod("press(QVariant)") >= 0)
                    for (const char *key : {"2", "4", "6"})
                        QMetaObject::invokeMethod(o, "press", Q_ARG(QVariant, QString::fromLatin1(key)));
        }
        failures += !grabWindowTo(window, outDir + QStringLiteral("/35_payment_voucher_%1.png").arg(tag));
        back();
        // A guest turns the camera's dial to video: the banner shows the strip with VIDEO marked.
        if (EdsSimulator *body = CameraSimulation::simulator()) {
            body->setModeDial(0, 0x14);
            // The controller's own video-mode flag is waited on, so the banner is grabbed only
            // after the camera layer has seen the dial change.
            const bool video = waitFor([camera] { return camera->cameraInVideoMode(); }, "the camera's video mode");
            QTest::qWait(400);
            failures += !video || !grabWindowTo(window, outDir + QStringLiteral("/36_video_mode_banner_%1.png").arg(tag));
            // The dial goes back to manual and the wait below needs photo mode and a connection
            // again, so the next size's launch meets a working camera.
            body->setModeDial(0, EdsSimulator::ModeManual);
            failures += !waitFor([camera] { return !camera->cameraInVideoMode() && camera->isConnected(); },
                                 "the camera back in photo mode");
        } else {
            ++failures;
        }
        leaveBooth(booth);
    }
    // The window's aspect ratio goes back to 16:9, the value main sets after loading.
    window->setProperty("screenAspectRatio", QStringLiteral("16:9"));
    return failures;
}

// The capture screen's frame modes, pose guide, manual shutter, photo-count picker and the Studio
// capture-complete picture, over a two-slot frame of event 1.
static int grabCaptureModes(QQuickWindow *window, ManagerWiring &wiring, const QString &outDir, const QString &dataRoot)
{
    int failures = 0;
    EventManager *em = wiring.eventManager();
    const QString folder = em->eventFramesFolder(1);
    // The folder is made if absent before the frame is written into it.
    QDir().mkpath(folder);
    const QString frame = folder + QStringLiteral("/duo.png");
    // A 1200 by 1800 frame with two 1000 by 700 slots, one above the other.
    writeAnalysedFrame(frame, QSize(1200, 1800), {QRect(100, 100, 1000, 700), QRect(100, 900, 1000, 700)}, QColor(250, 214, 165));
    const QString popup = dataRoot + QStringLiteral("/capture_popup_source.png");
    {
        QImage img(1200, 800, QImage::Format_RGB32);
        img.fill(QColor(30, 126, 234));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 64, QFont::Bold));
        p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Cảm ơn bạn!"));
        // The painter is ended before save, so the drawn text is in the image when it is written.
        p.end();
        img.save(popup, "PNG");
    }
    // Manual capture on and a popup image set for the capture screen; both are turned back off at
    // the end of the function.
    em->setAppSetting(QStringLiteral("manual_capture_enabled"), QStringLiteral("true"));
    em->setAppSetting(QStringLiteral("capture_popup_image"), popup);
    // name goes into the file name, mode is the display mode, studio turns payment on for the
    // session and pose turns the pose guide on.
    struct Shot { const char *name; int mode; bool studio; bool pose; };
    // Three cases: display mode 2 (frame then zoom), mode 1 with pose guide and manual shutter,
    // and mode 1 with payment on for the Studio capture-complete picture.
    const QList<Shot> shots = {{"frame", 2, false, false}, {"pose_manual", 1, false, true}, {"studio_done", 1, true, false}};
    for (const QSize &size : {QSize(1920, 1080), QSize(1280, 800)}) {
        window->showNormal();
        window->resize(size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (const Shot &shot : shots) {
            QObject *booth = launchBooth(window, 1);
            if (!booth)
                return failures + 1;
            QVariantMap details = em->getEventDetails(1);
            details.insert(QStringLiteral("selectedLayout"), frame);
            details.insert(QStringLiteral("layoutSlotCount"), 2);
            details.insert(QStringLiteral("shootingMode"), 1);
            // The pose case asks for three manual photos and the others for two, while totalPhotos
            // below stays 2.
            details.insert(QStringLiteral("manualPhotoCount"), shot.pose ? 3 : 2);
            details.insert(QStringLiteral("defaultDisplayMode"), shot.mode);
            details.insert(QStringLiteral("poseGuide"), shot.pose);
            // Countdowns of 1 and a 300 interval keep the automatic cases short enough for the
            // waits below.
            details.insert(QStringLiteral("firstShotCountdown"), 1);
            details.insert(QStringLiteral("nextShotCountdown"), 1);
            details.insert(QStringLiteral("shotInterval"), 300);
            const QVariantMap props{{"eventId", -1}, {"eventData", details}, {"totalPhotos", 2},
                                    {"sessionPath", details.value("rawPath")}, {"sessionId", booth->property("sessionId")},
                                    {"_paymentEnabled", shot.studio}};
            QObject *screen = pushStep(booth, QStringLiteral("capture"), props);
            if (!screen) {
                leaveBooth(booth);
                return failures + 1;
            }
            // The common stem, e.g. outDir/25_capture_frame_1920x1080, to which each branch adds
            // its suffix and .png.
            const QString base = outDir + QStringLiteral("/25_capture_%1_%2").arg(QLatin1String(shot.name), tag);
            if (shot.mode == 2) {
                // The first frame picture waits for a saved shot, not only a counted one, so the
                // frame shows the photo in its slot.
                failures += !waitFor([screen] { return screen->property("capturedCount").toInt() >= 1
                                                       && screen->property("_savingCount").toInt() == 0; }, "the first shot saved");
                QTest::qWait(500);
                failures += !grabWindowTo(window, base + QStringLiteral("_frame.png"));
                // cycleDisplayMode moves to the next display mode, grabbed as the zoom picture.
                QMetaObject::invokeMethod(screen, "cycleDisplayMode");
                QTest::qWait(700);
                failures += !grabWindowTo(window, base + QStringLiteral("_zoom.png"));
            } else if (shot.pose) {
                // Manual capture mode is switched on before the grab, then the photo-count picker
                // is opened for a second picture.
                QMetaObject::invokeMethod(screen, "setManualCaptureMode", Q_ARG(QVariant, true));
                QTest::qWait(600);
                failures += !grabWindowTo(window, base + QStringLiteral(".png"));
                QObject *picker = screen->findChild<QObject *>(QStringLiteral("countPicker"));
                if (picker)
                    QMetaObject::invokeMethod(picker, "open");
                QTest::qWait(300);
                failures += !picker || !grabWindowTo(window, base + QStringLiteral("_count_picker.png"));
            } else {
                // The Studio case waits for both shots before grabbing the capture-complete
                // picture.
                failures += !waitFor([screen] { return screen->property("capturedCount").toInt() == 2; }, "two shots");
                QTest::qWait(800);
                failures += !grabWindowTo(window, base + QStringLiteral(".png"));
            }
            // Each case gets its own session from the dashboard, so one case's state never carries
            // into the next.
            leaveBooth(booth);
        }
    }
    em->setAppSetting(QStringLiteral("manual_capture_enabled"), QStringLiteral("false"));
    em->setAppSetting(QStringLiteral("capture_popup_image"), QString());
    return failures;
}

// Frames of event 1 for the guest's pickers: the booth launches no event without one.
static bool seedFrames(EventManager *em)
{
    const QString folder = em->eventFramesFolder(1);
    // An empty folder fails at once; && stops at the first frame that cannot be written. The three
    // are a two-slot portrait, a one-slot portrait and a two-slot landscape frame.
    return !folder.isEmpty()
           && writeAnalysedFrame(folder + QStringLiteral("/pick_rose.png"), QSize(1200, 1800),
                                 {QRect(100, 100, 1000, 700), QRect(100, 900, 1000, 700)}, QColor(230, 120, 140))
           && writeAnalysedFrame(folder + QStringLiteral("/pick_mint.png"), QSize(1200, 1800),
                                 {QRect(100, 100, 1000, 1600)}, QColor(120, 210, 170))
           && writeAnalysedFrame(folder + QStringLiteral("/pick_sky.png"), QSize(1800, 1200),
                                 {QRect(100, 100, 750, 1000), QRect(950, 100, 750, 1000)}, QColor(110, 160, 235));
}

// The payment test asks two web services; here it meets a local port that refuses, so that the
// tool talks to nobody and its result box always shows the same.
static void keepPaymentCheckLocal(const ManagerWiring &wiring)
{
    // listen with no port given takes a free local port; closing it right after leaves a port that
    // nothing answers, so connections to it are refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // Only the published object named paymentCheck gets the two URLs; if none is published,
    // nothing changes.
    for (const auto &[name, object] : wiring.publishedObjects()) {
        if (name == QLatin1String("paymentCheck")) {
            object->setProperty("qrServiceUrl", nowhere);
            object->setProperty("notifyServiceUrl", nowhere);
        }
    }
}

int main(int argc, char *argv[])
{
    // Exactly one non-empty argument is accepted.
    if (argc != 2 || argv[1][0] == '\0') {
        QTextStream(stderr) << "usage: mq_screenshots <output folder>\n";
        return 64;
    }
    // Relative to where it was started; from here on the tool works in its own folder, as
    // some parts of the program write beside themselves (the Canon layer's app.log, printouts).
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The sandbox holds everything the program writes: its temporary files, its program folder and
    // its working folder.
    TestSandbox dataRoot;
    dataRoot.setEnv("TMPDIR", dataRoot.filePath(QStringLiteral("tmp")));
    // The filter and sticker libraries live in the program's folder: this
    // one's, not the build folder the real program runs from.
    const QString programFolder = dataRoot.filePath(QStringLiteral("program"));
    const QString workFolder = dataRoot.filePath(QStringLiteral("work"));
    // The working folder becomes current only after outDir was made absolute above; any failure
    // here ends the run before the application is created.
    if (!QDir().mkpath(dataRoot.filePath(QStringLiteral("tmp"))) || !QDir().mkpath(programFolder)
        || !QDir().mkpath(workFolder) || !QDir::setCurrent(workFolder)
        || !AppPaths::useProgramFolder(programFolder))
        return 1;
    // The platform plugin is chosen when QGuiApplication is constructed, so the offscreen default
    // must be set before it; a platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FontSetup::install();

    QGuiApplication app(argc, argv);
    // The output folder is made only after the application exists; failing to make it ends the run
    // with 1.
    if (!QDir().mkpath(outDir)) {
        QTextStream(stderr) << "cannot make " << outDir << "\n";
        return 1;
    }

    // The simulated Canon body, as scripts/run uses, so that camera screens show live view.
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    CameraSimulation::installFromEnvironment();
    Startup::installLogging();
    Startup::applyProcessSettings();
    DatabaseManager db;
    if (!Startup::openDatabase(db))
        return 1;
    Startup::loadConfiguration();

    int failures = 0;
    // The printer tab against a simulated DNP printer that answers on the start-up port.
    SimPrinter simPrinter;
    // The simulator is reset and given one port before ManagerWiring is constructed, and
    // PrinterManager is pointed at its library folder, so the printer tab finds this printer.
    simPrinter.reset();
    simPrinter.addPort(QStringLiteral("USB002"), 0x10001, QStringLiteral("1.05.2"), QStringLiteral("DS4K1234567"));
    PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
    {
        ManagerWiring wiring(&db);
        wiring.createAndWire();
        // A couple of events, so that the dashboard shows its cards.
        for (const char *name : {"YEP-2026", "TiecCuoi"})
            wiring.eventManager()->createEvent(QString::fromLatin1(name), QStringLiteral("Hall A"),
                                               QStringLiteral("2026-05-01T10:00:00"));
        // The dashboard can launch no event without frames, so the run stops here if they cannot
        // be written.
        if (!seedFrames(wiring.eventManager()))
            return 1;
        QQmlApplicationEngine engine;
        wiring.setupEngine(&engine);
        // The payment check's URLs are replaced after setupEngine publishes it and before main.qml
        // is loaded.
        keepPaymentCheckLocal(wiring);
        engine.rootContext()->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.7"));
        engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        // The first root object must be a QQuickWindow; anything else ends the run with 2.
        auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window)
            return 2;
        window->setProperty("screenAspectRatio", QStringLiteral("16:9"));
        window->resize(1600, 900);

        // With MQ_SCREENSHOTS_ONLY set to guest, only the event card click and grabGuestPickers
        // run.
        const bool guestOnly = qEnvironmentVariable("MQ_SCREENSHOTS_ONLY") == QLatin1String("guest");
        if (!guestOnly)
            failures += !grabWindowTo(window, outDir + QStringLiteral("/01_mode_picker.png"));
        // The event mode's card opens the dashboard, where the booth's events are launched.
        QObject *eventCard = window->findChild<QObject *>(QStringLiteral("eventCard"));
        // The card's clicked signal is invoked as a tap would; without the card the dashboard
        // never shows and the screens after it are refused.
        if (eventCard)
            QMetaObject::invokeMethod(eventCard, "clicked");
        if (guestOnly) {
            // A missing card adds one to the pickers' own count.
            failures += !eventCard + grabGuestPickers(window, wiring, outDir);
            // Called before the scope ends and the engine and wiring are destroyed, as in the full
            // run below.
            wiring.releaseEngineLinks();
            return failures == 0 ? 0 : 3;
        }
        failures += !eventCard || !grabWindowTo(window, outDir + QStringLiteral("/02_dashboard.png"));

        // Settings tabs opened with event id -1 rather than an event's id; tabs are zero padded in
        // the file names, e.g. 03_settings_tab07.png.
        const QList<int> tabs = {0, 3, 7, 10};
        for (int tab : tabs) {
            QVariant page;
            QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, -1),
                                      Q_ARG(QVariant, tab));
            failures += page.value<QObject *>() == nullptr
                        || !grabWindowTo(window, outDir + QStringLiteral("/03_settings_tab%1.png").arg(tab, 2, 10, QLatin1Char('0')));
            if (QObject *settings = page.value<QObject *>())
                QMetaObject::invokeMethod(settings, "backClicked"); // the window pops the page
        }
        // The printer tools page, opened from the printer tab's "⚙️ Công cụ nâng cao".
        {
            QVariant page;
            QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, -1),
                                      Q_ARG(QVariant, 3));
            QObject *settings = page.value<QObject *>();
            // The page is given 300 ms before its tools button is looked up.
            QTest::qWait(300);
            QObject *tools = settings ? settings->findChild<QObject *>(QStringLiteral("advancedToolsButton")) : nullptr;
            if (tools)
                QMetaObject::invokeMethod(tools, "clicked");
            QTest::qWait(400);
            QObject *stack = window->property("pageStack").value<QObject *>();
            QObject *printPage = stack ? stack->property("currentItem").value<QObject *>() : nullptr;
            // The tools page counts only when the window's top page is named printPage; its back
            // button is clicked before the settings page is popped.
            const bool shown = printPage && printPage->objectName() == QLatin1String("printPage");
            failures += !shown || !grabWindowTo(window, outDir + QStringLiteral("/03_settings_tab03_tools.png"));
            if (QObject *back = shown ? printPage->findChild<QObject *>(QStringLiteral("backButton")) : nullptr)
                QMetaObject::invokeMethod(back, "clicked");
            if (settings)
                QMetaObject::invokeMethod(settings, "backClicked");
        }
        // Collections for the collection picker.
        wiring.eventManager()->setAppSetting(QStringLiteral("frame_categories"), QStringLiteral("Summer| Wedding ||Birthday|Corporate"));
        failures += grabGuestScreens(window, wiring.eventManager(), outDir);
        // Payment screens, pushed by the session flow; shown here over the window on their own.
        for (const auto &[key, value] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"payment_enabled", "true"}, {"payment_bank_id", "MB"}, {"payment_account_no", "0123456789"},
                 {"payment_account_name", "NGUYEN VAN A"}, {"payment_sepay_key", "sk-demo-1234"}})
            wiring.eventManager()->setAppSetting(QString::fromLatin1(key), QString::fromLatin1(value));
        // Builds a page outside the window's stack: created in the engine's root context, parented
        // to the window's content item, sized to it and raised to z 1000 over every page; the
        // caller deletes it. A null item logs the component's errors.
        auto showPage = [&](const char *url, const QVariantMap &props) -> QQuickItem * {
            QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
            auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props, engine.rootContext()));
            if (!item) {
                qWarning() << component.errors();
                return nullptr;
            }
            item->setParentItem(window->contentItem());
            item->setSize(window->contentItem()->size());
            item->setZ(1000);
            return item;
        };
        QQuickItem *hub = showPage("qrc:/pages/session/PaymentHubScreen.qml",
                                   {{"totalPrice", 60000}, {"voucherEnabled", true}, {"cashEnabled", true},
                                    {"qrEnabled", true}, {"sessionId", "session_20260416_230533_38F5"}});
        // _activeTab 1 and 2 are each grabbed from the same hub; a missing hub counts a failure
        // for both.
        for (int tab : {1, 2}) {
            if (hub)
                hub->setProperty("_activeTab", tab);
            failures += !hub || !grabWindowTo(window, outDir + QStringLiteral("/04_payment_hub_tab%1.png").arg(tab));
        }
        // The hub is deleted before the next page is shown, so it never covers it; delete on null
        // does nothing.
        delete hub;
        QQuickItem *transfer = showPage("qrc:/pages/session/PaymentScreen.qml",
                                        {{"directTotalPrice", 60000}, {"sessionId", "session_x"}});
        failures += !transfer || !grabWindowTo(window, outDir + QStringLiteral("/05_bank_transfer.png"));
        delete transfer;
        // The result screen in Event and Studio mode, over a made-up collage.
        {
            // A 1200 by 1800 sheet with three 1040 by 480 bands at y 80, 620 and 1160, hues 30,
            // 110 and 190.
            const QString collage = dataRoot.filePath(QStringLiteral("result_collage.jpg"));
            QImage sheet(1200, 1800, QImage::Format_RGB32);
            sheet.fill(QColor(236, 226, 210));
            {
                QPainter p(&sheet);
                for (int i = 0; i < 3; ++i)
                    p.fillRect(80, 80 + i * 540, 1040, 480, QColor::fromHsv(30 + i * 80, 120, 200));
            }
            sheet.save(collage, "JPG");
            const QVariantMap common = {{"collagePath", collage}, {"eventId", 1}, {"sessionId", "session_20260416_230533_38F5"},
                                        {"hwid", "HW-DEMO"}, {"prePaymentCopies", 2}};
            // The two result pages differ only in prePaymentDone: false for Event mode, true for
            // Studio mode.
            QVariantMap eventMode = common;
            eventMode.insert(QStringLiteral("prePaymentDone"), false);
            QQuickItem *result = showPage("qrc:/pages/session/ResultScreen.qml", eventMode);
            QTest::qWait(600);
            failures += !result || !grabWindowTo(window, outDir + QStringLiteral("/07_result_event.png"));
            if (result) {
                // printError is set on the same page, so the failed-print picture shows the
                // Event-mode result with its message.
                result->setProperty("printError", QStringLiteral("Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ."));
                failures += !grabWindowTo(window, outDir + QStringLiteral("/07_result_print_failed.png"));
            }
            delete result;
            QVariantMap studio = common;
            studio.insert(QStringLiteral("prePaymentDone"), true);
            result = showPage("qrc:/pages/session/ResultScreen.qml", studio);
            QTest::qWait(600);
            failures += !result || !grabWindowTo(window, outDir + QStringLiteral("/08_result_studio.png"));
            delete result;
        }
        // The gallery of event 1: grid, one collage with its session, the reprint dialog.
        {
            const QString sid = QStringLiteral("session_20260416_230533_38F5");
            EventManager *em = wiring.eventManager();
            // Three photos for event 1; the first two belong to the session and the third to none,
            // so the gallery shows both a session group and a lone photo.
            for (int i = 0; i < 3; ++i) {
                const QString photo = dataRoot.filePath(QStringLiteral("gallery_%1.jpg").arg(i));
                QImage img(900, 600, QImage::Format_RGB32);
                img.fill(QColor::fromHsv(200 + i * 40, 140, 220));
                img.save(photo, "JPG");
                PhotoRecord row;
                row.eventId = 1;
                row.filePath = photo;
                row.sessionId = i < 2 ? sid : QString();
                row.type = QStringLiteral("original");
                db.addPhoto(row);
            }
            // The collage written above for the result screen is recorded for the same session,
            // giving the gallery a collage entry.
            em->recordCollage(1, dataRoot.filePath(QStringLiteral("result_collage.jpg")), sid);
            QQuickItem *gallery = showPage("qrc:/pages/session/GalleryScreen.qml",
                                           {{"eventId", 1}, {"hwid", "HW-DEMO"}});
            QTest::qWait(800);
            failures += !gallery || !grabWindowTo(window, outDir + QStringLiteral("/09_gallery_grid.png"));
            if (gallery) {
                // Each entry of type collage is selected in turn, so the last collage in the list
                // ends up selected.
                const QVariantList photos = gallery->property("allPhotos").toList();
                for (const QVariant &p : photos)
                    if (p.toMap().value(QStringLiteral("type")).toString() == QLatin1String("collage"))
                        gallery->setProperty("selectedPhoto", p);
                QTest::qWait(800);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_gallery_detail.png"));
                // The reprint dialog is opened over the selected collage.
                QMetaObject::invokeMethod(gallery, "openPrintDialog");
                QTest::qWait(500);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_gallery_print_dialog.png"));
            }
            delete gallery;
        }
        // The filter screen over a made-up strip of three shots in a frame, with two library
        // filters and a sticker, its editor tabs with placed items, and the library's settings tab.
        {
            // Three 520 by 540 slots at y 40, 620 and 1200 in a 600 by 1800 frame.
            const QList<QRect> holes = {QRect(40, 40, 520, 540), QRect(40, 620, 520, 540), QRect(40, 1200, 520, 540)};
            const QString layout = dataRoot.filePath(QStringLiteral("filter_frame.png"));
            failures += !writeAnalysedFrame(layout, QSize(600, 1800), holes, QColor(236, 226, 210));
            const QString strip = dataRoot.filePath(QStringLiteral("filter_strip.jpg"));
            QImage sheet(600, 1800, QImage::Format_RGB32);
            sheet.fill(QColor(236, 226, 210));
            QStringList shots;
            for (int i = 0; i < holes.size(); ++i) {
                // Each shot is the size of its slot and drawn at the slot's top-left, so the strip
                // lines up with the frame's slots.
                QImage shot(holes[i].size(), QImage::Format_RGB32);
                QPainter p(&shot);
                QLinearGradient g(0, 0, shot.width(), shot.height());
                g.setColorAt(0, QColor::fromHsv(20 + i * 70, 110, 230));
                g.setColorAt(1, QColor::fromHsv(40 + i * 70, 160, 150));
                p.fillRect(shot.rect(), g);
                p.end();
                shots.append(dataRoot.filePath(QStringLiteral("filter_shot_%1.jpg").arg(i + 1)));
                shot.save(shots.last(), "JPG");
                // The temporary painter ends at the end of the statement, before the next shot is
                // drawn.
                QPainter(&sheet).drawImage(holes[i].topLeft(), shot);
            }
            sheet.save(strip, "JPG");
            // A cube LUT of size 2 needs 2 to the power 3, that is 8, rows, one per corner of the
            // colour cube.
            QByteArray cube = "LUT_3D_SIZE 2\n";
            for (const char *row : {"0 0 0.1", "1 0.1 0", "0 0.9 0.1", "1 1 0", "0.1 0 0.9", "1 0 0.9", "0 0.9 1", "1 1 0.9"})
                cube += QByteArray(row) + '\n';
            QStringList cubes;
            for (const char *name : {"Warm Film.cube", "Cool Breeze.cube"}) {
                QFile f(dataRoot.filePath(QString::fromLatin1(name)));
                // A file enters the import list only when it opened and all its bytes were
                // written.
                if (f.open(QIODevice::WriteOnly) && f.write(cube) == cube.size())
                    cubes.append(f.fileName());
            }
            FilterManager *filters = wiring.filterManager();
            filters->importFilters(cubes);
            // The import runs off this thread; the filters are used only once the list holds both.
            failures += !waitFor([&] { return filters->getFilters().size() >= 2; }, "the filter import");
            const QString heart = dataRoot.filePath(QStringLiteral("heart.png"));
            {
                QImage h(200, 180, QImage::Format_ARGB32);
                h.fill(Qt::transparent);
                QPainter p(&h);
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(QColor(230, 60, 90));
                p.setPen(Qt::NoPen);
                p.drawEllipse(10, 10, 100, 100);
                p.drawEllipse(90, 10, 100, 100);
                p.drawPolygon(QPolygon({QPoint(18, 90), QPoint(182, 90), QPoint(100, 175)}));
                p.end();
                h.save(heart);
            }
            wiring.stickerManager()->importStickers({heart});
            failures += !waitFor([&] { return !wiring.stickerManager()->getStickers().isEmpty(); }, "the sticker import");
            // Payment off, filters and text overlay on before the filter screen is made; payment
            // is turned back on after it is deleted.
            wiring.eventManager()->setAppSetting(QStringLiteral("payment_enabled"), QStringLiteral("false"));
            wiring.eventManager()->setAppSetting(QStringLiteral("filter_enabled"), QStringLiteral("true"));
            wiring.eventManager()->setAppSetting(QStringLiteral("text_overlay_enabled"), QStringLiteral("true"));
            QQuickItem *screen = showPage("qrc:/pages/session/FilterScreen.qml",
                                          {{"collagePath", strip}, {"layoutPath", layout}, {"photos", shots},
                                           {"eventId", 1}, {"sessionId", "session_demo"},
                                           {"eventData", QVariantMap{{"beautyFilter", true}}}});
            bool filtered = false;
            if (screen && !filters->getFilters().isEmpty()) {
                // The spy exists before chooseFilter, so a result emitted during the call is still
                // seen.
                QSignalSpy applied(filters, &FilterManager::filterApplyComplete);
                QMetaObject::invokeMethod(screen, "chooseFilter",
                                          Q_ARG(QVariant, filters->getFilters().first().toMap().value("id")));
                screen->setProperty("_skinColors", QStringList{QStringLiteral("#d7a587"), QStringLiteral("#c08a70")});
                // The strip counts as filtered only when the apply finished, the screen is no
                // longer applying and the signal's first argument is true.
                filtered = waitFor([&] { return !applied.isEmpty() && !screen->property("isApplying").toBool(); },
                                   "the filtered strip")
                           && applied.last().at(0).toBool();
            }
            failures += !filtered || !grabWindowTo(window, outDir + QStringLiteral("/09_filter_screen.png"));
            if (screen) {
                // A sticker and a text are placed before the editor tabs are grabbed, so each tab
                // shows a placed item.
                QMetaObject::invokeMethod(screen, "addSticker", Q_ARG(QVariant, heart));
                QMetaObject::invokeMethod(screen, "textInputChanged", Q_ARG(QVariant, QStringLiteral("Happy Day")));
                screen->setProperty("_activeTab", 1);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_filter_editor_stickers.png"));
                screen->setProperty("_activeTab", 2);
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_filter_editor_texts.png"));
                QMetaObject::invokeMethod(screen, "openSignaturePad");
                failures += !grabWindowTo(window, outDir + QStringLiteral("/09_filter_signature_pad.png"));
            }
            delete screen;
            wiring.eventManager()->setAppSetting(QStringLiteral("payment_enabled"), QStringLiteral("true"));
            QVariant filtersPage;
            // Tab 8 is grabbed after the filter import, so the library's settings list the
            // imported filters.
            QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, filtersPage), Q_ARG(QVariant, -1),
                                      Q_ARG(QVariant, 8));
            failures += filtersPage.value<QObject *>() == nullptr
                        || !grabWindowTo(window, outDir + QStringLiteral("/03_settings_tab08_filters.png"));
            if (QObject *settings = filtersPage.value<QObject *>())
                QMetaObject::invokeMethod(settings, "backClicked");
        }
        QVariant accountPage;
        QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, accountPage), Q_ARG(QVariant, -1),
                                  Q_ARG(QVariant, 6));
        failures += accountPage.value<QObject *>() == nullptr
                    || !grabWindowTo(window, outDir + QStringLiteral("/06_settings_account.png"));
        // The payment test's result box; without a network both services are unreachable.
        QObject *settings = accountPage.value<QObject *>();
        QObject *testButton = settings ? settings->findChild<QObject *>(QStringLiteral("paymentTestButton")) : nullptr;
        // The button's clicked signal starts the test; keepPaymentCheckLocal pointed both services
        // at a refused port, so the result box is expected to show the same each run.
        if (testButton) {
            QMetaObject::invokeMethod(testButton, "clicked");
            const bool answered = waitFor([settings] {
                QObject *box = settings->findChild<QObject *>(QStringLiteral("paymentTestResult"));
                return box && box->property("visible").toBool();
            }, "the payment test's result");
            failures += !answered || !grabWindowTo(window, outDir + QStringLiteral("/06_settings_account_test.png"));
        } else {
            ++failures;
        }
        if (settings)
            QMetaObject::invokeMethod(settings, "backClicked");
        // The remaining sets run in this order, each from the dashboard; grabGeneralTabCards
        // leaves payment enabled for the sets after it.
        failures += grabCameraScreens(window, wiring, outDir);
        failures += grabGeneralTabCards(window, wiring.eventManager(), outDir);
        failures += grabStudioTabs(window, wiring.eventManager(), outDir, dataRoot.path());
        failures += grabCaptureModes(window, wiring, outDir, dataRoot.path());
        failures += grabGuestPickers(window, wiring, outDir);
        wiring.releaseEngineLinks();
    }
    if (failures > 0)
        QTextStream(stderr) << "[screenshots] " << failures << " screens not taken or not as asked\n";
    // Any failure makes the exit status 3, distinct from the 1 and 2 of start-up failures.
    return failures == 0 ? 0 : 3;
}
