// Renders the kiosk's main screens headless and saves them as PNG files:
//   mq_screenshots <output folder>
// The program's own start-up runs against a throw-away data root.

#include "app/managerwiring.h"
#include "app/startup.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "platform/printerstatus/sim/simprinter.h"
#include "printing/printermanager.h"
#include "tests/common/screenshotgrab.h"
#include "tests/common/testsandbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>

int main(int argc, char *argv[])
{
    TestSandbox dataRoot;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    const QString outDir = app.arguments().value(1, QStringLiteral("screenshots"));
    QDir().mkpath(outDir);

    Startup::installLogging();
    Startup::applyProcessSettings();
    DatabaseManager db;
    if (!Startup::openDatabase(db))
        return 1;
    Startup::loadConfiguration();

    int failures = 0;
    // The printer tab against a simulated DNP printer that answers on the start-up port.
    SimPrinter simPrinter;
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
        QQmlApplicationEngine engine;
        wiring.setupEngine(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.7"));
        engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window)
            return 2;
        window->setProperty("screenAspectRatio", QStringLiteral("16:9"));
        window->resize(1600, 900);

        failures += !grabWindowTo(window, outDir + QStringLiteral("/01_mode_picker.png"));

        QObject *eventCard = window->findChild<QObject *>(QStringLiteral("eventCard"));
        if (eventCard)
            QMetaObject::invokeMethod(eventCard, "clicked");
        failures += !eventCard || !grabWindowTo(window, outDir + QStringLiteral("/02_dashboard.png"));

        const QList<int> tabs = {0, 3, 10};
        for (int tab : tabs) {
            QVariant page;
            QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, -1),
                                      Q_ARG(QVariant, tab));
            failures += !grabWindowTo(window, outDir + QStringLiteral("/03_settings_tab%1.png").arg(tab, 2, 10, QLatin1Char('0')));
            if (QObject *settings = page.value<QObject *>())
                QMetaObject::invokeMethod(settings, "backClicked"); // the window pops the page
        }
        wiring.releaseEngineLinks();
    }
    return failures == 0 ? 0 : 3;
}
