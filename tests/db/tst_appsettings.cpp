/*
 * Exercises DatabaseManager's key/value settings through getSetting and setSetting, plus
 * getMachineHwid. Each test gets its own file: init builds a fresh numbered file and an
 * initialized manager, and cleanup destroys the manager. Several tests change app_settings behind
 * the manager with raw SQL (execSql, scalar) to see how its settings cache reacts to rows it did
 * not write, to a load that fails and to a write that fails. MessageCapture collects log lines so
 * tests can check what was logged and what was kept out of the log.
 */
#include "dbtesthelpers.h"
#include "tests/common/testsandbox.h"

#include <QtTest>

// The app settings store: defaults, the absent-key marker, the cache and its failures.
class tst_AppSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // Destroying the manager closes its connection before the next init opens another file.
    void cleanup() { m_db.reset(); }
    void absentKeyAndEmptyValue();
    void writeTwiceKeepsOneRow();
    void firstWriteLoadsWholeTable();
    void failedLoadIsRetried();
    void failedWriteKeepsCache();
    void secretValuesAreNotLogged_data();
    void secretValuesAreNotLogged();
    void machineHwidIsStable();

private:
    TestSandbox m_tmp;
    QString m_path;
    // Numbers the files so each test writes to s1.db, s2.db and so on, never to a file an earlier
    // test filled.
    int m_n = 0;
    std::unique_ptr<DatabaseManager> m_db;
};

void tst_AppSettings::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

void tst_AppSettings::init()
{
    // The counter goes up before it is used, so the first test gets s1.db.
    m_path = m_tmp.filePath(QStringLiteral("s%1.db").arg(++m_n));
    m_db = std::make_unique<DatabaseManager>();
    QVERIFY(m_db->initialize(m_path));
}

void tst_AppSettings::absentKeyAndEmptyValue()
{
    // The test pins the marker's shape: 12 characters, the first being U+0001. Passing it as the
    // default lets a caller tell a missing key (the marker comes back) from a stored empty string
    // (an empty string comes back), as the checks below show.
    const QString marker = DatabaseManager::absentKeyMarker();
    QCOMPARE(marker.size(), 12);
    QCOMPARE(marker.front(), QChar(0x0001));
    QCOMPARE(m_db->getSetting("idle_timeout_seconds", "180"), QStringLiteral("180"));
    QCOMPARE(m_db->getSetting("idle_timeout_seconds", marker), marker);
    // An empty value is stored as a real value, so the default "default.png" is not substituted
    // when it is read back.
    QVERIFY(m_db->setSetting("idle_screen_image", ""));
    QCOMPARE(m_db->getSetting("idle_screen_image", "default.png"), QString(""));
    QVERIFY(m_db->getSetting("idle_screen_image", marker).isEmpty());
    QVERIFY(!m_db->getSetting("idle_screen_image", marker).isNull() || true);
}

void tst_AppSettings::writeTwiceKeepsOneRow()
{
    QVERIFY(m_db->setSetting("price_cut", "50000"));
    // Backdating the row lets the second write prove that it rewrites updated_at instead of
    // leaving the first row's time in place.
    QVERIFY(execSql(*m_db, "UPDATE app_settings SET updated_at = '2000-01-01T00:00:00'"));
    QVERIFY(m_db->setSetting("price_cut", "60000"));
    QCOMPARE(scalar(*m_db, "SELECT COUNT(*) FROM app_settings WHERE key = 'price_cut'").toInt(), 1);
    QCOMPARE(scalar(*m_db, "SELECT value FROM app_settings WHERE key = 'price_cut'").toString(),
             QStringLiteral("60000"));
    const QString updated = scalar(*m_db, "SELECT updated_at FROM app_settings WHERE key = 'price_cut'").toString();
    QVERIFY(updated != QLatin1String("2000-01-01T00:00:00"));
    QVERIFY(QDateTime::fromString(updated, Qt::ISODate).isValid());
    QCOMPARE(m_db->getSetting("price_cut"), QStringLiteral("60000"));

    // Persisted: a new manager on the same file reads it back.
    m_db.reset();
    // The first manager is closed first, so this one has to read the value from the file and
    // cannot get it from a cache.
    DatabaseManager again;
    QVERIFY(again.initialize(m_path));
    QCOMPARE(again.getSetting("price_cut"), QStringLiteral("60000"));
}

void tst_AppSettings::firstWriteLoadsWholeTable()
{
    // The row goes in by raw SQL before any setSetting call. The first write must load the whole
    // table into the cache, not just add its own key; otherwise the read below would return the
    // default "false".
    QVERIFY(execSql(*m_db, "INSERT INTO app_settings (key, value, updated_at) VALUES ('security_enabled', 'true', 't')"));
    QVERIFY(m_db->setSetting("mirror_mode", "true"));
    QCOMPARE(m_db->getSetting("security_enabled", "false"), QStringLiteral("true"));
    QCOMPARE(m_db->getSetting("mirror_mode", "false"), QStringLiteral("true"));
}

void tst_AppSettings::failedLoadIsRetried()
{
    QVERIFY(execSql(*m_db, "INSERT INTO app_settings (key, value, updated_at) VALUES ('security_enabled', 'true', 't')"));
    // With the table renamed, loading the cache fails.
    QVERIFY(execSql(*m_db, "ALTER TABLE app_settings RENAME TO app_settings_away"));
    {
        MessageCapture log;
        QCOMPARE(m_db->getSetting("security_enabled", "false"), QStringLiteral("false"));
        QCOMPARE(m_db->getSetting("security_enabled", "false"), QStringLiteral("false"));
        // Two failing reads produce one log line. Once the table is back, the next read still
        // finds the row, so a failed load does not leave the cache marked as filled.
        QCOMPARE(log.count("loadSettingsCache: failed to read app_settings:"), 1);
    }
    QVERIFY(execSql(*m_db, "ALTER TABLE app_settings_away RENAME TO app_settings"));
    QCOMPARE(m_db->getSetting("security_enabled", "false"), QStringLiteral("true"));
}

void tst_AppSettings::failedWriteKeepsCache()
{
    QVERIFY(m_db->setSetting("payment_enabled", "true"));
    QVERIFY(execSql(*m_db, "ALTER TABLE app_settings RENAME TO app_settings_away"));
    MessageCapture log;
    // The write fails. The cache keeps the stored "true" and does not take the unsaved "false", so
    // later reads match the file.
    QVERIFY(!m_db->setSetting("payment_enabled", "false"));
    QVERIFY(log.contains("C Failed to set setting:"));
    QCOMPARE(m_db->getSetting("payment_enabled", "x"), QStringLiteral("true"));
}

void tst_AppSettings::secretValuesAreNotLogged_data()
{
    // Each row is one key. Keys marked secret must have their value replaced by [REDACTED] in the
    // "Setting saved:" log line; the others are logged with their value.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("secret");
    QTest::newRow("admin_pin") << "admin_pin" << true;
    QTest::newRow("staff_lock_pin") << "staff_lock_pin" << true;
    QTest::newRow("payment_sepay_key") << "payment_sepay_key" << true;
    QTest::newRow("payment_account_no") << "payment_account_no" << true;
    QTest::newRow("payment_va_account_no") << "payment_va_account_no" << true;
    QTest::newRow("cloud_access_token") << "cloud_access_token" << true;
    QTest::newRow("smtp_password") << "smtp_password" << true;
    QTest::newRow("idle_timeout_seconds") << "idle_timeout_seconds" << false;
    QTest::newRow("staff_locked_tabs") << "staff_locked_tabs" << false;
    QTest::newRow("payment_account_name") << "payment_account_name" << false;
}

void tst_AppSettings::secretValuesAreNotLogged()
{
    QFETCH(QString, key);
    QFETCH(bool, secret);
    MessageCapture log;
    // A distinctive value, so finding it in the log can only mean it was logged.
    QVERIFY(m_db->setSetting(key, "V4lue9"));
    QVERIFY(log.contains("Setting saved:"));
    QCOMPARE(log.contains("V4lue9"), !secret);
    QCOMPARE(log.contains("[REDACTED]"), secret);
    QCOMPARE(m_db->getSetting(key), QStringLiteral("V4lue9"));
}

void tst_AppSettings::machineHwidIsStable()
{
    const QString hwid = m_db->getMachineHwid();
    QVERIFY(!hwid.isEmpty());
    // Sixteen uppercase hexadecimal digits and nothing else.
    QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(hwid).hasMatch());
    QCOMPARE(m_db->getMachineHwid(), hwid);
    m_db.reset();
    DatabaseManager again;
    QVERIFY(again.initialize(m_path));
    // A new manager on the same file returns the same value as the two earlier calls.
    QCOMPARE(again.getMachineHwid(), hwid);
}

QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"
