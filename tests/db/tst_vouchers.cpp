/*
 * Tests the voucher store through the record fixture, which init opens before each test. Vouchers
 * are created with the single and reusable helpers or merged from cloud JSON built by cloud, then
 * read back with getVoucher, the raw SQL helpers codes and scalar, and the list, count, redeem,
 * delete and prune calls. The tests pin these rules: codes are stored upper-case and found in any
 * case; an insert whose code already exists is refused and leaves the stored row unchanged; a
 * cloud entry whose code matches a local voucher is skipped. They also pin that redemptions, later
 * cloud merges and pruning leave a voucher marked used here still used.
 */
#include "recordfixture.h"

#include <QJsonArray>
#include <QJsonObject>

class TestVouchers : public QObject
{
    Q_OBJECT

private:
    // fx.db is the database under test; fx.exec and fx.scalar run raw SQL on the same connection,
    // and fx.open is called by init.
    RecordFixture fx;

    // Single-use cash voucher worth 50000 with empty validity dates, shift "Ca 1", not reusable
    // and a use limit of 0; returns whether insertVoucher accepted it.
    bool single(const QString &code, int employee = 0)
    {
        return fx.db->insertVoucher(code, QStringLiteral("cash"), 50000, employee, QString(), QString(),
                                    QStringLiteral("Ca 1"), false, 0);
    }
    // Reusable discount voucher worth 10000 with a fixed validity window and no shift; maxUses 0
    // means unlimited, as reusableUpToItsLimit shows with five uses.
    bool reusable(const QString &code, int maxUses, int employee = 0)
    {
        return fx.db->insertVoucher(code, QStringLiteral("discount"), 10000, employee,
                                    QStringLiteral("2026-01-01 08:00"), QStringLiteral("2026-12-31 22:00"),
                                    QString(), true, maxUses);
    }
    // One entry of a cloud voucher list in the shape upsertCloudVouchers reads; tests remove keys
    // from it to build incomplete entries.
    static QJsonObject cloud(const QString &code, const QString &remoteId, int value = 20000)
    {
        return QJsonObject{{"code", code}, {"type", "cash"}, {"value", value}, {"valid_from", "2026-01-01"},
                           {"valid_until", "2026-02-01"}, {"remote_id", remoteId}};
    }
    // Default "1" makes the WHERE clause match every row, so codes() lists all vouchers in code
    // order.
    QStringList codes(const QString &where = QStringLiteral("1"))
    {
        QSqlQuery q(fx.db->database());
        // The filter is spliced into the SQL text as written, so callers pass complete SQL
        // conditions with their own quoting.
        q.exec(QStringLiteral("SELECT code FROM vouchers WHERE %1 ORDER BY code").arg(where));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Fixes created_at so that listings ordered by creation time give a predictable order.
    void setCreated(const QString &code, const QString &at)
    {
        QVERIFY(fx.exec(QStringLiteral("UPDATE vouchers SET created_at = '%1' WHERE code = '%2'").arg(at, code)));
    }

private slots:
    void init() { fx.open(); }

    void codesAreUpperCase()
    {
        // Inserted in lower case; the store keeps it as "ABC-1".
        QVERIFY(single(QStringLiteral("abc-1"), 3));
        QCOMPARE(codes(), QStringList{"ABC-1"});
        // Lookup succeeds with either spelling, so getVoucher must normalise case too.
        for (const QString &spelling : {QStringLiteral("abc-1"), QStringLiteral("ABC-1")})
            QVERIFY(fx.db->getVoucher(spelling).value("found").toBool());
        VoucherRow row = fx.db->getVoucher(QStringLiteral("abc-1"));
        // A found row carries 16 keys; an unknown code yields only "found" (see
        // unknownCodeHasOnlyFound).
        QCOMPARE(row.size(), 16);
        QCOMPARE(row.value("type").toString(), QStringLiteral("cash"));
        QCOMPARE(row.value("value").toInt(), 50000);
        QCOMPARE(row.value("employee_id").toInt(), 3);
        QCOMPARE(row.value("used").toBool(), false);
        QCOMPARE(row.value("is_reusable").toBool(), false);
        QCOMPARE(row.value("used_at").toString(), QString());
        // Vouchers created through insertVoucher are tagged origin 'local', unlike merged ones
        // tagged 'cloud'.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT origin FROM vouchers")).toString(), QStringLiteral("local"));
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("abc-1"), QStringLiteral("s1"), 2, 50000));
        // A voucher already marked used cannot be deleted.
        QVERIFY(!fx.db->deleteVoucher(QStringLiteral("abc-1")));
        QVERIFY(reusable(QStringLiteral("vip"), 0));
        // An unused reusable voucher can be deleted, after which even the upper-case code finds
        // nothing.
        QVERIFY(fx.db->deleteVoucher(QStringLiteral("vip")));
        QVERIFY(!fx.db->getVoucher(QStringLiteral("VIP")).value("found").toBool());
    }

    void duplicateCodeIsIgnored()
    {
        QVERIFY(single(QStringLiteral("A1")));
        // "a1" collides with "A1" after upper-casing; the insert fails and the existing single-use
        // row keeps is_reusable false.
        QVERIFY(!reusable(QStringLiteral("a1"), 5));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("A1")).value("is_reusable").toBool(), false);
        QVERIFY(fx.db->upsertCloudVouchers(QJsonArray{cloud(QStringLiteral("C1"), QStringLiteral("r1"))}) == 1);
        // A local insert also loses to an existing cloud voucher, which keeps origin 'cloud'.
        QVERIFY(!single(QStringLiteral("c1")));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT origin FROM vouchers WHERE code = 'C1'")).toString(), QStringLiteral("cloud"));
    }

    void singleUseIsConsumedOnce()
    {
        QVERIFY(single(QStringLiteral("S1")));
        // Redeeming with the lower-case code marks the upper-case row.
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("s1"), QStringLiteral("sess1"), 4, 45000));
        VoucherRow row = fx.db->getVoucher(QStringLiteral("S1"));
        QCOMPARE(row.value("used").toBool(), true);
        // Single-use vouchers record the use in the used flag; uses_count stays 0.
        QCOMPARE(row.value("uses_count").toInt(), 0);
        QCOMPARE(row.value("session_id").toString(), QStringLiteral("sess1"));
        QCOMPARE(row.value("used_by_emp_id").toInt(), 4);
        QCOMPARE(row.value("paid_amount").toInt(), 45000);
        QVERIFY(QDateTime::fromString(row.value("used_at").toString(), Qt::ISODate).isValid());

        // A second redemption fails and, as the whole-row comparison shows, changes no field at
        // all.
        QVERIFY(!fx.db->markVoucherUsed(QStringLiteral("S1"), QStringLiteral("sess2"), 5, 1));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("S1")), row);
        QVERIFY(!fx.db->markVoucherUsed(QStringLiteral("NOPE"), QStringLiteral("sess2"), 5, 1));
    }

    void reusableUpToItsLimit()
    {
        QVERIFY(reusable(QStringLiteral("VIP2"), 2));
        // Each redemption of a reusable voucher increments uses_count; with maxUses 2 the third
        // call is refused.
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("VIP2"), QStringLiteral("a"), 1, 10));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("VIP2")).value("uses_count").toInt(), 1);
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("VIP2"), QStringLiteral("b"), 2, 20));
        QVERIFY(!fx.db->markVoucherUsed(QStringLiteral("VIP2"), QStringLiteral("c"), 3, 30));
        VoucherRow row = fx.db->getVoucher(QStringLiteral("VIP2"));
        QCOMPARE(row.value("uses_count").toInt(), 2);
        // Reusable vouchers never set used, even when exhausted; session_id and paid_amount hold
        // the last successful use ("b", 20).
        QCOMPARE(row.value("used").toBool(), false);
        QCOMPARE(row.value("session_id").toString(), QStringLiteral("b"));
        QCOMPARE(row.value("paid_amount").toInt(), 20);
        // The validity string is stored exactly as given, not converted to another date format.
        QCOMPARE(row.value("valid_from").toString(), QStringLiteral("2026-01-01 08:00"));

        QVERIFY(reusable(QStringLiteral("VIP0"), 0));
        for (int i = 0; i < 5; ++i)
            QVERIFY(fx.db->markVoucherUsed(QStringLiteral("VIP0"), QStringLiteral("x"), 0, 0));
        QCOMPARE(fx.db->getVoucher(QStringLiteral("VIP0")).value("uses_count").toInt(), 5);
        // Deletion depends on the used flag, not uses_count, so the exhausted VIP2 can still be
        // deleted.
        QVERIFY(fx.db->deleteVoucher(QStringLiteral("VIP2")));
    }

    void unknownCodeHasOnlyFound()
    {
        const VoucherRow row = fx.db->getVoucher(QStringLiteral("missing"));
        // The missing-code result holds just found=false, with no empty columns.
        QCOMPARE(row, VoucherRow({{"found", false}}));
        QVERIFY(!fx.db->deleteVoucher(QStringLiteral("missing")));
    }

    void listsAndCounts_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("employee");
        QTest::addColumn<QStringList>("expected");
        // Lists come newest first by created_at (R3 Jan 4, U3 Jan 3, X3 Jan 2, U0 Jan 1); employee
        // -1 means every staff member.
        QTest::newRow("unused, all staff") << "unused" << -1 << QStringList{"R3", "U3", "U0"};
        // Only X3 has the used flag; R3 is exhausted but, being reusable, still counts as unused.
        QTest::newRow("used, all staff") << "used" << -1 << QStringList{"X3"};
        QTest::newRow("all of staff 3") << "all" << 3 << QStringList{"R3", "U3", "X3"};
        // Filter names are case-sensitive: "Used" matches no filter and lists everything.
        QTest::newRow("Used is no filter") << "Used" << -1 << QStringList{"R3", "U3", "X3", "U0"};
        // An empty filter lists all states, and employee 0 selects only vouchers with employee 0.
        QTest::newRow("nobody's") << "" << 0 << QStringList{"U0"};
        QTest::newRow("unused of staff 3") << "unused" << 3 << QStringList{"R3", "U3"};
    }

    void listsAndCounts()
    {
        QFETCH(QString, filter);
        QFETCH(int, employee);
        QFETCH(QStringList, expected);
        QVERIFY(single(QStringLiteral("U0"), 0));
        QVERIFY(single(QStringLiteral("X3"), 3));
        QVERIFY(single(QStringLiteral("U3"), 3));
        QVERIFY(reusable(QStringLiteral("R3"), 1, 3));
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("X3"), QStringLiteral("s"), 3, 1));
        // R3 allowed one use, so this single use exhausts it without setting the used flag.
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("R3"), QStringLiteral("s"), 3, 1)); // exhausted, still unused
        setCreated(QStringLiteral("U0"), QStringLiteral("2026-01-01T00:00:00"));
        setCreated(QStringLiteral("X3"), QStringLiteral("2026-01-02T00:00:00"));
        setCreated(QStringLiteral("U3"), QStringLiteral("2026-01-03T00:00:00"));
        setCreated(QStringLiteral("R3"), QStringLiteral("2026-01-04T00:00:00"));

        const QVariantList list = fx.db->getVouchers(filter, employee);
        QStringList got;
        for (const QVariant &v : list) {
            const QVariantMap m = v.toMap();
            got << m.value("code").toString();
            // List entries have 14 keys: they include the shift but leave out session_id and the
            // found flag that getVoucher adds.
            QCOMPARE(m.size(), 14);
            QVERIFY(m.contains("shift"));
            QVERIFY(!m.contains("session_id"));
            QVERIFY(!m.contains("found"));
        }
        QCOMPARE(got, expected);
        // The count must agree with the list for the same filter and employee.
        QCOMPARE(fx.db->getVoucherCount(filter, employee), expected.size());
    }

    void cloudMergeKeepsLocalState()
    {
        // An empty array merges nothing and returns 0.
        QCOMPARE(fx.db->upsertCloudVouchers(QJsonArray()), 0);
        QVERIFY(single(QStringLiteral("LOCAL1"), 2));
        QJsonObject noType = cloud(QStringLiteral("T1"), QStringLiteral("rt"));
        noType.remove("type");
        // Of these six entries only c1 and c2 are stored: LOCAL1 clashes with a local voucher, one
        // has no code, one an empty code, and T1 has no type.
        const QJsonArray list{cloud(QStringLiteral("c1"), QStringLiteral("r1")),
                              cloud(QStringLiteral("LOCAL1"), QStringLiteral("rx")),
                              QJsonObject{{"type", "cash"}, {"value", 1}},
                              QJsonObject{{"code", ""}, {"type", "cash"}},
                              noType,
                              cloud(QStringLiteral("c2"), QStringLiteral("r2"))};
        // ignoreMessage also fails the test if the warning is not emitted, so both warnings are
        // required.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("mã \"LOCAL1\" trùng voucher tạo tại máy")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] upsertCloudVouchers: bỏ qua \"T1\" ->")));
        // The return value counts stored entries only; skipped entries are not counted.
        QCOMPARE(fx.db->upsertCloudVouchers(list), 2);
        QCOMPARE(codes(QStringLiteral("origin = 'cloud'")), (QStringList{"C1", "C2"}));
        const VoucherRow local = fx.db->getVoucher(QStringLiteral("LOCAL1"));
        // The clashing cloud entry changed nothing on the local row, not even remote_id.
        QCOMPARE(local.value("value").toInt(), 50000);
        QCOMPARE(local.value("employee_id").toInt(), 2);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT remote_id FROM vouchers WHERE code = 'LOCAL1'")).toString(), QString());

        // A voucher consumed here stays consumed through later merges of the same list.
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("C1"), QStringLiteral("sess"), 0, 20000));
        const QJsonArray again{cloud(QStringLiteral("C1"), QStringLiteral("r1"), 30000),
                               cloud(QStringLiteral("C2"), QStringLiteral("r2"))};
        // A re-merge counts updated entries too, so both calls return 2; merging the same list
        // twice must give the same result.
        QCOMPARE(fx.db->upsertCloudVouchers(again), 2);
        QCOMPARE(fx.db->upsertCloudVouchers(again), 2);
        const VoucherRow c1 = fx.db->getVoucher(QStringLiteral("C1"));
        QCOMPARE(c1.value("used").toBool(), true);
        // Cloud fields such as value are refreshed to 30000, while the local redemption fields are
        // kept.
        QCOMPARE(c1.value("value").toInt(), 30000);
        QCOMPARE(c1.value("session_id").toString(), QStringLiteral("sess"));
        QCOMPARE(c1.value("paid_amount").toInt(), 20000);
        QVERIFY(!fx.db->markVoucherUsed(QStringLiteral("C1"), QStringLiteral("sess2"), 0, 20000));
    }

    void pruneKeepsVouchersUsedHere()
    {
        QVERIFY(single(QStringLiteral("LOCAL1")));
        QJsonObject noRemote = cloud(QStringLiteral("C0"), QString());
        noRemote.remove("remote_id");
        // C0 has no remote_id but is still stored, so four entries are counted.
        QCOMPARE(fx.db->upsertCloudVouchers(QJsonArray{cloud(QStringLiteral("C1"), QStringLiteral("r1")),
                                                       cloud(QStringLiteral("C2"), QStringLiteral("r2")),
                                                       cloud(QStringLiteral("C3"), QStringLiteral("r3")),
                                                       noRemote}),
                 4);
        QVERIFY(fx.db->markVoucherUsed(QStringLiteral("C2"), QStringLiteral("s"), 0, 1));

        // Only r1 listed: unused cloud vouchers outside the list go, the used one and local ones stay.
        QCOMPARE(fx.db->pruneCloudVouchers(QStringList{QStringLiteral("r1")}), 2);
        QCOMPARE(codes(), (QStringList{"C1", "C2", "LOCAL1"}));

        // An empty list clears the unused cloud vouchers only.
        QCOMPARE(fx.db->pruneCloudVouchers(QStringList()), 1);
        QCOMPARE(codes(), (QStringList{"C2", "LOCAL1"}));

        // Merging the list that still holds the used voucher does not make it redeemable again.
        QCOMPARE(fx.db->upsertCloudVouchers(QJsonArray{cloud(QStringLiteral("C2"), QStringLiteral("r2"))}), 1);
        QVERIFY(fx.db->getVoucher(QStringLiteral("C2")).value("used").toBool());
        QVERIFY(!fx.db->markVoucherUsed(QStringLiteral("C2"), QStringLiteral("s2"), 0, 1));
    }

    void pruneBindsIdsLiterally()
    {
        // The remote id holds quotes and SQL text; prune must compare it as a plain string.
        QCOMPARE(fx.db->upsertCloudVouchers(QJsonArray{cloud(QStringLiteral("C1"), QStringLiteral("r1')) OR 1=1 --")),
                                                       cloud(QStringLiteral("C2"), QStringLiteral("R2"))}),
                 2);
        // The odd id matches exactly and keeps C1; "r2" does not keep C2, whose id is "R2", so
        // remote ids are compared case-sensitively.
        QCOMPARE(fx.db->pruneCloudVouchers(QStringList{QStringLiteral("r1')) OR 1=1 --"), QStringLiteral("r2")}), 1);
        QCOMPARE(codes(), QStringList{"C1"});
    }
};

// Runs the tests under a QCoreApplication, with no GUI objects.
QTEST_GUILESS_MAIN(TestVouchers)
#include "tst_vouchers.moc"
