/*
 * Tests of the account records, each starting from a fresh copy of the database that RecordFixture
 * opens in init(). The user tests register, look up by phone and by name, record a last login and
 * replace a stored PIN digest. PIN checks go through PasswordHash: the salted local form, the
 * unsalted upper-case SHA-256 of older rows and malformed stored values. The staff tests cover
 * employees, whose prefixes are unique regardless of case, and the maps that lookups return. Each
 * QTest::ignoreMessage names a message the next call must log; the test fails if it does not
 * appear.
 */
#include "recordfixture.h"

#include "db/passwordhash.h"

class TestAccounts : public QObject
{
    Q_OBJECT

private:
    RecordFixture fx;

private slots:
    void init() { fx.open(); }

    void signUpStoresSaltedPin()
    {
        // Hashing the same PIN twice gives two different strings, which proves a salt is mixed in.
        const QString hash = PasswordHash::makeLocal(QStringLiteral("123456"));
        QVERIFY(PasswordHash::isLocalForm(hash));
        QVERIFY(!hash.contains(QStringLiteral("123456")));
        QVERIFY(hash != PasswordHash::makeLocal(QStringLiteral("123456"))); // salted

        QVERIFY(!fx.db->userExists(QStringLiteral("0901234567")));
        // registerUser logs its success at critical level, so the message is declared in advance
        // to keep it from counting as unexpected.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^\\[DB\\] registerUser OK")));
        QVERIFY(fx.db->registerUser(QStringLiteral("Lan"), QStringLiteral("0901234567"), hash));
        QVERIFY(fx.db->userExists(QStringLiteral("0901234567")));

        // A second registration with the same phone fails, and the logged error carries the native
        // code.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^\\[DB\\] registerUser EXEC failed:.*nativeCode:")));
        QVERIFY(!fx.db->registerUser(QStringLiteral("Other"), QStringLiteral("0901234567"), hash));

        UserRecord user;
        QVERIFY(fx.db->getUserByPhone(QStringLiteral("0901234567"), user));
        QCOMPARE(user.fullName, QStringLiteral("Lan"));
        QCOMPARE(user.passwordHash, hash);
        QVERIFY(user.createdAt.isValid());
        // lastLogin stays invalid until updateUserLastLogin is called.
        QVERIFY(!user.lastLogin.isValid());
        QVERIFY(user.id > 0);
    }

    void signIn()
    {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("registerUser OK")));
        QVERIFY(fx.db->registerUser(QStringLiteral("Lan"), QStringLiteral("0901234567"),
                                    PasswordHash::makeLocal(QStringLiteral("123456"))));
        UserRecord user;
        QVERIFY(fx.db->getUserByName(QStringLiteral("Lan"), user));
        // Starting from true proves that verify sets the flag to false for the local form.
        bool legacy = true;
        QVERIFY(PasswordHash::verify(QStringLiteral("123456"), user.passwordHash, &legacy));
        QVERIFY(!legacy);
        QVERIFY(!PasswordHash::verify(QStringLiteral("123457"), user.passwordHash));
        // The PIN is not trimmed: a trailing space makes it a different PIN.
        QVERIFY(!PasswordHash::verify(QStringLiteral("123456 "), user.passwordHash));

        QVERIFY(fx.db->updateUserLastLogin(QStringLiteral("0901234567")));
        QVERIFY(fx.db->getUserByPhone(QStringLiteral("0901234567"), user));
        QVERIFY(user.lastLogin.isValid());
        // An unknown phone still returns true.
        QVERIFY(fx.db->updateUserLastLogin(QStringLiteral("0000000000"))); // unknown phone: no change, no error

        // A failed lookup leaves the caller's record as it was.
        UserRecord untouched;
        untouched.fullName = QStringLiteral("keep");
        QVERIFY(!fx.db->getUserByPhone(QStringLiteral("0999999999"), untouched));
        QVERIFY(!fx.db->getUserByName(QStringLiteral("Nobody"), untouched));
        QCOMPARE(untouched.fullName, QStringLiteral("keep"));
    }

    void legacyPinIsAcceptedAndUpgraded()
    {
        // Rows written before salting hold the unsalted upper-case SHA-256 of the PIN.
        const QString legacyHash = PasswordHash::sha256Hex(QStringLiteral("654321"), true);
        QCOMPARE(legacyHash, QStringLiteral("481F6CC0511143CCDD7E2D1B1B94FAF0A700A8B49CD13922A70B5AE28ACAA8C5"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("registerUser OK")));
        QVERIFY(fx.db->registerUser(QStringLiteral("Old"), QStringLiteral("0911111111"), legacyHash));

        UserRecord user;
        QVERIFY(fx.db->getUserByPhone(QStringLiteral("0911111111"), user));
        // Starting from false proves that verify sets the flag to true for the legacy form.
        bool legacy = false;
        QVERIFY(!PasswordHash::verify(QStringLiteral("000000"), user.passwordHash, &legacy));
        QVERIFY(PasswordHash::verify(QStringLiteral("654321"), user.passwordHash, &legacy));
        QVERIFY(legacy);
        QVERIFY(fx.db->updateUserPasswordHash(user.phone, PasswordHash::makeLocal(QStringLiteral("654321"))));
        // Unlike updateUserLastLogin, updating the digest for an unknown phone returns false.
        QVERIFY(!fx.db->updateUserPasswordHash(QStringLiteral("0000000000"), QStringLiteral("x")));

        QVERIFY(fx.db->getUserByPhone(QStringLiteral("0911111111"), user));
        QVERIFY(PasswordHash::isLocalForm(user.passwordHash));
        QVERIFY(PasswordHash::verify(QStringLiteral("654321"), user.passwordHash, &legacy));
        QVERIFY(!legacy);
    }

    // Each row is passed as `stored` to the test of the same name, and both a real PIN and an
    // empty PIN must fail against it.
    void malformedDigestsNeverMatch_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain pin") << QStringLiteral("123456");
        QTest::newRow("short hex") << QStringLiteral("8d969eef");
        QTest::newRow("scheme only") << QStringLiteral("pbkdf2-sha256$");
        QTest::newRow("zero rounds") << QStringLiteral("pbkdf2-sha256$0$c2FsdA==$a2V5");
        QTest::newRow("huge rounds") << QStringLiteral("pbkdf2-sha256$999999999$c2FsdA==$a2V5");
        QTest::newRow("no salt") << QStringLiteral("pbkdf2-sha256$1000$$a2V5");
    }

    void malformedDigestsNeverMatch()
    {
        QFETCH(QString, stored);
        QVERIFY(!PasswordHash::verify(QStringLiteral("123456"), stored));
        // An empty PIN must not match any of these values, the empty one included.
        QVERIFY(!PasswordHash::verify(QString(), stored));
    }

    void staffKeepTheDashboardForm()
    {
        // The dashboard sends staff digests as lower-case SHA-256; they are stored as received.
        const QString hash = PasswordHash::sha256Hex(QStringLiteral("7351"));
        QCOMPARE(hash, QStringLiteral("2c16a0622069b5e83fa149e604e24040856495fcd41b254301538a85f36b1f01"));
        QVERIFY(PasswordHash::verify(QStringLiteral("7351"), hash));
        // Hex digests are compared without regard to case.
        QVERIFY(PasswordHash::verify(QStringLiteral("7351"), hash.toUpper()));
        QVERIFY(!PasswordHash::verify(QStringLiteral("7352"), hash));

        // The prefix is given as "nv01" but stored as "NV01", so a later "NV01" or "Nv01" is a
        // duplicate: it returns -1 and logs a warning.
        const int id = fx.db->createEmployee(QStringLiteral("Minh"), QStringLiteral("nv01"), hash);
        QVERIFY(id > 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^createEmployee failed:")));
        QCOMPARE(fx.db->createEmployee(QStringLiteral("Other"), QStringLiteral("NV01"), hash), -1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^createEmployee failed:")));
        QCOMPARE(fx.db->createEmployee(QStringLiteral("Other"), QStringLiteral("Nv01"), hash), -1);
        // Prefix lookup also ignores case.
        QVERIFY(fx.db->employeePrefixExists(QStringLiteral("nv01")));
        QVERIFY(fx.db->employeePrefixExists(QStringLiteral("NV01")));
        QVERIFY(!fx.db->employeePrefixExists(QStringLiteral("NV02")));

        EmployeeRow row = fx.db->getEmployeeByName(QStringLiteral("Minh"));
        QCOMPARE(row.value("found").toBool(), true);
        QCOMPARE(row.value("id").toInt(), id);
        QCOMPARE(row.value("prefix").toString(), QStringLiteral("NV01"));
        QCOMPARE(row.value("pass_hash").toString(), hash);
        QCOMPARE(row.value("active").toBool(), true);
        QVERIFY(QDateTime::fromString(row.value("created_at").toString(), Qt::ISODate).isValid());
        // A lookup by id returns the same map as a lookup by name; a miss returns a map holding
        // only found = false.
        QCOMPARE(fx.db->getEmployee(id), row);
        QCOMPARE(fx.db->getEmployee(999), EmployeeRow({{"found", false}}));
        // Name lookup does match case: "minh" does not find "Minh".
        QCOMPARE(fx.db->getEmployeeByName(QStringLiteral("minh")), EmployeeRow({{"found", false}}));
    }

    void staffChanges()
    {
        // A fresh database starts with no employees.
        QVERIFY(fx.db->getEmployees().isEmpty());
        const int a = fx.db->createEmployee(QStringLiteral("A"), QStringLiteral("NV01"), QStringLiteral("h1"));
        const int b = fx.db->createEmployee(QStringLiteral("B"), QStringLiteral("NV02"), QStringLiteral("h2"));
        QVERIFY(fx.db->updateEmployeeName(a, QStringLiteral("A2")));
        QVERIFY(fx.db->updateEmployeePassword(a, QStringLiteral("h3")));
        QCOMPARE(fx.db->getEmployee(a).value("pass_hash").toString(), QStringLiteral("h3"));
        QVERIFY(!fx.db->updateEmployeeName(999, QStringLiteral("X")));
        QVERIFY(!fx.db->updateEmployeePassword(999, QStringLiteral("X")));
        QVERIFY(!fx.db->deleteEmployee(999));

        // The list form leaves out pass_hash and the found flag that single-row lookups carry.
        const QVariantList list = fx.db->getEmployees();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value("full_name").toString(), QStringLiteral("A2"));
        QCOMPARE(list.at(1).toMap().value("id").toInt(), b);
        for (const QVariant &v : list) {
            QVERIFY(!v.toMap().contains("pass_hash"));
            QVERIFY(!v.toMap().contains("found"));
        }
        // Deleting one employee leaves the other.
        QVERIFY(fx.db->deleteEmployee(a));
        QCOMPARE(fx.db->getEmployees().size(), 1);
    }
};

// No GUI is needed, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
