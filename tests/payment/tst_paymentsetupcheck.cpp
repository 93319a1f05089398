// The payment settings' test against local stand-ins for the QR service and the notification
// service: what the operator reads for each answer, and what is never sent.
#include "payment/paymentsetupcheck.h"
#include "tests/common/testwaits.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Answers by path: "/image/..." as the QR service, "/userapi/..." as the notification service.
// A status of 0 leaves that request hanging.
class FakeServices : public QObject
{
public:
    // One canned reply: status, Content-Type and body.
    struct Answer
    {
        int status = 200;
        QByteArray type;
        QByteArray body;
    };
    // By default the QR path answers 200 with an image/png type, and the transaction path with a
    // list of two transactions.
    Answer qr{200, "image/png", "\x89PNG"};
    Answer key{200, "application/json", R"({"transactions":[{"id":1},{"id":2}]})"};
    // The raw bytes of each request as first read, in arrival order. The tests inspect them for
    // paths and headers.
    QList<QByteArray> requests;

    FakeServices()
    {
        // Port 0 lets the system choose a free port, which url() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one signal can stand for several.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Each read is taken as the whole request head, and its request line decides
                    // which answer is served.
                    const QByteArray head = socket->readAll();
                    requests << head;
                    const Answer a = head.startsWith("GET /image/") ? qr : key;
                    // Nothing is written, so the client waits until its own timeout.
                    if (a.status == 0)
                        return;
                    // Content-Length and Connection: close tell the client where the body ends.
                    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.type
                                  + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Flattens each result line into a mark plus its text, so a row's expectation is one string list.
QStringList texts(const PaymentSetupCheck &check)
{
    QStringList out;
    for (const QVariant &l : check.lines())
        out << (l.toMap().value("ok").toBool() ? "✅ " : "❌ ") + l.toMap().value("text").toString();
    return out;
}

} // namespace

class TestPaymentSetupCheck : public QObject
{
    Q_OBJECT
private slots:
    // Each row fails only local checks. The expected list has one line per problem in a fixed
    // order, ending with the retry prompt.
    void localProblemsSendNothing_data()
    {
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("va");
        QTest::addColumn<QStringList>("expected");
        const QString again = QStringLiteral("❌ Điền đủ các mục trên rồi bấm Test lại");
        QTest::newRow("space in bank id") << "970 422" << "0123" << "K" << false
            << QStringList{"❌ Mã Ngân Hàng sai định dạng — chỉ gồm chữ/số, không dấu cách (VD: 970422 hoặc MB)", again};
        QTest::newRow("all empty, VA on") << "" << "" << "" << true
            << QStringList{"❌ Thiếu Mã Ngân Hàng (Bank ID / BIN) — chưa nhập", "❌ Đã bật Tài Khoản Ảo nhưng chưa nhập Số TK ảo",
                           "❌ Thiếu Số Tài Khoản — chưa nhập", "❌ Thiếu API Key SePay — chưa nhập", again};
        QTest::newRow("account with a dash") << "MB" << "0123-456" << "K" << false
            << QStringList{"❌ Số Tài Khoản sai định dạng — chỉ gồm chữ/số, không dấu cách", again};
    }
    void localProblemsSendNothing()
    {
        QFETCH(QString, bank);
        QFETCH(QString, account);
        QFETCH(QString, key);
        QFETCH(bool, va);
        QFETCH(QStringList, expected);
        FakeServices services;
        PaymentSetupCheck check;
        check.setQrServiceUrl(services.url());
        check.setNotifyServiceUrl(services.url());
        QSignalSpy finished(&check, &PaymentSetupCheck::finished);
        check.run(bank, account, key, va, QString());
        // finished has already fired when run() returns, so local problems end the check without
        // any network round trip.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(texts(check), expected);
        QVERIFY(!check.passed());
        QVERIFY(!check.running());
        // Gives any stray request time to arrive before checking that none did.
        QTest::qWait(50);
        QVERIFY(services.requests.isEmpty());
    }

    // Each row pairs a QR answer with a transaction-list answer and gives the lines the operator
    // should read and whether the check passes.
    void answers_data()
    {
        QTest::addColumn<int>("qrStatus");
        QTest::addColumn<QByteArray>("qrType");
        QTest::addColumn<int>("keyStatus");
        QTest::addColumn<QByteArray>("keyBody");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("passed");
        const QString notReady = QStringLiteral("❌ CHƯA SẴN SÀNG — sửa các mục ❌ ở trên rồi bấm Test lại");
        // The QR line names the virtual account 9999 rather than 1234 because the run enables it.
        // The count 3 comes from the data array in the body.
        QTest::newRow("ready") << 200 << QByteArray("image/png") << 200 << QByteArray(R"({"data":[{},{},{}]})")
            << QStringList{"✅ Mã NH 970422 + Số TK 9999 (TK ảo) — VietQR sinh được mã QR",
                           "✅ API Key SePay hợp lệ — đọc được 3 giao dịch gần nhất",
                           "✅ SẴN SÀNG THANH TOÁN — QR sinh được, SePay đọc được giao dịch. Lưu ý: số TK nhầm con số "
                           "(nhưng đúng định dạng) chỉ phát hiện được bằng 1 giao dịch thật."}
            << true;
        QTest::newRow("refused account, revoked key") << 400 << QByteArray("application/json") << 401 << QByteArray()
            << QStringList{"❌ Mã Ngân Hàng hoặc Số Tài Khoản SAI — VietQR từ chối (HTTP 400). Soát lại 2 ô này.",
                           "❌ API Key SePay SAI hoặc bị thu hồi — vào https://my.sepay.vn lấy key mới", notReady}
            << false;
        // A 200 reply that is not an image still counts as a refusal and reports its status.
        QTest::newRow("QR page not an image, key without rights") << 200 << QByteArray("text/html") << 403 << QByteArray()
            << QStringList{"❌ Mã Ngân Hàng hoặc Số Tài Khoản SAI — VietQR từ chối (HTTP 200). Soát lại 2 ô này.",
                           "❌ API Key không có quyền xem giao dịch — cấp lại quyền ở https://my.sepay.vn", notReady}
            << false;
        QTest::newRow("service error, body not JSON") << 200 << QByteArray("image/png") << 500 << QByteArray("oops")
            << QStringList{"✅ Mã NH 970422 + Số TK 9999 (TK ảo) — VietQR sinh được mã QR",
                           "❌ SePay báo lỗi HTTP 500 — thử lại sau ít phút", notReady}
            << false;
        // When the list request hangs, the timeout line is written and no summary line follows.
        QTest::newRow("key hangs") << 200 << QByteArray("image/png") << 0 << QByteArray()
            << QStringList{"✅ Mã NH 970422 + Số TK 9999 (TK ảo) — VietQR sinh được mã QR",
                           "❌ SePay quá lâu không phản hồi — kiểm tra mạng của máy"}
            << false;
    }
    void answers()
    {
        QFETCH(int, qrStatus);
        QFETCH(QByteArray, qrType);
        QFETCH(int, keyStatus);
        QFETCH(QByteArray, keyBody);
        QFETCH(QStringList, expected);
        QFETCH(bool, passed);
        FakeServices services;
        // The one-byte body passes whenever the type is an image.
        services.qr = {qrStatus, qrType, "x"};
        services.key = {keyStatus, "application/json", keyBody};
        PaymentSetupCheck check;
        check.setQrServiceUrl(services.url());
        check.setNotifyServiceUrl(services.url());
        // Short enough for the hanging row to time out well inside the wait below.
        check.setTimeoutMs(1500);
        QSignalSpy finished(&check, &PaymentSetupCheck::finished);
        // Spaces around the bank id and the key must be trimmed before they reach the requests.
        check.run(" 970422 ", "1234", " sk-live-1 ", true, "9999");
        QVERIFY(check.running());
        check.run("x", "y", "z", false, QString()); // a second press while running does nothing
        QVERIFY(finished.wait(TestWaits::kLongMs));
        // Exactly one finished signal, and the lines checked below come from the first run.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(texts(check), expected);
        QCOMPARE(check.passed(), passed);
        QVERIFY(!check.running());

        // The two requests may arrive in either order, so each is picked out by its path.
        QTRY_COMPARE_WITH_TIMEOUT(services.requests.size(), 2, TestWaits::kLongMs);
        const QByteArray qr = services.requests.at(0).startsWith("GET /image/") ? services.requests.at(0) : services.requests.at(1);
        const QByteArray key = services.requests.at(0).startsWith("GET /image/") ? services.requests.at(1) : services.requests.at(0);
        // The image path joins the bank id, the virtual account number and a qr_only template,
        // with a fixed 2000 amount and the SEVQRTEST reference.
        QVERIFY2(qr.startsWith("GET /image/970422-9999-qr_only.png?amount=2000&addInfo=SEVQRTEST "), qr.constData());
        // The key never goes to the QR service.
        QVERIFY(!qr.toLower().contains("authorization"));
        QVERIFY(key.startsWith("GET /userapi/transactions/list?limit=5 "));
        // The trimmed key, ending right at the header's line break.
        QVERIFY(key.contains("Authorization: Bearer sk-live-1\r\n"));
    }

    // Nothing listening: both lines say there is no connection.
    void noNetwork()
    {
        // Reserves a free port and closes it, so connections to it are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        PaymentSetupCheck check;
        check.setQrServiceUrl(url);
        check.setNotifyServiceUrl(url);
        QSignalSpy finished(&check, &PaymentSetupCheck::finished);
        check.run("MB", "0123", "K", false, QString());
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(texts(check), (QStringList{"❌ Không kết nối được VietQR — kiểm tra mạng của máy",
                                            "❌ Không kết nối được SePay — kiểm tra mạng của máy",
                                            "❌ CHƯA SẴN SÀNG — sửa các mục ❌ ở trên rồi bấm Test lại"}));
    }

    // The key is never sent to a plain-HTTP address off this machine.
    void keyStaysOffPlainHttp()
    {
        FakeServices services;
        PaymentSetupCheck check;
        check.setQrServiceUrl(services.url());
        // Plain HTTP to a reserved .invalid name, so only the QR request may reach the local
        // server.
        check.setNotifyServiceUrl(QStringLiteral("http://sepay.example.invalid"));
        QSignalSpy finished(&check, &PaymentSetupCheck::finished);
        check.run("MB", "0123", "K", false, QString());
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(texts(check).value(1), QStringLiteral("❌ Không kết nối được SePay — kiểm tra mạng của máy"));
        QCOMPARE(services.requests.size(), 1);
        QVERIFY(services.requests.first().startsWith("GET /image/"));
    }
};

QTEST_GUILESS_MAIN(TestPaymentSetupCheck)
#include "tst_paymentsetupcheck.moc"
