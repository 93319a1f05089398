#include "app/startup.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>

// When the graphics probe finds no usable device, the window really renders with the software
// scene graph. The test harness's own QT_QUICK_BACKEND is removed first (see main).
class tst_SceneGraphBackend : public QObject
{
    Q_OBJECT
private slots:
    void noDeviceRendersInSoftware()
    {
        QQuickWindow window;
        window.resize(64, 64);
        QSignalSpy initialized(&window, &QQuickWindow::sceneGraphInitialized);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWaits::kLongMs));
        QTRY_VERIFY_WITH_TIMEOUT(window.rendererInterface() != nullptr, TestWaits::kLongMs);
        QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        QVERIFY(!window.grabWindow().isNull());
    }
};

int main(int argc, char **argv)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    Startup::prepareEnvironment([] { return BackendProbe::Result{false, 0, QStringLiteral("opengl")}; });
    qunsetenv("QT_IM_MODULE"); // the virtual keyboard is not under test here
    QGuiApplication app(argc, argv);
    tst_SceneGraphBackend test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scenegraphbackend.moc"
