#include "db/databasemanager.h"
#include "events/appsettingscache.h"
#include "tests/common/testsandbox.h"

#include <QtTest>

class TestAppSettingsCache : public QObject
{
    Q_OBJECT
private slots:
    void unknownKeysCostNoMemory()
    {
        TestSandbox dir;
        DatabaseManager db;
        QVERIFY(db.initialize(dir.filePath("booth.db")));
        AppSettingsCache cache(&db);
        QVERIFY(cache.setValue("countdown_seconds", "5"));
        for (int i = 0; i < 20000; ++i)
            QCOMPARE(cache.value(QStringLiteral("probe_%1").arg(i), "d"), QStringLiteral("d"));
        QCOMPARE(cache.cachedCount(), 1);
        QCOMPARE(cache.value("countdown_seconds", "0"), QStringLiteral("5"));
        // A key stored later, by someone else, is seen on the next read instead of a remembered miss.
        QCOMPARE(cache.value("late_key", "none"), QStringLiteral("none"));
        QVERIFY(db.setSetting("late_key", "here"));
        QCOMPARE(cache.value("late_key", "none"), QStringLiteral("here"));
        // An empty stored value is a value, not the default.
        QVERIFY(cache.setValue("cleared", QString()));
        QCOMPARE(cache.value("cleared", "d"), QString());
    }
};

QTEST_MAIN(TestAppSettingsCache)
#include "tst_appsettingscache.moc"
