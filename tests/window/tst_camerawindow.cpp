// The camera tab of the settings console in the real window, on the default renderer under Xvfb,
// with the simulated Canon body: the operator nudges the white-balance shift with the arrow keys,
// then switches to a brand whose body is not there. The tab must then say that the camera is
// gone (the status card; the guests' disconnect banner stays shut over the console), not go on
// showing the Canon body as ready. The tab is looked at in a 16:9 and in a 4:3 page. First the
// live-view rate beside "Live view active" must become a figure while the tab's preview watches
// the Canon stream.

#include "app/boothshell.h"
#include "app/managerwiring.h"
#include "camera/cameracontroller.h"
#include "events/eventmanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "windowdriver.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#define VERIFY_SHOWN(condition, message)                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            QFAIL(qPrintable(QString(message) + QStringLiteral("; shown: ") + m_ui->screenTexts()));                  \
    } while (false)

namespace {
constexpr int kSlowMs = TestWaits::kLongMs;
}

class TestCameraWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shiftKeysThenAFailedBrandSwitch();

private:
    void shot(const QString &name)
    {
        qInfo("[walk] %s", qPrintable(name));
        if (m_shots.isEmpty())
            return;
        QTest::qWait(300);
        m_ui->grab().save(QStringLiteral("%1/%2.png").arg(m_shots, name));
    }
    void tap(const QString &text)
    {
        VERIFY_SHOWN(m_ui->tapText(text, kSlowMs), QStringLiteral("\"%1\" is not on screen").arg(text));
    }
    // The console's tab is a flickable page; the operator scrolls until the item is in view.
    void scrollIntoView(QQuickItem *item)
    {
        QQuickItem *tab = m_ui->object(QStringLiteral("cameraTab"));
        QVERIFY(tab);
        const qreal y = item->mapToItem(tab, QPointF(0, 0)).y();
        tab->setProperty("contentY", tab->property("contentY").toReal() + y - 120);
        QVERIFY(m_ui->waitUntil([&] { return m_ui->onScreen(item); }, 5000));
    }

    std::unique_ptr<BoothShell> m_shell;
    std::unique_ptr<WindowDriver> m_ui;
    QQuickWindow *m_window = nullptr;
    QString m_shots;
};

void TestCameraWindow::initTestCase()
{
    m_shots = qEnvironmentVariable("MQ_WINDOW_SHOTS");
    if (!m_shots.isEmpty())
        QDir().mkpath(m_shots);
    m_shell = std::make_unique<BoothShell>(qApp);
    QVERIFY2(m_shell->start(), "the booth did not start");
    m_window = qobject_cast<QQuickWindow *>(m_shell->rootObject());
    QVERIFY(m_window);
    m_ui = std::make_unique<WindowDriver>(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window, TestWaits::kLongMs));
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window, TestWaits::kLongMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->rendererInterface() != nullptr, TestWaits::kLongMs);
    QCOMPARE(m_window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QTRY_VERIFY_WITH_TIMEOUT(m_shell->wiring()->cameraController()->isConnected(), TestWaits::kLongMs);
    QVERIFY(m_ui->waitForText(QStringLiteral("Chọn chế độ sử dụng"), kSlowMs));
}

void TestCameraWindow::cleanupTestCase()
{
    m_ui.reset();
    if (m_shell)
        m_shell->shutdown();
    m_shell.reset();
}

void TestCameraWindow::shiftKeysThenAFailedBrandSwitch()
{
    CameraController *camera = m_shell->wiring()->cameraController();
    EventManager *events = m_shell->wiring()->eventManager();
    QVERIFY(events->createEvent(QStringLiteral("tiec may anh"), QStringLiteral("Sảnh B"), QStringLiteral("2026-05-01T10:00:00")));

    tap(QStringLiteral("SỰ KIỆN"));
    tap(QStringLiteral("tiec may anh"));
    tap(QStringLiteral("Cài Đặt"));
    tap(QStringLiteral("Cài Đặt Máy Ảnh"));
    QVERIFY(m_ui->waitForText(QStringLiteral("SẴN SÀNG"), kSlowMs));
    if (QTest::currentTestFailed())
        return;

    // Live view runs on the Canon body and the tab's preview watches it: the rate beside
    // "Live view active" must become a figure once the first five seconds are measured.
    QQuickItem *fps = m_ui->waitForObject(QStringLiteral("liveViewFpsLabel"), kSlowMs);
    VERIFY_SHOWN(fps, "the live-view rate is not shown");
    const QRegularExpression figure(QStringLiteral("^([1-9][0-9]*) FPS$"));
    const bool measured = m_ui->waitUntil([&] { return figure.match(fps->property("text").toString()).hasMatch(); }, kSlowMs);
    VERIFY_SHOWN(measured, QStringLiteral("the rate label reads \"%1\" while the controller measures %2 FPS")
                               .arg(fps->property("text").toString())
                               .arg(camera->liveViewFps()));
    shot(QStringLiteral("camera-tab-live-rate"));

    // The white-balance card: a tap on the grid's middle, then Up, Up, Right.
    tap(QStringLiteral("Cân bằng trắng"));
    QQuickItem *grid = m_ui->waitForObject(QStringLiteral("wbShiftGrid"), kSlowMs, 0.4);
    VERIFY_SHOWN(grid, "the white-balance shift grid is not shown for the Canon body");
    scrollIntoView(grid);
    QVERIFY(m_ui->tap(grid));
    QTRY_VERIFY_WITH_TIMEOUT(grid->hasActiveFocus(), TestWaits::kLongMs);
    for (const auto key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Right})
        QTest::keyClick(m_window, key);
    QTRY_COMPARE_WITH_TIMEOUT(camera->wbShiftBa(), 1, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(camera->wbShiftMg(), 2, TestWaits::kLongMs);
    QQuickItem *badge = m_ui->object(QStringLiteral("wbShiftBadge"));
    QVERIFY(badge);
    QCOMPARE(badge->property("text").toString(), QStringLiteral("A1\nG2"));
    shot(QStringLiteral("camera-tab-wbshift-16x9"));

    // The same tab in a 4:3 page inside the 16:9 screen.
    QVERIFY(events->setAppSetting(QStringLiteral("screen_aspect_ratio"), QStringLiteral("4:3")));
    m_window->setGeometry(0, 0, 1920, 1080);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->height(), 1080, TestWaits::kLongMs);
    QVERIFY(m_ui->settled(grid));
    VERIFY_SHOWN(m_ui->onScreen(badge), "the shift badge left the 4:3 page");
    shot(QStringLiteral("camera-tab-wbshift-4x3"));
    QVERIFY(events->setAppSetting(QStringLiteral("screen_aspect_ratio"), QStringLiteral("16:9")));
    m_window->setGeometry(0, 0, 1920, 1080);

    // A brand whose body is not there: the connect closes the Canon session and fails.
    QSignalSpy finished(camera, &CameraController::connectFinished);
    QObject *debounce = m_window->findChild<QObject *>(QStringLiteral("cameraDisconnectDebounce"));
    QVERIFY(debounce);
    QSignalSpy debounceRuns(debounce, SIGNAL(runningChanged()));
    QQuickItem *source = m_ui->object(QStringLiteral("sourceCombo"));
    QVERIFY(source);
    m_ui->object(QStringLiteral("cameraTab"))->setProperty("contentY", 0);
    QVERIFY(m_ui->waitUntil([&] { return m_ui->onScreen(source); }, kSlowMs));
    QVERIFY(m_ui->tap(source));
    tap(QStringLiteral("Nikon Camera (MAID)"));
    QVERIFY(m_ui->waitUntil([&] { return !finished.isEmpty(); }, kSlowMs));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!camera->isConnected());
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("MẤT KẾT NỐI"), kSlowMs), "the status card still reads ready");
    VERIFY_SHOWN(!m_ui->itemWithText(QStringLiteral("SẴN SÀNG")), "the status card still reads ready");
    // The guests' banner would open when the debounce ends: on the console the tab says it.
    QVERIFY(m_ui->waitUntil([&] { return debounceRuns.size() >= 2 && !debounce->property("running").toBool(); }, kSlowMs));
    VERIFY_SHOWN(!m_ui->itemWithText(QStringLiteral("Camera mất kết nối")), "the guests' disconnect banner covers the console");
    shot(QStringLiteral("camera-tab-nikon-absent"));

    // The webcam source: its three software adjustments, coloured from the centre mark.
    camera->setWebcamBrightness(40);
    camera->setWebcamWarmth(-50);
    m_ui->object(QStringLiteral("cameraTab"))->setProperty("contentY", 0);
    QVERIFY(m_ui->waitUntil([&] { return m_ui->onScreen(source); }, kSlowMs));
    QVERIFY(m_ui->tap(source));
    tap(QStringLiteral("Webcam / Cam laptop"));
    QTRY_COMPARE_WITH_TIMEOUT(camera->cameraType(), QStringLiteral("Webcam"), TestWaits::kLongMs);
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Tông màu"), kSlowMs), "the webcam adjustments are not shown");
    shot(QStringLiteral("camera-tab-webcam-adjust-16x9"));
    QVERIFY(events->setAppSetting(QStringLiteral("screen_aspect_ratio"), QStringLiteral("4:3")));
    m_window->setGeometry(0, 0, 1920, 1080);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->height(), 1080, TestWaits::kLongMs);
    VERIFY_SHOWN(m_ui->scrollTo(QStringLiteral("Tông màu"), kSlowMs), "the webcam adjustments left the 4:3 page");
    shot(QStringLiteral("camera-tab-webcam-adjust-4x3"));

    // Leaving the console with the camera still gone: the guests are told now.
    QVERIFY(!camera->isConnected());
    tap(QStringLiteral("Trang chủ"));
    VERIFY_SHOWN(m_ui->waitForText(QStringLiteral("Camera mất kết nối"), kSlowMs),
                 "the console was left with no camera and the guests' banner stays shut");
    shot(QStringLiteral("console-left-camera-absent"));
}

int main(int argc, char **argv)
{
    TestSandbox sandbox;
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    // The booth picks its renderer itself, as on a kiosk.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    BoothShell::prepareProcess();
    QGuiApplication app(argc, argv);
    TestCameraWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camerawindow.moc"
