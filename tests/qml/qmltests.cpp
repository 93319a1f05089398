#include "base/fontsetup.h"

#include "tests/common/testwaits.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Built before the application: the program's fonts (colour bitmap fonts hidden).
class QmlTestsSetup : public QObject
{
    Q_OBJECT
public:
    QmlTestsSetup() { FontSetup::install(); }

public slots:
    // `longWaitMs`: the bound of a wait for another thread, a process, a file or the renderer
    // (tryCompare/tryVerify/SignalSpy.wait); their 5 s defaults only for the test's own thread.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("longWaitMs"), TestWaits::kLongMs);
    }
};

// Runs every tst_*.qml of this folder against the QML compiled into the program.
QUICK_TEST_MAIN_WITH_SETUP(marquelan_qml, QmlTestsSetup)

#include "qmltests.moc"
