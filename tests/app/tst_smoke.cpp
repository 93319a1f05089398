#include <QtTest>

// Proves the test harness itself: builds, links the shell library, runs headless.
class tst_Smoke : public QObject
{
    Q_OBJECT
private slots:
    void headless() { QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen")); }
};

QTEST_MAIN(tst_Smoke)
#include "tst_smoke.moc"
