/*
 * Tests BankTransferPoller, which confirms a transfer by polling a transaction list and judging
 * each entry against the screen's reference, account, price and open time. makeReference, judge
 * and isTrustedServiceUrl are checked row by row. The live tests point a poller at a local
 * FakeSePay through configure(), queue its replies in order and then read back the requests it
 * recorded. All pollers share one sandboxed database where consumed ids persist across tests, so
 * live transactions take fresh ids from m_nextId.
 */
#include "db/databasemanager.h"
#include "fakesepay.h"
#include "payment/banktransferpoller.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The transfer screen's confirmation against a local stand-in of the notification service.
class TestBankTransferPoller : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_db.initialize(m_sandbox.filePath(QStringLiteral("pay.db"))));
        // Pollers built after this call keep consumed ids in m_db, which reusedIdPaysOnce reads
        // back.
        BankTransferPoller::setDefaultDatabase(&m_db);
    }

    void referenceIsRandom()
    {
        const QString a = BankTransferPoller::makeReference();
        QVERIFY(a.startsWith(QStringLiteral("SEVQR")));
        // The five-letter prefix plus eight more characters, the same shape as the reference in
        // judge()'s rule.
        QCOMPARE(a.size(), 13);
        QVERIFY(a != BankTransferPoller::makeReference());
    }

    // Every row is judged against one rule built in judge(): reference SEVQRABCD2345, account
    // 0123456789, price 60000, opened now, with used-1 as the only consumed id. The %D, %+60 and
    // %+600 markers become the current time, one minute ahead and ten minutes ahead.
    void judge_data()
    {
        QTest::addColumn<QByteArray>("transaction");
        QTest::addColumn<BankTransferPoller::Verdict>("verdict");
        using V = BankTransferPoller::Verdict;
        // The reference is found case-insensitively inside longer content, and a text amount with
        // a .00 fraction is read.
        QTest::newRow("match, lower-case reference, decimal text amount")
            << txn("1", "ck sevqrabcd2345 thanh toan", "60000.00", "0123456789") << V::Match;
        // Written out because txn() always fills account_number. Here that field is wrong and the
        // account arrives in sub_account, with id and amount as JSON numbers.
        QTest::newRow("virtual account in sub_account")
            << QByteArray(R"({"id":2,"transaction_content":"SEVQRABCD2345","amount_in":60000,"account_number":"999","sub_account":"0123456789","transaction_date":"%D"})")
            << V::Match;
        QTest::newRow("1 VND short") << txn("3", "SEVQRABCD2345", "59999", "0123456789") << V::TooSmall;
        QTest::newRow("zero") << txn("4", "SEVQRABCD2345", "0", "0123456789") << V::TooSmall;
        QTest::newRow("wrong account") << txn("5", "SEVQRABCD2345", "60000", "5555") << V::WrongAccount;
        QTest::newRow("other reference") << txn("6", "SEVQRZZZZ2345", "60000", "0123456789") << V::NoReference;
        QTest::newRow("before the screen opened")
            << txn("7", "SEVQRABCD2345", "60000", "0123456789", "2020-01-01 10:00:00") << V::TooEarly;
        QTest::newRow("used before") << txn("used-1", "SEVQRABCD2345", "60000", "0123456789") << V::Reused;
        QTest::newRow("no id") << txn("", "SEVQRABCD2345", "60000", "0123456789") << V::NoId;
        // Amounts: finite plain decimals only, compared in whole dong with the fraction cut off.
        const char *noAmount[] = {"nan", "NaN", "inf", "-inf", "Infinity", "-60000", "6e4", "60,000", "0x10000",
                                  "60000abc", "", "9999999999999"};
        // Each string gets its own row named after it, and none counts as a payment, the
        // thirteen-digit figure included.
        for (const char *amount : noAmount)
            QTest::newRow(qPrintable(QStringLiteral("amount \"%1\"").arg(QLatin1String(amount))))
                << txn("20", "SEVQRABCD2345", amount, "0123456789") << V::TooSmall;
        // 59999.99 cut to 59999 falls short, where rounding would reach 60000, while 60000.50 in
        // the next row cuts to exactly the price and matches.
        QTest::newRow("fraction is cut, not rounded up") << txn("21", "SEVQRABCD2345", "59999.99", "0123456789") << V::TooSmall;
        QTest::newRow("fraction above the price") << txn("22", "SEVQRABCD2345", "60000.50", "0123456789") << V::Match;
        QTest::newRow("number just short")
            << QByteArray(R"({"id":23,"transaction_content":"SEVQRABCD2345","amount_in":59999.9,"account_number":"0123456789","transaction_date":"%D"})")
            << V::TooSmall;
        QTest::newRow("huge number")
            << QByteArray(R"({"id":24,"transaction_content":"SEVQRABCD2345","amount_in":1e300,"account_number":"0123456789","transaction_date":"%D"})")
            << V::TooSmall;
        // Dates: within the screen's time, give or take the clock skew.
        QTest::newRow("dated 2099") << txn("25", "SEVQRABCD2345", "60000", "0123456789", "2099-01-01 10:00:00") << V::TooLate;
        // Sixty seconds ahead is inside the skew allowance, and 600 seconds is beyond it.
        QTest::newRow("a minute ahead (skew)") << txn("26", "SEVQRABCD2345", "60000", "0123456789", "%+60") << V::Match;
        QTest::newRow("ten minutes ahead") << txn("27", "SEVQRABCD2345", "60000", "0123456789", "%+600") << V::TooLate;
        QTest::newRow("no date") << txn("28", "SEVQRABCD2345", "60000", "0123456789", "") << V::TooEarly;
    }
    void judge()
    {
        QFETCH(QByteArray, transaction);
        QFETCH(BankTransferPoller::Verdict, verdict);
        // The open time is taken here, after txn() stamped its default dates in judge_data. A
        // transaction dated no later than opening, to the second, must still count as in time.
        BankTransferPoller::Rule rule{QStringLiteral("SEVQRABCD2345"), QStringLiteral("0123456789"), 60000,
                                      QDateTime::currentDateTime()};
        transaction.replace("%D", now());
        // %+600 is replaced before %+60 because %+60 is its prefix and would leave a stray 0 after
        // the time.
        transaction.replace("%+600", now(600));
        transaction.replace("%+60", now(60));
        const QJsonObject t = QJsonDocument::fromJson(transaction).object();
        QCOMPARE(BankTransferPoller::judge(t, rule, {QStringLiteral("used-1")}), verdict);
    }

    // Replies of the service in turn; only the last one may confirm the payment.
    void polling_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("match") << "0123456789" << "60000" << true;
        QTest::newRow("wrong account") << "0000000001" << "60000" << false;
        QTest::newRow("too small") << "0123456789" << "59000" << false;
    }
    void polling()
    {
        QFETCH(QString, account);
        QFETCH(QString, amount);
        QFETCH(bool, confirms);
        FakeSePay service;
        BankTransferPoller poller;
        configure(poller, service);
        // A server error and a non-JSON body come first, and the poller must keep polling past
        // both. The last reply carries this poller's own reference and a fresh id.
        service.replies = {{500, "oops"}, {200, "not json"},
                           {200, "{\"transactions\":[" + txn(QByteArray::number(++m_nextId), poller.reference().toLatin1(),
                                                                amount.toLatin1(), account.toLatin1()) + "]}"}};
        QSignalSpy confirmed(&poller, &BankTransferPoller::paymentConfirmed);
        poller.setActive(true);
        // A fourth request means the third reply was judged and turned down. A confirmation ends
        // the wait earlier.
        QTRY_VERIFY_WITH_TIMEOUT(service.requests.size() >= 4 || confirmed.count() == 1, TestWaits::kLongMs);
        QCOMPARE(confirmed.count(), confirms ? 1 : 0);
        QCOMPARE(poller.paid(), confirms);
        const QByteArray first = service.requests.first();
        QVERIFY(first.startsWith("GET /userapi/transactions/list?limit=20 "));
        // The key was set with spaces around it in configure(), and the header carries it trimmed.
        QVERIFY(first.contains("Authorization: Bearer key-123"));
        if (confirms) {
            // Paid: no further requests.
            const int sent = service.requests.size();
            QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
            QCOMPARE(service.requests.size(), sent);
        }
    }

    // The first poller pays on this id and is destroyed at the end of the block. The later second
    // poller is shown the same id.
    void reusedIdPaysOnce()
    {
        FakeSePay service;
        const QByteArray id = "reuse-" + QByteArray::number(++m_nextId);
        {
            BankTransferPoller first;
            configure(first, service);
            service.replies = {{200, "{\"data\":[" + txn(id, first.reference().toLatin1(), "60000", "0123456789") + "]}"}};
            first.pollNow();
            QTRY_VERIFY_WITH_TIMEOUT(first.paid(), TestWaits::kLongMs);
        }
        // The same transaction shown to a later screen (a crafted or replayed list) pays nothing,
        // even after the program restarted: the id is in the database.
        DatabaseManager *db = &m_db;
        // Detaching and reattaching the default database between the two pollers mirrors the
        // restart described above.
        BankTransferPoller::setDefaultDatabase(nullptr);
        BankTransferPoller::setDefaultDatabase(db);
        BankTransferPoller second;
        configure(second, service);
        const QByteArray body = "{\"transactions\":[" + txn(id, second.reference().toLatin1(), "60000", "0123456789") + "]}";
        service.replies = {{200, body}, {200, body}};
        second.pollNow();
        // The FakeSePay is shared, so the first poller's request counts too: two means the second
        // poller has sent its one poll.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 2, TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!second.checking(), TestWaits::kLongMs);
        QVERIFY(!second.paid());
        QVERIFY(m_db.getSetting(BankTransferPoller::kConsumedIdsKey).contains(QString::fromLatin1(id)));
    }

    void hungRequestIsAbandonedAndRetried()
    {
        FakeSePay service;
        BankTransferPoller poller;
        configure(poller, service);
        poller.setRequestTimeoutMs(400);
        // Status 0 leaves the first request unanswered, well past the 400 ms timeout, and the
        // retry gets the paying reply.
        service.replies = {{0, {}},
                           {200, "{\"transactions\":[" + txn(QByteArray::number(++m_nextId), poller.reference().toLatin1(),
                                                                "60000", "0123456789") + "]}"}};
        poller.setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, TestWaits::kLongMs);
        // Ticks while the request hangs send nothing.
        QTest::qWait(250); // a check that nothing (more) happens: it can only watch for a while
        // About five 50 ms ticks passed inside the timeout with no second request.
        QCOMPARE(service.requests.size(), 1);
        QVERIFY(poller.checking());
        QTRY_VERIFY_WITH_TIMEOUT(poller.paid(), TestWaits::kLongMs);
        QCOMPARE(service.requests.size(), 2);
    }

    // A reply far beyond any list of 20 transactions is dropped unread, even with a match in it.
    void oversizedReplyIsDropped()
    {
        FakeSePay service;
        BankTransferPoller poller;
        configure(poller, service);
        const QByteArray match = txn(QByteArray::number(++m_nextId), poller.reference().toLatin1(), "60000", "0123456789");
        service.replies = {{200, "{\"transactions\":[" + match + "],\"pad\":\"" + QByteArray(30 * 1024 * 1024, 'x') + "\"}"},
                           {200, "{\"transactions\":[]}"}};
        // QTest fails the test if this warning is never emitted, so the size limit must be hit.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SePay reply larger than"));
        poller.pollNow();
        QTRY_VERIFY_WITH_TIMEOUT(!poller.checking(), TestWaits::kLongMs);
        QVERIFY(!poller.paid());
        poller.pollNow(); // and the next poll goes out as usual
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 2, TestWaits::kLongMs);
    }

    // A refusal of the service goes to the log with the start of its body (what the service says
    // is wrong, e.g. a revoked key), cut at 200 characters and kept on one line.
    void errorReplyIsLoggedWithItsBody()
    {
        FakeSePay service;
        BankTransferPoller poller;
        configure(poller, service);
        const QByteArray body = "{\"error\":\"Khóa API không hợp lệ\",\n\"detail\":\"" + QByteArray(300, 'y') + "\"}";
        service.replies = {{401, body}};
        // The cut counts characters of the decoded text, not bytes, and the line break becomes a
        // space.
        QString logged = QString::fromUtf8(body).left(BankTransferPoller::kLoggedErrorChars);
        logged.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[PAYMENT] SePay API error HTTP 401 - ") + logged));
        poller.pollNow();
        QTRY_VERIFY_WITH_TIMEOUT(!poller.checking(), TestWaits::kLongMs);
        QVERIFY(!poller.paid());
    }

    void keyGoesOnlyToTrustedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("https") << "https://my.sepay.vn" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:8080" << true;
        QTest::newRow("remote http") << "http://my.sepay.vn" << false;
        QTest::newRow("ipv6 loopback http") << "http://[::1]:8080" << true;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("garbage") << "not a url" << false;
    }
    void keyGoesOnlyToTrustedAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(BankTransferPoller::isTrustedServiceUrl(QUrl(url)), trusted);
    }

private:
    static QByteArray now(int aheadSecs = 0)
    {
        return QDateTime::currentDateTime().addSecs(aheadSecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    }
    // Fields are inserted as JSON strings without escaping, so arguments must not hold quotes or
    // backslashes. The default date is evaluated at each call.
    static QByteArray txn(const QByteArray &id, const QByteArray &content, const QByteArray &amount,
                          const QByteArray &account, const QByteArray &date = now())
    {
        return "{" + (id.isEmpty() ? QByteArray() : "\"id\":\"" + id + "\",") + "\"transaction_content\":\"" + content
            + "\",\"amount_in\":\"" + amount + "\",\"account_number\":\"" + account + "\",\"transaction_date\":\"" + date
            + "\"}";
    }
    // Account and price agree with judge()'s rule. The 50 ms interval keeps the live waits short.
    void configure(BankTransferPoller &poller, const FakeSePay &service)
    {
        poller.setServiceUrl(service.baseUrl());
        poller.setApiKey(QStringLiteral(" key-123 "));
        poller.setAccountNo(QStringLiteral("0123456789"));
        poller.setAmount(60000);
        poller.setPollIntervalMs(50);
    }

    // Declared before m_db, so the database is destroyed before the sandbox that holds its file.
    TestSandbox m_sandbox;
    DatabaseManager m_db;
    // Pre-incremented for each live transaction, giving ids that no earlier test has consumed in
    // the shared database.
    int m_nextId = 100;
};

QTEST_GUILESS_MAIN(TestBankTransferPoller)
#include "tst_banktransferpoller.moc"
