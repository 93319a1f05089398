#include "base/fontsetup.h"

#include <QObject>
#include <QtQuickTest>

// Built before the application: the program's fonts (colour bitmap fonts hidden).
class QmlTestsSetup : public QObject
{
    Q_OBJECT
public:
    QmlTestsSetup() { FontSetup::install(); }
};

// Runs every tst_*.qml of this folder against the QML compiled into the program.
QUICK_TEST_MAIN_WITH_SETUP(marquelan_qml, QmlTestsSetup)

#include "qmltests.moc"
