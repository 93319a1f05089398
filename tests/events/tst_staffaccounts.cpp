/*
 * Tests how EventManager signs staff in: the administrator by the name root with a PIN (the
 * default, or the one stored in the admin_pin setting), and employees by name with a stored
 * password digest. Each test starts from a reset fixture and creates rows either straight through
 * the database or through the manager. It then checks the returned error text (empty on success),
 * how often currentEmployeeChanged fired, and the derived id, name, admin flag and prefix. Later
 * tests cover creating, renaming, re-passwording and deleting accounts, accounts switched off
 * behind the manager's back, and the login back-off driven by an injected clock.
 */
#include "db/passwordhash.h"
#include "eventtestfixture.h"

#include <QSqlQuery>

// Administrator PIN and staff password login, logout and the login-derived properties.
class TestStaffAccounts : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;

    // Stores the unsalted SHA-256 hex digest, the same form the manager writes when it creates an
    // account (see accountLifecycle).
    int addEmployee(const QString& name, const QString& prefix, const QString& password)
    {
        return fx.db->createEmployee(name, prefix, PasswordHash::sha256Hex(password));
    }

private slots:
    // Each test gets a fresh database and manager, so nobody is logged in and no admin_pin is set.
    void init() { fx.reset(); }

    void startsLoggedOut()
    {
        EventManager* m = fx.manager.get();
        // An id of 0 means nobody is logged in. The admin uses -1 and employees use their positive
        // row id.
        QCOMPARE(m->currentEmployeeId(), 0);
        QVERIFY(!m->isLoggedIn());
        QVERIFY(!m->isAdmin());
        QCOMPARE(m->currentEmployeePrefix(), QString());
    }

    void adminLogin_data()
    {
        QTest::addColumn<QString>("storedPin"); // empty: nothing stored
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        // The admin name is trimmed and matched without regard to case, but the PIN must match
        // exactly: "7351 " and the prefix "246" both fail.
        QTest::newRow("default pin") << "" << "root" << "7351" << true;
        QTest::newRow("upper case, blanks around name") << "" << "  ROOT " << "7351" << true;
        QTest::newRow("pin with trailing blank") << "" << "root" << "7351 " << false;
        QTest::newRow("stored pin") << "2468" << "Root" << "2468" << true;
        // Once admin_pin is stored, the default PIN stops working.
        QTest::newRow("default no longer accepted once stored") << "2468" << "root" << "7351" << false;
        QTest::newRow("prefix of the pin") << "2468" << "root" << "246" << false;
        QTest::newRow("empty password") << "" << "root" << "" << false;
    }

    void adminLogin()
    {
        QFETCH(QString, storedPin);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        // An empty storedPin writes nothing, so the default PIN applies for that row.
        if (!storedPin.isEmpty())
            QVERIFY(fx.db->setSetting(QStringLiteral("admin_pin"), storedPin));
        EventManager* m = fx.manager.get();
        QSignalSpy changed(m, &EventManager::currentEmployeeChanged);

        const QString result = m->employeeLogin(name, password);
        if (ok) {
            QCOMPARE(result, QString());
            QCOMPARE(changed.count(), 1);
            QCOMPARE(m->currentEmployeeId(), -1);
            QCOMPARE(m->currentEmployeeName(), QStringLiteral("Admin"));
            QVERIFY(m->isAdmin());
            QVERIFY(m->isLoggedIn());
            QCOMPARE(m->currentEmployeePrefix(), QStringLiteral("ADMIN"));
        } else {
            // Every admin failure returns the same fixed admin error text, emits no signal and
            // leaves the id at 0.
            QCOMPARE(result, QStringLiteral("Mật khẩu admin không đúng"));
            QCOMPARE(changed.count(), 0);
            QCOMPARE(m->currentEmployeeId(), 0);
        }
    }

    void employeeLogin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("right password") << "Lan" << "s3cret" << "";
        // The employee name is trimmed but matched exactly, so "lan" counts as an unknown
        // employee, not a wrong password. The password is not trimmed.
        QTest::newRow("name trimmed") << " Lan  " << "s3cret" << "";
        QTest::newRow("wrong password") << "Lan" << "s3cre" << "Mật khẩu không đúng";
        QTest::newRow("password not trimmed") << "Lan" << "s3cret " << "Mật khẩu không đúng";
        QTest::newRow("name is exact") << "lan" << "s3cret" << "Không tìm thấy nhân viên này";
        QTest::newRow("unknown") << "Minh" << "s3cret" << "Không tìm thấy nhân viên này";
    }

    void employeeLogin()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, error);
        const int id = addEmployee(QStringLiteral("Lan"), QStringLiteral("NV01"), QStringLiteral("s3cret"));
        QVERIFY(id > 0);
        EventManager* m = fx.manager.get();
        QSignalSpy changed(m, &EventManager::currentEmployeeChanged);

        // The error text is the whole result: an empty string means success, and each failure has
        // its own message.
        QCOMPARE(m->employeeLogin(name, password), error);
        if (error.isEmpty()) {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(m->currentEmployeeId(), id);
            QCOMPARE(m->currentEmployeeName(), QStringLiteral("Lan"));
            QVERIFY(!m->isAdmin());
            QVERIFY(m->isLoggedIn());
            QCOMPARE(m->currentEmployeePrefix(), QStringLiteral("NV01"));
        } else {
            QCOMPARE(changed.count(), 0);
            QVERIFY(!m->isLoggedIn());
        }
    }

    // A failed login keeps whoever was logged in; a good one replaces them directly.
    void loginReplacesOnlyOnSuccess()
    {
        const int id = addEmployee(QStringLiteral("Lan"), QStringLiteral("NV01"), QStringLiteral("pw"));
        EventManager* m = fx.manager.get();
        // With the admin in, a failed employee login (bad password) and a failed admin login
        // (wrong PIN) both leave the admin signed in.
        QCOMPARE(m->employeeLogin(QStringLiteral("root"), EventManager::defaultAdminPin()), QString());
        QVERIFY(!m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("bad")).isEmpty());
        QVERIFY(m->isAdmin());
        QVERIFY(!m->employeeLogin(QStringLiteral("root"), QStringLiteral("0000")).isEmpty());
        QVERIFY(m->isAdmin());

        QSignalSpy changed(m, &EventManager::currentEmployeeChanged);
        // Switching straight from admin to employee emits exactly one change, with no separate
        // logout signal in between.
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m->currentEmployeeId(), id);
        QVERIFY(!m->isAdmin());
    }

    // Rows from the dashboard may carry any hex case; a row with a salted digest also works.
    void storedDigestForms()
    {
        fx.db->createEmployee(QStringLiteral("Upper"), QStringLiteral("NV01"),
                              PasswordHash::sha256Hex(QStringLiteral("pw"), true));
        fx.db->createEmployee(QStringLiteral("Salted"), QStringLiteral("NV02"),
                              PasswordHash::makeLocal(QStringLiteral("pw")));
        fx.db->createEmployee(QStringLiteral("Empty"), QStringLiteral("NV03"), QStringLiteral(""));
        EventManager* m = fx.manager.get();
        QCOMPARE(m->employeeLogin(QStringLiteral("Upper"), QStringLiteral("pw")), QString());
        QCOMPARE(m->employeeLogin(QStringLiteral("Salted"), QStringLiteral("pw")), QString());
        // An empty digest must not let an empty password in.
        QCOMPARE(m->employeeLogin(QStringLiteral("Empty"), QString()), QStringLiteral("Mật khẩu không đúng"));
    }

    void prefixFollowsTheRow()
    {
        const int id = addEmployee(QStringLiteral("Lan"), QStringLiteral(""), QStringLiteral("pw"));
        EventManager* m = fx.manager.get();
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")), QString());
        // An empty stored prefix gives "NV" at login.
        QCOMPARE(m->currentEmployeePrefix(), QStringLiteral("NV"));
        QVERIFY(fx.db->deleteEmployee(id));
        // The prefix and the login survive deleting the row through the database, so both are kept
        // from login time, not re-read.
        QCOMPARE(m->currentEmployeePrefix(), QStringLiteral("NV"));
        QVERIFY(m->isLoggedIn()); // deleting the row does not log out
    }

    void logoutAndRestore()
    {
        EventManager* m = fx.manager.get();
        QSignalSpy changed(m, &EventManager::currentEmployeeChanged);
        m->employeeLogout(); // also signals when nobody was logged in
        QCOMPARE(changed.count(), 1);

        QCOMPARE(m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString());
        m->employeeLogout();
        // Logout clears the id, name and prefix together.
        QCOMPARE(m->currentEmployeeId(), 0);
        QCOMPARE(m->currentEmployeeName(), QString());
        QCOMPARE(m->currentEmployeePrefix(), QString());

        QCOMPARE(m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString());
        changed.clear();
        // After an admin login, restoring returns false and leaves nobody signed in, with one
        // change signal.
        QVERIFY(!m->restoreEmployeeSession());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m->isLoggedIn());
    }

    // Accounts made, renamed, re-passworded and removed, with what each does to signing in.
    void accountLifecycle()
    {
        EventManager* m = fx.manager.get();
        // The name is trimmed, and an empty password makes the account with a default. The stored
        // digest below shows that default to be "7351".
        QCOMPARE(m->createEmployee(QStringLiteral("  Lan "), QString()), QString());
        QCOMPARE(m->createEmployee(QStringLiteral("Minh"), QStringLiteral("m1")), QString());
        // The duplicate check applies to the trimmed name. "root" is reserved whatever its case,
        // and a blank name is refused.
        QCOMPARE(m->createEmployee(QStringLiteral("Lan"), QStringLiteral("x")), QStringLiteral("Đã tồn tại nhân viên cùng tên"));
        QCOMPARE(m->createEmployee(QStringLiteral("ROOT"), QStringLiteral("x")), QStringLiteral("Tên 'root' dành cho admin"));
        QCOMPARE(m->createEmployee(QStringLiteral(" "), QStringLiteral("x")), QStringLiteral("Vui lòng nhập họ và tên"));
        QVERIFY(!m->isLoggedIn()); // creating logs nobody in

        const QVariantList rows = m->getEmployees();
        QCOMPARE(rows.size(), 2);
        const QVariantMap lan = rows.at(0).toMap();
        // Prefixes are numbered in creation order, NV01 then NV02, and the row list never exposes
        // pass_hash.
        QCOMPARE(lan.value(QStringLiteral("prefix")).toString(), QStringLiteral("NV01"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("prefix")).toString(), QStringLiteral("NV02"));
        QVERIFY(!lan.contains(QStringLiteral("pass_hash")));
        const int lanId = lan.value(QStringLiteral("id")).toInt();
        // Stored in the dashboard's form.
        QCOMPARE(fx.db->getEmployee(lanId).value(QStringLiteral("pass_hash")).toString(),
                 PasswordHash::sha256Hex(QStringLiteral("7351")));

        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("7351")), QString());
        QVERIFY(m->setEmployeePassword(lanId, QStringLiteral("n3w")));
        // Changing the signed-in employee's password keeps the session. A blank rename is refused,
        // and the new name is stored trimmed.
        QCOMPARE(m->currentEmployeeId(), lanId); // a new password keeps the login
        QVERIFY(!m->renameEmployee(lanId, QStringLiteral("  ")));
        QVERIFY(m->renameEmployee(lanId, QStringLiteral(" Lan Anh ")));
        m->employeeLogout();
        // After the password change the old password is rejected for the renamed account.
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan Anh"), QStringLiteral("7351")), QStringLiteral("Mật khẩu không đúng"));
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan Anh"), QStringLiteral("n3w")), QString());

        // Removing the signed-in employee signs them out, and the name no longer signs in.
        QSignalSpy changed(m, &EventManager::currentEmployeeChanged);
        // Deleting the signed-in employee through the manager signs them out with one change
        // signal. Afterwards the name is reported as not found, not as a wrong password.
        QVERIFY(m->deleteEmployee(lanId));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m->isLoggedIn());
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan Anh"), QStringLiteral("n3w")), QStringLiteral("Không tìm thấy nhân viên này"));
        // The freed prefix is handed out again.
        QCOMPARE(m->createEmployee(QStringLiteral("Hoa"), QString()), QString());
        // With NV02 still held by Minh, the new account gets NV01, the number the deleted row
        // freed.
        QCOMPARE(fx.db->getEmployeeByName(QStringLiteral("Hoa")).value(QStringLiteral("prefix")).toString(), QStringLiteral("NV01"));
    }

    // An account switched off (by the dashboard) cannot sign in, and one switched off while
    // signed in is signed out before it can make vouchers.
    void inactiveAccount()
    {
        EventManager* m = fx.manager.get();
        const int id = addEmployee(QStringLiteral("Lan"), QStringLiteral("NV01"), QStringLiteral("pw"));
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")), QString());
        QSqlQuery q(fx.db->database());
        // The flag is changed with raw SQL, so the manager gets no notice. It must notice on its
        // own at the next privileged action.
        QVERIFY(q.exec(QStringLiteral("UPDATE employees SET active = 0 WHERE id = %1").arg(id)));
        // Making vouchers checks the account first: it returns nothing, signs the employee out and
        // writes no voucher rows.
        QVERIFY(m->generateVouchers(1000, 1).isEmpty());
        QVERIFY(!m->isLoggedIn());
        QCOMPARE(fx.db->getVoucherCount(QString(), -1), 0);
        // An inactive account gets its own message, not the wrong-password one, even with the
        // right password.
        QCOMPARE(m->employeeLogin(QStringLiteral("Lan"), QStringLiteral("pw")),
                 QStringLiteral("Tài khoản nhân viên đã ngừng hoạt động"));
        QVERIFY(!m->isLoggedIn());
    }

    // Wrong PINs: a few tries pass, then even the right PIN waits until the back-off has run.
    void pinBackOff()
    {
        EventManager* m = fx.manager.get();
        qint64 now = 0;
        // The throttle reads this lambda instead of real time, so the back-off is stepped in fake
        // milliseconds without sleeping.
        m->staff()->loginThrottle().setClock([&now] { return now; });
        int wrong = 0;
        // Counts the attempts that still get the plain admin error. The first attempt answered
        // with the hold message ends the loop.
        while (m->employeeLogin(QStringLiteral("root"), QStringLiteral("0000")) == QStringLiteral("Mật khẩu admin không đúng"))
            ++wrong;
        // Five wrong PINs pass normally. From then on even the correct PIN gets the hold message,
        // which must not echo the PIN.
        QCOMPARE(wrong, 5);
        const QString held = m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351"));
        QVERIFY(held.startsWith(QStringLiteral("Sai quá nhiều lần")));
        QVERIFY(!held.contains(QStringLiteral("7351")));
        QVERIFY(!m->isLoggedIn());
        // 29 seconds after the hold began is still too early; 30 seconds in total lets the correct
        // PIN through.
        now += 29000;
        QVERIFY(!m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")).isEmpty());
        now += 1000;
        QCOMPARE(m->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString());
        QVERIFY(m->isAdmin());
        // The clock lambda holds a reference to the local now, so it is removed before this
        // function returns and now goes away.
        m->staff()->loginThrottle().setClock({});
    }
};

QTEST_GUILESS_MAIN(TestStaffAccounts)
#include "tst_staffaccounts.moc"
