// The session QR screen with the real managers (the uploader's gallery address, the "qrgen"
// image provider): grabbed in each of its states, its code decodes with zbarimg to the gallery
// address. The waiting band once lay over the code's bottom finder pattern and nothing decoded.

#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "db/databasemanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

class TestQrScreen : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    void decodesInEveryState_data();
    void decodesInEveryState();
};

void TestQrScreen::decodesInEveryState_data()
{
    QTest::addColumn<QString>("uploadedUrl");
    QTest::addColumn<bool>("band");
    QTest::newRow("photos waiting for upload") << QString() << true;
    QTest::newRow("photos uploaded") << QStringLiteral("https://gallery.example/done") << false;
}

void TestQrScreen::decodesInEveryState()
{
    QFETCH(QString, uploadedUrl);
    QFETCH(bool, band);
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    QVERIFY2(!zbar.isEmpty(), "zbarimg is needed (zbar-tools, scripts/setup)");

    TestSandbox sandbox;
    DatabaseManager db;
    QVERIFY(db.initialize(sandbox.filePath("qr.db")));
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.loadData(R"QML(
        import QtQuick
        import QtQuick.Window
        Window {
            width: 1920; height: 1080; visible: true; color: "#0D0D14"
            property color appBgColor: "#0D0D14"
            Loader { objectName: "screen"; anchors.fill: parent; source: "qrc:/pages/session/QRScreen.qml" }
        }
    )QML");
    QVERIFY(!engine.rootObjects().isEmpty());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QObject *loader = window->findChild<QObject *>("screen");
    QTRY_VERIFY_WITH_TIMEOUT(loader && loader->property("item").value<QObject *>(), TestWaits::kLongMs);
    QObject *screen = loader->property("item").value<QObject *>();
    screen->setProperty("hwid", db.getMachineHwid());
    screen->setProperty("eventId", 3);
    screen->setProperty("sessionId", QStringLiteral("session_20260501_100000_ABCD"));
    screen->setProperty("uploadedUrl", uploadedUrl);
    const QString gallery = screen->property("galleryUrl").toString();
    QVERIFY2(gallery.startsWith("http"), qPrintable(gallery));
    QObject *image = screen->findChild<QObject *>("qrImage");
    QVERIFY(image);
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1 /* Image.Ready */, TestWaits::kLongMs);
    QCOMPARE(screen->findChild<QObject *>("uploadPendingBand")->property("visible").toBool(), band);

    QVERIFY(QTest::qWaitForWindowExposed(window, TestWaits::kLongMs));
    // What a phone reads off the screen, once the code has been drawn.
    const QString shot = sandbox.filePath("qr.png");
    QString decoded;
    const auto readOffScreen = [&] {
        if (!window->grabWindow().save(shot))
            return false;
        QProcess decode;
        decode.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
        if (!decode.waitForFinished(TestWaits::kLongMs))
            return false;
        decoded = QString::fromUtf8(decode.readAllStandardOutput()).trimmed();
        return decoded == gallery;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(readOffScreen(), qPrintable(decoded), TestWaits::kLongMs);
    wiring.releaseEngineLinks();
}

QTEST_MAIN(TestQrScreen)
#include "tst_qrscreen.moc"
