// The operator's console against the real managers, as start-up publishes them: every settings
// tab and every editor page opens once, in Event and in Studio mode, without one QML warning
// (an unknown member, a failed binding, a missing file). Tests of the screens against stand-ins
// cannot see what the real objects lack.

#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "tests/common/framefixture.h"
#include "tests/common/keyboardsettings.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

namespace {
// As start-up does: the on-screen keyboard is the input method.
const bool g_keyboard = qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
// The message handler may be called from any thread, so the list is guarded.
QMutex g_lock;
QStringList g_warnings;
// The handler that was installed before ours, called on from collectQmlWarnings so messages are
// still printed.
QtMessageHandler g_previous = nullptr;

// A warning from the QML: the engine's and the documents' own (console.warn, console.error).
void collectQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        // The category and file may be null, so each is replaced by an empty string before
        // comparing.
        const QByteArray category(context.category ? context.category : "");
        const QByteArray file(context.file ? context.file : "");
        if (category == "qml" || category == "js" || file.startsWith("qrc:/") || message.contains(QLatin1String("qrc:/"))) {
            QMutexLocker lock(&g_lock);
            g_warnings.append(message);
        }
    }
    // Chains to the previous handler, so the usual output is not lost.
    if (g_previous)
        g_previous(type, context, message);
}
// Returns and clears the warnings collected so far, so each caller sees only those raised since
// the previous call.
QStringList takeWarnings()
{
    QMutexLocker lock(&g_lock);
    QStringList out = g_warnings;
    g_warnings.clear();
    return out;
}
} // namespace

class TestSettingsConsole : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    // Installed for the whole run and undone in cleanupTestCase, so every test in the class
    // collects through it.
    void initTestCase() { g_previous = qInstallMessageHandler(collectQmlWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    // First: the keyboard's settings are process-wide, as the kiosk has them with its one engine.
    void keyboardSpeaksVietnamese();
    void windowFollowsItsSettings();
    void everyTabAndEditorWithoutWarnings_data();
    void everyTabAndEditorWithoutWarnings();

private:
    // The page on top of the window's StackView.
    static QObject *top(QObject *window)
    {
        return window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
    }
    // Runs pageStack.pop() in the window's own QML context, as its own code would.
    static void popPage(QObject *window)
    {
        QQmlExpression pop(qmlContext(window), window, QStringLiteral("pageStack.pop()"));
        pop.evaluate();
    }
    // StackView.busy is true during a transition, so false means any push or pop has finished.
    static bool settled(QObject *window)
    {
        return !window->property("pageStack").value<QObject *>()->property("busy").toBool();
    }
};

// The stored payment_enabled setting chooses the mode: true for Studio, false for Event.
void TestSettingsConsole::everyTabAndEditorWithoutWarnings_data()
{
    QTest::addColumn<bool>("studio");
    QTest::newRow("event mode") << false;
    QTest::newRow("studio mode") << true;
}

// Sets up an event with a two-slot frame as its layout, then opens the settings page and visits
// every tab. It also opens the editors and pages reachable from three of the tabs and from the
// page itself, and labels each collected warning with where it arose, so one failure lists them
// all.
void TestSettingsConsole::everyTabAndEditorWithoutWarnings()
{
    QFETCH(bool, studio);
    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("console.db")));
    // Stored before the managers are created from this database.
    db.setSetting("payment_enabled", studio ? "true" : "false");
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    // createEvent only reports success, so the new event's id is read back as the largest id in
    // the table.
    QVERIFY(em->createEvent("Console", "Hall", "2026-05-01T10:00:00"));
    QSqlQuery last(db.database());
    QVERIFY(last.exec("SELECT MAX(id) FROM events") && last.next());
    const int eventId = last.value(0).toInt();
    // Releases the query before the managers use the database again.
    last.finish();
    const QString folder = em->eventFramesFolder(eventId);
    const QString frame = folder + "/two.png";
    // A 1200 by 1800 frame with two photo areas, which the frames tab and its position editor are
    // opened on below.
    QVERIFY(writeAnalysedFrame(frame, QSize(1200, 1800), {QRect(100, 100, 1000, 700), QRect(100, 1000, 1000, 700)}));
    QVERIFY(em->updateEventLayout(eventId, QUrl::fromLocalFile(frame).toString()));
    // A single-colour picture with no transparent area, opened in the hole-punch editor below.
    const QString opaque = sandbox.filePath("opaque.png");
    QImage plain(600, 900, QImage::Format_RGB32);
    plain.fill(Qt::darkBlue);
    QVERIFY(plain.save(opaque));

    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    // Warnings from loading the window are dropped, so only the settings screens are judged here.
    takeWarnings(); // the window itself is another test's

    QMetaObject::invokeMethod(window, "_selectEvent", Q_ARG(QVariant, eventId));
    QVariant opened;
    // Opens settings for the new event at tab 0; the page comes back as the return value.
    QVERIFY(QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, eventId),
                                      Q_ARG(QVariant, 0)));
    QObject *page = opened.value<QObject *>();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
    const QVariantList tabs = page->property("tabs").toList();
    // The loop walks every tab by index, so adding or removing a tab means changing this count.
    QCOMPARE(tabs.size(), 11);

    QStringList seen;
    auto note = [&seen](const QString &where) {
        for (const QString &w : takeWarnings())
            seen.append(where + ": " + w);
    };
    // For each tab: select it, find the Loader whose source is under /pages/settings/, wait until
    // it is Ready, then give the tab time for its bindings before collecting warnings under the
    // tab's file name.
    for (int tab = 0; tab < tabs.size(); ++tab) {
        page->setProperty("currentTab", tab);
        QQuickItem *loader = nullptr;
        for (QQuickItem *item : page->findChildren<QQuickItem *>()) {
            if (QByteArray(item->metaObject()->className()).startsWith("QQuickLoader")
                && item->property("source").toString().contains("/pages/settings/")) {
                loader = item;
                break;
            }
        }
        QVERIFY(loader);
        QTRY_COMPARE_WITH_TIMEOUT(loader->property("status").toInt(), 1 /* Loader.Ready */, TestWaits::kLongMs);
        QTest::qWait(150); // bindings and deferred calls of the tab
        const QString file = tabs[tab].toMap().value("file").toString();
        note(file);

        QObject *content = loader->property("item").value<QObject *>();
        // Three tabs lead further. Each extra page is closed again, or popped and waited on,
        // before the next tab, so the next Loader search starts from the settings page with
        // nothing on top.
        if (file == "FramesTab.qml") {
            QObject *editor = content->findChild<QObject *>("positionEditor");
            QVERIFY(editor);
            QMetaObject::invokeMethod(editor, "openFor", Q_ARG(QVariant, QUrl::fromLocalFile(frame).toString()));
            QTRY_VERIFY_WITH_TIMEOUT(editor->property("opened").toBool(), TestWaits::kLongMs);
            QTest::qWait(150);
            QMetaObject::invokeMethod(editor, "close");
            note("FramePositionEditor.qml");
        } else if (file == "PrinterTab.qml") {
            QObject *button = content->findChild<QObject *>("advancedToolsButton");
            QVERIFY(button);
            QMetaObject::invokeMethod(button, "clicked");
            // First the pushed page must be on top, then its transition must end, before the 150
            // ms wait counts as time spent on that page.
            QTRY_VERIFY_WITH_TIMEOUT(top(window) != page, TestWaits::kLongMs);
            QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
            QTest::qWait(150);
            note("PrintPage.qml");
            popPage(window);
            QTRY_VERIFY_WITH_TIMEOUT(top(window) == page, TestWaits::kLongMs);
            QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
        } else if (file == "FiltersTab.qml") {
            QVERIFY(QMetaObject::invokeMethod(content, "openBeautyTest"));
            QTRY_VERIFY_WITH_TIMEOUT(top(window) != page, TestWaits::kLongMs);
            QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
            QTest::qWait(150);
            note("BeautyFilterTestScreen.qml");
            popPage(window);
            QTRY_VERIFY_WITH_TIMEOUT(top(window) == page, TestWaits::kLongMs);
            QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
        }
    }

    // The page's own editors: the hole-punch editor on an opaque frame and the rebuild progress.
    QObject *punch = page->findChild<QObject *>("holePunchEditor");
    QVERIFY(punch);
    QMetaObject::invokeMethod(punch, "openForPng", Q_ARG(QVariant, eventId), Q_ARG(QVariant, QUrl::fromLocalFile(opaque).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(punch->property("opened").toBool(), TestWaits::kLongMs);
    QTest::qWait(150);
    QMetaObject::invokeMethod(punch, "close");
    // The hole-punch editor is reached with a manager call as well, so the manager is told to
    // cancel once the editor is closed.
    em->cancelHolePunchSession();
    note("HolePunchEditor.qml");
    QObject *reprocess = page->findChild<QObject *>("reprocessDialog");
    QVERIFY(reprocess);
    QMetaObject::invokeMethod(reprocess, "open");
    QTRY_VERIFY_WITH_TIMEOUT(reprocess->property("opened").toBool(), TestWaits::kLongMs);
    QMetaObject::invokeMethod(reprocess, "close");
    note("ReprocessDialog.qml");

    // All warnings are gathered first, so one failure lists every screen's faults together.
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
    // Called while the engine still exists; the engine is destroyed first when the locals go out
    // of scope.
    wiring.releaseEngineLinks();
}

// The operator types into the console with the on-screen keyboard: its one layout is the
// Vietnamese one.
void TestSettingsConsole::keyboardSpeaksVietnamese()
{
    // qputenv ran during static start-up, before QTest created the application, because the input
    // method is chosen when the application is created.
    QVERIFY(g_keyboard);
    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("keyboard.db")));
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    // Creates the event that gets id 1, which the calls below select and open.
    QVERIFY(wiring.eventManager()->createEvent("Keys", "Hall", "2026-05-01T10:00:00"));
    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    QQuickItem *keyboard = nullptr;
    // The panel is created some time after loading, so it is searched for, by class-name prefix,
    // until found.
    QTRY_VERIFY_WITH_TIMEOUT((keyboard = [window]() -> QQuickItem * {
        for (QQuickItem *item : window->findChildren<QQuickItem *>())
            if (QByteArray(item->metaObject()->className()).startsWith("KeyboardPanel"))
                return item;
        return nullptr;
    }()), TestWaits::kLongMs);
    takeWarnings();
    QMetaObject::invokeMethod(window, "_selectEvent", Q_ARG(QVariant, 1));
    QVariant opened;
    QVERIFY(QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, 1),
                                      Q_ARG(QVariant, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(settled(window), TestWaits::kLongMs);
    QQuickItem *field = nullptr;
    // The page's fields are created after the push, so the field is searched for until it exists.
    QTRY_VERIFY_WITH_TIMEOUT((field = opened.value<QObject *>()->findChild<QQuickItem *>("startMessageField")),
                             TestWaits::kLongMs);
    // Focusing a text field is what brings the on-screen keyboard up.
    field->forceActiveFocus();
    QTRY_VERIFY_WITH_TIMEOUT(keyboard->property("active").toBool(), TestWaits::kLongMs);
    QString error;
    std::unique_ptr<QObject> settings = keyboardSettingsReader(&engine, &error);
    QVERIFY2(settings, qPrintable(error));
    // Both values read back must be vi_VN.
    QCOMPARE(keyboardSettingsText(settings.get()), QStringLiteral("vi_VN|vi_VN"));
    QObject *layout = keyboard->findChild<QObject *>(QStringLiteral("keyboardLayoutLoader"));
    QVERIFY(layout);
    // The layout is loaded a moment after the keyboard comes up (empty until then).
    QTRY_VERIFY2_WITH_TIMEOUT(layout->property("source").toString().contains(QLatin1String("/vi_VN/")),
                              qPrintable(layout->property("source").toString()), TestWaits::kLongMs);
    wiring.releaseEngineLinks();
}

// The settings tabs only store the aspect ratio and the dashboard background: the real window
// takes them from the stored values as they change.
void TestSettingsConsole::windowFollowsItsSettings()
{
    // Stores two settings the way the tabs do and waits for the real window's properties to follow
    // each one.
    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("window.db")));
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    QVERIFY(!engine.rootObjects().isEmpty());
    QObject *window = engine.rootObjects().first();
    EventManager *events = wiring.eventManager();

    events->setAppSetting("screen_aspect_ratio", "4:3");
    QTRY_COMPARE_WITH_TIMEOUT(window->property("screenAspectRatio").toString(), QStringLiteral("4:3"),
                              TestWaits::kLongMs);
    const int width = window->property("width").toInt();
    const int height = window->property("height").toInt();
    QVERIFY(height > 0);
    // For example, a 1600 by 1200 window gives 1600 × 3 / 1200 = 4. Rounding tolerates a few
    // pixels of difference in size.
    QCOMPARE(qRound(width * 3.0 / height), 4);

    const QString background = sandbox.filePath("dash.png");
    // Only the stored path is checked against the window's property, so the file need not exist.
    events->setAppSetting("dashboard_bg_image", background);
    QTRY_COMPARE_WITH_TIMEOUT(window->property("dashboardBgImage").toString(), background, TestWaits::kLongMs);
    wiring.releaseEngineLinks();
}

// QTEST_MAIN calls initMain before it creates the application, which puts the fonts in place in
// time.
QTEST_MAIN(TestSettingsConsole)
#include "tst_settingsconsole.moc"
