/*
 * Tests of UserAuthManager against a fresh database per test. Registration is checked for input
 * validation, trimming, sign-in, the stored digest form and duplicate phones. Login is checked for
 * each error path, for a trimmed phone or a name as identifier, and for the phone winning over an
 * equal name. A stored digest that is not in the local form is checked to work and be rewritten on
 * login. Restoring a remembered session is checked to refuse a forged token and to forget a user
 * whose row is gone.
 */
#include "db/databasemanager.h"
#include "db/passwordhash.h"
#include "db/userrecord.h"
#include "accounts/userauthmanager.h"
#include "tests/common/testsandbox.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

class TestUserAuthManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // User-scope settings go into the sandbox, so remembered sessions never touch the real
        // settings of the machine.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
    }
    void init()
    {
        m_db = std::make_unique<DatabaseManager>();
        // A new file name each round gives every test an empty users table, even when the previous
        // one was not released cleanly.
        QVERIFY(m_db->initialize(m_dir.filePath(QStringLiteral("users%1.db").arg(m_round++))));
        // Clears any remembered sign-in a previous test left, which would otherwise change what
        // restoreSession and the login state report.
        QSettings().remove(QStringLiteral("userAuth"));
    }
    void cleanup() { m_db.reset(); }

    void registerValidates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("error");
        QTest::newRow("no name") << "  " << "0912345678" << "123456" << "Vui lòng nhập họ và tên.";
        QTest::newRow("short name") << " A " << "0912345678" << "123456" << "Họ và tên phải có ít nhất 2 ký tự.";
        // Only the trimmed name is measured: two letters surrounded by spaces is valid.
        QTest::newRow("two letters with spaces") << "  An  " << "0912345678" << "123456" << "";
        QTest::newRow("11 digits") << "An" << "09123456789" << "123456" << "Số điện thoại không hợp lệ (10 chữ số, bắt đầu bằng 0).";
        QTest::newRow("starts with 8") << "An" << "8912345678" << "123456" << "Số điện thoại không hợp lệ (10 chữ số, bắt đầu bằng 0).";
        QTest::newRow("pin with letter") << "An" << "0912345678" << "12345a" << "Mật khẩu phải gồm đúng 6 chữ số.";
    }
    void registerValidates()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, pin);
        QFETCH(QString, error);
        UserAuthManager auth(m_db.get());
        QCOMPARE(auth.registerUser(name, phone, pin), error);
        // Success signs the user in; any validation error leaves nobody signed in.
        QCOMPARE(auth.isLoggedIn(), error.isEmpty());
    }

    void registerSignsInAndStoresSaltedDigest()
    {
        UserAuthManager auth(m_db.get());
        QSignalSpy changed(&auth, &UserAuthManager::authStateChanged);
        // A successful registration signs in once, which is the single authStateChanged counted
        // next, and keeps the trimmed name.
        QCOMPARE(auth.registerUser(QStringLiteral(" Lan "), QStringLiteral("0912345678"), QStringLiteral("246810")), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(auth.userName(), QStringLiteral("Lan"));
        UserRecord row;
        QVERIFY(m_db->getUserByPhone(QStringLiteral("0912345678"), row));
        QVERIFY(PasswordHash::isLocalForm(row.passwordHash));
        // The six-digit PIN must not appear in the stored digest.
        QVERIFY(!row.passwordHash.contains(QStringLiteral("246810")));
        // The same phone again is refused, whatever the name.
        QCOMPARE(auth.registerUser(QStringLiteral("Lan"), QStringLiteral("0912345678"), QStringLiteral("246810")),
                 QStringLiteral("Số điện thoại này đã được đăng ký."));
    }

    void loginPaths()
    {
        UserAuthManager auth(m_db.get());
        QCOMPARE(auth.registerUser(QStringLiteral("Minh"), QStringLiteral("0900000001"), QStringLiteral("111111")), QString());
        auth.logout();
        QVERIFY(!auth.isLoggedIn());
        // The identifier is checked before the password: a blank identifier reports its own error
        // even with a password given.
        QCOMPARE(auth.loginUser(QStringLiteral(" "), QStringLiteral("1")), QStringLiteral("Vui lòng nhập tên hoặc số điện thoại."));
        QCOMPARE(auth.loginUser(QStringLiteral("Minh"), QString()), QStringLiteral("Vui lòng nhập mật khẩu."));
        QCOMPARE(auth.loginUser(QStringLiteral("Ai"), QStringLiteral("111111")),
                 QStringLiteral("Không tìm thấy tài khoản với tên hoặc số điện thoại này."));
        QCOMPARE(auth.loginUser(QStringLiteral("Minh"), QStringLiteral("222222")), QStringLiteral("Mật khẩu không đúng."));
        // Spaces around a phone number are trimmed before the lookup; the next login shows a name
        // works as well.
        QCOMPARE(auth.loginUser(QStringLiteral(" 0900000001 "), QStringLiteral("111111")), QString());
        QCOMPARE(auth.userName(), QStringLiteral("Minh"));
        auth.logout();
        QCOMPARE(auth.loginUser(QStringLiteral("Minh"), QStringLiteral("111111")), QString());
    }

    void phoneWinsOverSameName()
    {
        UserAuthManager auth(m_db.get());
        // The first account's name equals the second account's phone number.
        QCOMPARE(auth.registerUser(QStringLiteral("0900000002"), QStringLiteral("0900000003"), QStringLiteral("333333")), QString());
        QCOMPARE(auth.registerUser(QStringLiteral("Hoa"), QStringLiteral("0900000002"), QStringLiteral("444444")), QString());
        auth.logout();
        // That string resolves to the account with that phone, not to the one with that name.
        QCOMPARE(auth.loginUser(QStringLiteral("0900000002"), QStringLiteral("444444")), QString());
        QCOMPARE(auth.userName(), QStringLiteral("Hoa"));
    }

    void legacyDigestSignsInAndIsUpgraded()
    {
        // The row is written straight through the database with a digest that is not in the local
        // form.
        const QString legacy = PasswordHash::sha256Hex(QStringLiteral("555555"), true);
        QVERIFY(m_db->registerUser(QStringLiteral("Cũ"), QStringLiteral("0900000004"), legacy));
        UserAuthManager auth(m_db.get());
        QCOMPARE(auth.loginUser(QStringLiteral("0900000004"), QStringLiteral("555555")), QString());
        UserRecord row;
        QVERIFY(m_db->getUserByPhone(QStringLiteral("0900000004"), row));
        // A successful login replaces the old digest with the local form.
        QVERIFY(PasswordHash::isLocalForm(row.passwordHash));
    }

    void restoreSession()
    {
        {
            UserAuthManager auth(m_db.get());
            QCOMPARE(auth.registerUser(QStringLiteral("Nam"), QStringLiteral("0900000005"), QStringLiteral("666666")), QString());
        }
        UserAuthManager again(m_db.get());
        // A new manager finds the session the previous one remembered.
        QVERIFY(again.restoreSession());
        QCOMPARE(again.userPhone(), QStringLiteral("0900000005"));

        // A settings file naming a phone number without the token of that sign-in: nobody.
        {
            UserAuthManager other(m_db.get());
            QCOMPARE(other.registerUser(QStringLiteral("Lan"), QStringLiteral("0900000006"), QStringLiteral("777777")), QString());
        }
        // Two tokens not issued for that sign-in, each beside the real phone and name, must not
        // restore it.
        for (const QString &forged : {QString(), QStringLiteral("00ff")}) {
            QSettings settings;
            settings.setValue(QStringLiteral("userAuth/phone"), QStringLiteral("0900000005"));
            settings.setValue(QStringLiteral("userAuth/name"), QStringLiteral("Nam"));
            settings.setValue(QStringLiteral("userAuth/token"), forged);
            settings.sync();
            UserAuthManager forger(m_db.get());
            QVERIFY(!forger.restoreSession());
            QVERIFY(!forger.isLoggedIn());
        }
        {
            UserAuthManager auth(m_db.get());
            // A real login rewrites the settings with a valid token, so the final check below
            // fails only because the row is missing.
            QCOMPARE(auth.loginUser(QStringLiteral("0900000005"), QStringLiteral("666666")), QString());
        }

        // A remembered user whose row is gone is forgotten.
        QSqlQuery q(m_db->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM users")));
        UserAuthManager third(m_db.get());
        QVERIFY(!third.restoreSession());
        // The failed restore also clears the remembered phone from the settings.
        QVERIFY(QSettings().value(QStringLiteral("userAuth/phone")).toString().isEmpty());
    }

private:
    TestSandbox m_dir;
    std::unique_ptr<DatabaseManager> m_db;
    int m_round = 0;
};

QTEST_GUILESS_MAIN(TestUserAuthManager)
#include "tst_userauthmanager.moc"
