/*
 * Drives the voucher features through the fixture's event manager and checks the results straight
 * in its database. Each test starts from a reset fixture and logs in as the administrator or a
 * freshly created employee. It then generates or inserts vouchers and validates, redeems, lists or
 * deletes them. The login decides the code prefix, the stored employee_id and which vouchers the
 * manager's lists and counts show. Validation returns a map whose "error" text is compared
 * exactly, an empty error meaning valid.
 */
#include "db/passwordhash.h"
#include "tests/events/eventtestfixture.h"
#include "payment/voucherbook.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

// Voucher batches, reusable codes, validation windows, redemption and the guessing limit.
class TestVoucherBook : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;

    // employeeLogin returns an empty string on success, so comparing against QString() fails the
    // test on any login error.
    void loginAdmin() { QCOMPARE(fx.manager->employeeLogin(QStringLiteral("root"), QStringLiteral("7351")), QString()); }

    // Creates an employee whose stored password is the SHA-256 hex of "pw", then logs in with the
    // plain text; returns the new id, or 0 when the login reported an error, which callers check
    // with > 0.
    int loginEmployee(const QString& name, const QString& prefix)
    {
        const int id = fx.db->createEmployee(name, prefix, PasswordHash::sha256Hex(QStringLiteral("pw")));
        if (fx.manager->employeeLogin(name, QStringLiteral("pw")) != QString())
            return 0;
        return id;
    }

    // Local date-time without zone or milliseconds, the form in which windows are passed in and
    // the listed valid_until is compared; seconds are always 00 here because times are built from
    // HH:mm.
    static QString iso(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

    // A map without an "error" key yields an empty string, which shiftWindows reads as "no error".
    QString error(const QVariantMap& r) { return r.value(QStringLiteral("error")).toString(); }

private slots:
    // Runs before every test function and every data row, so codes, settings and logins never
    // carry over between cases.
    void init() { fx.reset(); }

    void generateBatch_data()
    {
        QTest::addColumn<QString>("who"); // "admin" or an employee's prefix ("" for none)
        QTest::addColumn<QString>("expectedPrefix");
        QTest::newRow("administrator") << "admin" << "ADMIN-";
        QTest::newRow("employee NV03") << "nv03" << "NV03-";
        // An employee with an empty prefix still gets one, NV-, just as the administrator always
        // gets ADMIN-.
        QTest::newRow("employee without prefix") << "" << "NV-";
    }

    void generateBatch()
    {
        QFETCH(QString, who);
        QFETCH(QString, expectedPrefix);
        if (who == QLatin1String("admin"))
            loginAdmin();
        else
            QVERIFY(loginEmployee(QStringLiteral("Lan"), who) > 0);

        // Five codes worth 25000 each; with no window, shift or type arguments the type falls back
        // to cash, as each row below confirms.
        const QStringList codes = fx.manager->generateVouchers(25000, 5);
        QCOMPARE(codes.size(), 5);
        // Putting the codes in a set checks they are pairwise distinct: any duplicate would shrink
        // the size below 5.
        QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), 5);
        // Escaping keeps the prefix's hyphen literal, and the anchors demand exactly kCodeDigits
        // digits after it and nothing else.
        const QRegularExpression form(QStringLiteral("^%1\\d{%2}$")
                                          .arg(QRegularExpression::escape(expectedPrefix))
                                          .arg(VoucherBook::kCodeDigits));
        for (const QString& code : codes) {
            QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
            const VoucherRow row = fx.db->getVoucher(code);
            QCOMPARE(row.value(QStringLiteral("type")).toString(), QStringLiteral("cash"));
            QCOMPARE(row.value(QStringLiteral("value")).toInt(), 25000);
            // The stored owner is whoever is logged in, so every row is compared with the
            // manager's current id rather than a fixed number.
            QCOMPARE(row.value(QStringLiteral("employee_id")).toInt(), fx.manager->currentEmployeeId());
        }
        // The manager's count is scoped to the login, so it sees exactly these five.
        QCOMPARE(fx.manager->getVoucherCount(QStringLiteral("unused")), 5);
    }

    void needsLogin()
    {
        // Both creation paths refuse without a login: generateVouchers emits one error signal and
        // returns an empty list, createVipVoucher returns ok=false with the same text.
        QSignalSpy errors(fx.manager.get(), &EventManager::error);
        QVERIFY(fx.manager->generateVouchers(1000, 3).isEmpty());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Vui lòng đăng nhập trước khi tạo voucher"));
        const QVariantMap r = fx.manager->createVipVoucher(QStringLiteral("VIP1"), QStringLiteral("discount"), 5000);
        QCOMPARE(r.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(error(r), QStringLiteral("Vui lòng đăng nhập trước khi tạo voucher"));
        // The count taken straight from the database, past the manager, shows neither refused call
        // wrote a row.
        QCOMPARE(fx.db->getVoucherCount(QString(), -1), 0);
    }

    void types()
    {
        loginAdmin();
        // The type argument is trimmed and case-folded, so "Discount " is stored as discount,
        // while an unknown type such as gift falls back to cash instead of failing.
        const QString discount = fx.manager->generateVouchers(1000, 1, {}, {}, {}, QStringLiteral("Discount ")).value(0);
        QCOMPARE(fx.db->getVoucher(discount).value(QStringLiteral("type")).toString(), QStringLiteral("discount"));
        const QString odd = fx.manager->generateVouchers(1000, 1, {}, {}, {}, QStringLiteral("gift")).value(0);
        QCOMPARE(fx.db->getVoucher(odd).value(QStringLiteral("type")).toString(), QStringLiteral("cash"));

        // Each call below breaks a single rule (cash as a VIP type, a zero value, a blank code),
        // so the message shows which check fired.
        QCOMPARE(error(fx.manager->createVipVoucher(QStringLiteral("V1"), QStringLiteral("cash"), 1000)),
                 QStringLiteral("Loại voucher không hợp lệ"));
        QCOMPARE(error(fx.manager->createVipVoucher(QStringLiteral("V1"), QStringLiteral("print"), 0)),
                 QStringLiteral("Giá trị không hợp lệ"));
        QCOMPARE(error(fx.manager->createVipVoucher(QStringLiteral("  "), QStringLiteral("print"), 1)),
                 QStringLiteral("Vui lòng nhập mã voucher"));
        // Blanks are removed and letters upper-cased, so " vip 2026 " becomes VIP2026; the type
        // "Print" is accepted whatever its case, and a use limit of -5 is stored as max_uses 0.
        const QVariantMap vip = fx.manager->createVipVoucher(QStringLiteral(" vip 2026 "), QStringLiteral("Print"), 2, -5);
        QVERIFY(vip.value(QStringLiteral("ok")).toBool());
        QCOMPARE(vip.value(QStringLiteral("code")).toString(), QStringLiteral("VIP2026"));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("VIP2026")).value(QStringLiteral("max_uses")).toInt(), 0);
        // Duplicates are found on the normalized code, so lower-case vip2026 collides with the
        // stored VIP2026.
        QCOMPARE(error(fx.manager->createVipVoucher(QStringLiteral("vip2026"), QStringLiteral("discount"), 5)),
                 QStringLiteral("Mã voucher đã tồn tại"));
    }

    // Validity windows as the voucher tab fills them from a shift chosen today.
    void shiftWindows_data()
    {
        QTest::addColumn<int>("fromDays"); // day of the window's start, relative to today
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("untilDays");
        QTest::addColumn<QString>("end");
        // An empty expectedError means the voucher must validate.
        QTest::addColumn<QString>("expectedError");
        const QString early = QStringLiteral("Voucher chưa tới giờ hiệu lực");
        const QString expired = QStringLiteral("Voucher đã hết hạn sử dụng");
        // Start and end both at today's midnight count as the whole day, not as an empty window.
        QTest::newRow("00:00-00:00 today: the whole day") << 0 << "00:00" << 0 << "00:00" << "";
        QTest::newRow("00:00-00:00 yesterday: over") << -1 << "00:00" << -1 << "00:00" << expired;
        QTest::newRow("00:00-00:00 tomorrow: not yet") << 1 << "00:00" << 1 << "00:00" << early;
        QTest::newRow("over midnight, running") << -1 << "00:00" << 1 << "00:00" << "";
        // A night shift crossing midnight that ended yesterday at 06:00 is over.
        QTest::newRow("22:00-06:00 two days ago: over") << -2 << "22:00" << -1 << "06:00" << expired;
        QTest::newRow("shift that ended yesterday") << -1 << "08:00" << -1 << "14:00" << expired;
        QTest::newRow("shift starting tomorrow") << 1 << "08:00" << 1 << "14:00" << early;
        // Empty strings give no bounds at all.
        QTest::newRow("open window") << 0 << "" << 0 << "" << "";
        // The at lambda passes an unparsable time through raw, and the voucher still validates:
        // such an end imposes no limit.
        QTest::newRow("end not a date-time") << -1 << "00:00" << 0 << "garbage" << "";
    }

    void shiftWindows()
    {
        QFETCH(int, fromDays);
        QFETCH(QString, start);
        QFETCH(int, untilDays);
        QFETCH(QString, end);
        QFETCH(QString, expectedError);
        loginAdmin();
        const QDate today = QDate::currentDate();
        // Turns a day offset and HH:mm into an ISO date-time on that day, e.g. (-1, "22:00") gives
        // yesterday at 22:00; empty stays empty and unparsable text goes through unchanged.
        auto at = [&](int days, const QString& hhmm) {
            if (hhmm.isEmpty())
                return QString();
            const QTime t = QTime::fromString(hhmm, QStringLiteral("HH:mm"));
            return t.isValid() ? iso(QDateTime(today.addDays(days), t)) : hhmm;
        };
        // The window goes in as the voucher tab fills it, together with shift "Ca 1" and type
        // discount.
        const QStringList codes = fx.manager->generateVouchers(30000, 1, at(fromDays, start), at(untilDays, end),
                                                               QStringLiteral("Ca 1"), QStringLiteral("discount"));
        QCOMPARE(codes.size(), 1);
        const QVariantMap r = fx.manager->validateVoucher(codes.first(), 50000);
        QCOMPARE(error(r), expectedError);
        // valid must be the exact inverse of having an error, in both directions.
        QCOMPARE(r.value(QStringLiteral("valid")).toBool(), expectedError.isEmpty());
        // The first entry of the list read with an empty filter must carry the shift name stored
        // with the voucher.
        QCOMPARE(fx.manager->getVoucherList(QString()).value(0).toMap().value(QStringLiteral("shift")).toString(),
                 QStringLiteral("Ca 1"));
    }

    // A row written before whole-day shifts were mended (end equal to start) counts as that day.
    void storedWholeDayRowStaysValid()
    {
        // Inserted straight through the database, with no login, and with start equal to end at
        // today's midnight.
        const QString midnight = iso(QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(fx.db->insertVoucher(QStringLiteral("NV03-0417"), QStringLiteral("discount"), 10000, 3, midnight,
                                     midnight, QStringLiteral("Ca 1"), false, 0));
        // Validation finds the row from the lower-case code and needs no login.
        QVERIFY(fx.manager->validateVoucher(QStringLiteral("nv03-0417")).value(QStringLiteral("valid")).toBool());
        // The list reads the window as the check does: open until the end of the day.
        loginAdmin();
        const QVariantMap listed = fx.manager->getVoucherList(QStringLiteral("all")).value(0).toMap();
        QCOMPARE(listed.value(QStringLiteral("expired")).toBool(), false);
        // The listed end is the next midnight: a window starting and ending at today 00:00 lists
        // as valid until tomorrow 00:00.
        QCOMPARE(listed.value(QStringLiteral("valid_until")).toString(),
                 iso(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0))));
        QVERIFY(fx.manager->redeemVoucher(QStringLiteral("NV03-0417"), QStringLiteral("s1"), 10000));
    }

    // The machine-wide expiry date ends every voucher: refused by the check, marked in the list.
    void expiryDateMarksTheList()
    {
        loginAdmin();
        // No window and no shift, so only the machine-wide setting can end this voucher.
        QVERIFY(fx.db->insertVoucher(QStringLiteral("NV03-0418"), QStringLiteral("discount"), 10000, 3, QString(),
                                     QString(), QString(), false, 0));
        QCOMPARE(fx.manager->getVoucherList(QStringLiteral("all")).value(0).toMap().value(QStringLiteral("expired")).toBool(), false);
        // Setting the expiry to yesterday, as yyyy-MM-dd, ends the voucher at once, and the list's
        // expired flag follows the same setting.
        fx.manager->setAppSetting(QStringLiteral("voucher_expiry_date"),
                                  QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(error(fx.manager->validateVoucher(QStringLiteral("NV03-0418"))), QStringLiteral("Voucher đã hết hạn sử dụng"));
        QCOMPARE(fx.manager->getVoucherList(QStringLiteral("all")).value(0).toMap().value(QStringLiteral("expired")).toBool(), true);
    }

    void validateAndRedeem()
    {
        loginAdmin();
        const QString cash = fx.manager->generateVouchers(45000, 1).value(0);
        QVERIFY(!cash.isEmpty());
        // A guest's typing: lower case, blanks and tabs between the characters.
        QString typed = cash.toLower();
        // The tab is inserted after the space, so index 6 counts the space too; both end up
        // between code characters.
        typed.insert(2, QLatin1Char(' ')).insert(6, QLatin1Char('\t'));
        QVERIFY(fx.manager->validateVoucher(typed, 45000).value(QStringLiteral("valid")).toBool());
        QVERIFY(fx.manager->validateVoucher(typed).value(QStringLiteral("valid")).toBool());
        // A validation amount that differs from the stored 45000 gets the same message as the
        // unknown code on the next line.
        QCOMPARE(error(fx.manager->validateVoucher(typed, 35000)), QStringLiteral("Sai mã voucher"));
        QCOMPARE(error(fx.manager->validateVoucher(QStringLiteral("ADMIN-00000000X"))), QStringLiteral("Sai mã voucher"));

        // Redeeming takes the same typed form the validation accepted.
        QVERIFY(fx.manager->redeemVoucher(typed, QStringLiteral("sess-1"), 45000, 7));
        const VoucherRow row = fx.db->getVoucher(cash);
        QVERIFY(row.value(QStringLiteral("used")).toBool());
        QCOMPARE(row.value(QStringLiteral("session_id")).toString(), QStringLiteral("sess-1"));
        QCOMPARE(row.value(QStringLiteral("paid_amount")).toInt(), 45000);
        // The redeem's last argument is not what is stored as used_by_emp_id; the logged-in
        // administrator is.
        QCOMPARE(row.value(QStringLiteral("used_by_emp_id")).toInt(), 0); // the administrator is stored as 0
        QCOMPARE(error(fx.manager->validateVoucher(cash)), QStringLiteral("Voucher này đã được sử dụng"));
        // A used voucher can be neither redeemed again nor deleted, and its row stays in the
        // database.
        QVERIFY(!fx.manager->redeemVoucher(cash, QStringLiteral("sess-2")));
        QVERIFY(!fx.manager->deleteVoucher(cash));
        QVERIFY(fx.db->getVoucher(cash).value(QStringLiteral("found")).toBool());

        const QString unused = fx.manager->generateVouchers(1000, 1, {}, {}, {}, QStringLiteral("print")).value(0);
        // Deleting an unused voucher accepts the lower-case form and removes the row.
        QVERIFY(fx.manager->deleteVoucher(unused.toLower()));
        QVERIFY(!fx.db->getVoucher(unused).value(QStringLiteral("found")).toBool());
    }

    void reusableRunsOut()
    {
        loginAdmin();
        // Use limit 2: each redeem raises uses_count, and a third attempt is refused by both
        // validate and redeem while the count stays at 2.
        QVERIFY(fx.manager->createVipVoucher(QStringLiteral("VIPTWO"), QStringLiteral("discount"), 5000, 2)
                    .value(QStringLiteral("ok")).toBool());
        for (int i = 0; i < 2; ++i) {
            QVERIFY(fx.manager->validateVoucher(QStringLiteral("viptwo"), 80000).value(QStringLiteral("valid")).toBool());
            QVERIFY(fx.manager->redeemVoucher(QStringLiteral("VIPTWO"), QStringLiteral("s%1").arg(i)));
        }
        QCOMPARE(error(fx.manager->validateVoucher(QStringLiteral("VIPTWO"))), QStringLiteral("Voucher đã hết lượt sử dụng"));
        QVERIFY(!fx.manager->redeemVoucher(QStringLiteral("VIPTWO"), QStringLiteral("s3")));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("VIPTWO")).value(QStringLiteral("uses_count")).toInt(), 2);
    }

    void globalExpiry_data()
    {
        QTest::addColumn<int>("lastDay");
        QTest::addColumn<bool>("valid");
        // The expiry date is inclusive: a last day of today still validates, yesterday does not.
        QTest::newRow("yesterday") << -1 << false;
        QTest::newRow("today") << 0 << true;
        QTest::newRow("tomorrow") << 1 << true;
    }

    void globalExpiry()
    {
        QFETCH(int, lastDay);
        QFETCH(bool, valid);
        loginAdmin();
        const QString code = fx.manager->generateVouchers(1000, 1, {}, {}, {}, QStringLiteral("discount")).value(0);
        // Written through the database instead of setAppSetting, and validation still sees it at
        // the next check.
        QVERIFY(fx.db->setSetting(QStringLiteral("voucher_expiry_date"),
                                  QDate::currentDate().addDays(lastDay).toString(QStringLiteral("yyyy-MM-dd"))));
        const QVariantMap r = fx.manager->validateVoucher(code);
        QCOMPARE(r.value(QStringLiteral("valid")).toBool(), valid);
        if (!valid)
            QCOMPARE(error(r), QStringLiteral("Voucher đã hết hạn sử dụng"));
    }

    void listsAreScopedToTheLogin()
    {
        loginAdmin();
        // Two administrator codes, then one employee code: the employee sees only its own, the
        // administrator counts all three, and after logout the list is empty.
        QCOMPARE(fx.manager->generateVouchers(1000, 2).size(), 2);
        QVERIFY(loginEmployee(QStringLiteral("Minh"), QStringLiteral("NV07")) > 0);
        QCOMPARE(fx.manager->generateVouchers(1000, 1).size(), 1);
        QCOMPARE(fx.manager->getVoucherList(QStringLiteral("all")).size(), 1);
        QCOMPARE(fx.manager->getVoucherCount(QStringLiteral("unused")), 1);
        loginAdmin();
        QCOMPARE(fx.manager->getVoucherCount(QString()), 3);
        fx.manager->employeeLogout();
        QCOMPARE(fx.manager->getVoucherList(QString()).size(), 0);
    }

    // Guessing codes at the keypad: a burst of misses passes, then look-ups wait, then go on again.
    void guessingIsSlowed()
    {
        loginAdmin();
        const QString code = fx.manager->generateVouchers(1000, 1, {}, {}, {}, QStringLiteral("discount")).value(0);
        // Throttle time comes only from this local counter, so the test decides when the hold
        // ends; the clock is cleared at the end so later tests use the real one.
        qint64 now = 1000;
        AttemptThrottle& throttle = fx.manager->vouchers()->throttle();
        throttle.setClock([&now] { return now; });
        int misses = 0;
        // Keeps guessing codes zero-padded to eight digits (ADMIN-00000000, ADMIN-00000001, ...)
        // until the answer stops being the wrong-code message, which happens once the throttle
        // holds.
        while (fx.manager->validateVoucher(QStringLiteral("ADMIN-%1").arg(misses, 8, 10, QLatin1Char('0')))
                   .value(QStringLiteral("error")) == QStringLiteral("Sai mã voucher"))
            ++misses;
        // The bounds pin the allowed burst only loosely: at least 20 misses pass before the hold
        // and no more than 150.
        QVERIFY2(misses >= 20 && misses <= 150, qPrintable(QString::number(misses)));
        // Even the right code is not looked up now, and redemption is held too.
        QCOMPARE(error(fx.manager->validateVoucher(code)), VoucherBook::throttledMessage());
        QVERIFY(!fx.manager->redeemVoucher(code, QStringLiteral("s")));
        QVERIFY(!fx.db->getVoucher(code).value(QStringLiteral("used")).toBool());
        // Moving the fake clock forward by exactly waitMs lifts the hold for both validation and
        // redemption.
        now += throttle.waitMs();
        QVERIFY(fx.manager->validateVoucher(code).value(QStringLiteral("valid")).toBool());
        QVERIFY(fx.manager->redeemVoucher(code, QStringLiteral("s")));
        throttle.setClock({});
    }
};

QTEST_GUILESS_MAIN(TestVoucherBook)
#include "tst_voucherbook.moc"
