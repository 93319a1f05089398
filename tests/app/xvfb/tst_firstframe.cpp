#include "app/managerwiring.h"
#include "app/startup.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QMutex>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>

// The window's first frames on a real X display: the first frame holds only the background (the
// GUI thread waits for that frame, and compiling the page's shaders on a software OpenGL driver
// would be most of it), the page follows in a later frame, and the mode picker's animations start
// only once the page is on screen. Run on the OpenGL scene graph, and with MQ_FIRSTFRAME_SOFTWARE
// set on the software one, which the booth takes when no graphics device can be made.
class tst_FirstFrame : public QObject
{
    Q_OBJECT
private slots:
    void pageFollowsABackgroundFrame();
};

static bool softwareRun()
{
    return qEnvironmentVariableIsSet("MQ_FIRSTFRAME_SOFTWARE");
}

struct FrameRecord
{
    qreal pageOpacity = -1;
    bool animated = false;
};

void tst_FirstFrame::pageFollowsABackgroundFrame()
{
    // The types the program registers as it sets up its engine (the payment screen uses one).
    ManagerWiring::registerQmlTypes();
    QQmlApplicationEngine engine;
    QStringList warnings;
    connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError> &list) {
        for (const QQmlError &error : list)
            warnings << error.toString();
    });
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    QVERIFY(window);
    auto *canvas = window->findChild<QQuickItem *>(QStringLiteral("pageCanvas"));
    auto *picker = window->findChild<QQuickItem *>(QStringLiteral("modePicker"));
    QVERIFY(canvas);
    QVERIFY(picker);

    // What each frame was built from, read on the render thread while the GUI thread waits.
    QMutex lock;
    QList<FrameRecord> frames;
    connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
        const QMutexLocker locker(&lock);
        frames.append({canvas->opacity(), picker->property("animated").toBool()});
    }, Qt::DirectConnection);
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window, TestWaits::kLongMs));
    QTRY_VERIFY_WITH_TIMEOUT(picker->property("animated").toBool(), TestWaits::kLongMs);
    QVERIFY(window->rendererInterface());
    QCOMPARE(window->rendererInterface()->graphicsApi(), softwareRun() ? QSGRendererInterface::Software
                                                                       : QSGRendererInterface::OpenGL);

    QList<FrameRecord> seen;
    {
        const QMutexLocker locker(&lock);
        seen = frames;
    }
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().pageOpacity, 0.0);
    qsizetype firstPageFrame = -1;
    for (qsizetype i = 0; i < seen.size() && firstPageFrame < 0; ++i) {
        if (seen.at(i).pageOpacity == 1.0)
            firstPageFrame = i;
    }
    QString trace;
    for (const FrameRecord &f : seen)
        trace += QStringLiteral("(%1 %2) ").arg(f.pageOpacity).arg(f.animated);
    QVERIFY2(firstPageFrame > 0, qPrintable(QStringLiteral("the page never came: ") + trace));
    for (qsizetype i = 0; i <= firstPageFrame; ++i)
        QVERIFY2(!seen.at(i).animated, qPrintable(QStringLiteral("animating in frame %1").arg(i)));

    // What a guest sees: the two mode cards in their colours (the pointer, at the screen's middle,
    // is moved off the cards first and their hover colour let fade).
    QTest::mouseMove(window, QPoint(2, 2));
    QString mismatch;
    const auto cardsInTheirColours = [&] {
        const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) {
            mismatch = QStringLiteral("no picture grabbed");
            return false;
        }
        const qreal dpr = shot.devicePixelRatio();
        for (const char *name : {"eventCard", "studioCard"}) {
            auto *card = window->findChild<QQuickItem *>(QString::fromLatin1(name));
            if (!card) {
                mismatch = QString::fromLatin1(name) + QStringLiteral(" missing");
                return false;
            }
            const QColor base = card->property("baseColor").value<QColor>();
            const QPointF corner = card->mapToScene(QPointF(card->width() * 0.1, card->height() * 0.5));
            const QColor drawn = shot.pixelColor((corner * dpr).toPoint());
            if (qAbs(drawn.red() - base.red()) >= 12 || qAbs(drawn.green() - base.green()) >= 12
                || qAbs(drawn.blue() - base.blue()) >= 12) {
                mismatch = QStringLiteral("%1: %2 drawn, %3 expected").arg(QString::fromLatin1(name), drawn.name(), base.name());
                return false;
            }
        }
        return true;
    };
    // The hover fade takes its time on a busy machine: wait for the colours it ends on.
    QTRY_VERIFY2_WITH_TIMEOUT(cardsInTheirColours(), qPrintable(mismatch), TestWaits::kLongMs);

    // A moment after the page shows, the session's screens are compiled in the background.
    QTRY_VERIFY_WITH_TIMEOUT(window->property("_warmPages").value<QJSValue>().property("length").toInt() > 0,
                             TestWaits::kLongMs);
    const QJSValue warm = window->property("_warmPages").value<QJSValue>();
    for (int i = 0; i < warm.property("length").toInt(); ++i) {
        auto *component = qobject_cast<QQmlComponent *>(warm.property(i).toQObject());
        QVERIFY(component);
        QTRY_VERIFY_WITH_TIMEOUT(component->status() != QQmlComponent::Loading, TestWaits::kLongMs);
        QVERIFY2(component->isReady(), qPrintable(component->errorString()));
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    Startup::prepareEnvironment([] { return BackendProbe::Result{!softwareRun(), 0xB000, QStringLiteral("opengl")}; });
    qunsetenv("QT_IM_MODULE"); // the virtual keyboard is not under test here
    QGuiApplication app(argc, argv);
    tst_FirstFrame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstframe.moc"
