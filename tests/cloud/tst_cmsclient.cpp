/*
 * Tests CmsClient against HTTP servers started inside the test on the loopback. OneShotServer
 * answers each connection with one fixed reply. ScriptedServer answers the n-th request with its
 * own delay and body. EndlessServer streams a reply that never ends, from a thread of its own. A
 * test points the ConfigManager singleton at one of these servers through writeConfig, sets the
 * token and outbox settings in the shared database, then drives a CmsClient and checks its
 * signals, the requests each server recorded and pendingReports(). The static helpers that build
 * bodies, screen settings, check URLs and convert timestamps are called directly, with no network
 * involved.
 */
#include "base/configmanager.h"
#include "cloud/cmsclient.h"
#include "db/databasemanager.h"
#include "tests/common/testwaits.h"

#include <atomic>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QRegularExpression>

// One-shot HTTP server on the loopback: records the request, answers with a fixed body.
class OneShotServer : public QObject
{
public:
    // Replies as soon as the blank line that ends the headers has arrived, without waiting for any
    // body. `request` collects every byte received, across all connections, so a test can check
    // that nothing at all reached this server.
    explicit OneShotServer(const QByteArray &status, const QByteArray &body)
    {
        // Port 0 lets the system choose a free port; baseUrl() reads it back from the server.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, status, body] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // Using the socket as the context object disconnects this handler when the socket is
            // destroyed.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, status, body] {
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Connection: close, together with disconnectFromHost after the write, stops the
                // client from reusing the connection. As a result each request the client makes
                // shows up here as a new connection.
                socket->disconnectFromHost();
            });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QByteArray request;

private:
    QTcpServer m_server;
};

// Loopback HTTP server for several requests: the n-th request is answered after delays[n] ms
// with bodies[n] (the last entry repeats).
class ScriptedServer : public QObject
{
public:
    // The lists are captured by value for every connection. The index n is the number of requests
    // recorded so far, clamped to the last entry. With delays {600, 0}, the first request waits
    // 600 ms and every later one is answered at once. Both lists must be non-empty, because an
    // empty list would clamp the index to -1.
    ScriptedServer(QList<int> delays, QList<QByteArray> bodies, QByteArray status = "200 OK")
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [=, this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // Each connection gets its own buffer, so partial requests on different sockets never
            // mix. The buffer is freed when the socket is destroyed.
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                *buffer += socket->readAll();
                const int headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                // If the request has no Content-Length header, the capture is empty and toInt()
                // gives 0, so a request without a body is complete once its headers end. For
                // example, with headerEnd 100 and length 20, the handler waits until 124 bytes
                // have arrived.
                const int length = QRegularExpression("content-length: *(\\d+)", QRegularExpression::CaseInsensitiveOption)
                                       .match(QString::fromLatin1(buffer->left(headerEnd))).captured(1).toInt();
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                // n is read before appending, so it is this request's zero-based index into delays
                // and bodies.
                const int n = requests.size();
                // The whole request is stored, headers and body, so tests can search it for the
                // request line and for JSON fragments such as the token.
                requests << *buffer;
                const QByteArray body = bodies.at(qMin(n, bodies.size() - 1));
                // The socket is the timer's context, so a connection the client has already
                // dropped gets no late write.
                QTimer::singleShot(delays.at(qMin(n, delays.size() - 1)), socket, [=, this] {
                    // extraHeaders go between Content-Type and Content-Length. For example, a
                    // Location header lets a 307 status redirect the client.
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" + extraHeaders
                                  + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QList<QByteArray> requests;
    QByteArray extraHeaders; // each ending in CR LF

private:
    QTcpServer m_server;
};

// Loopback HTTP server whose answer never ends: it sends 1 MiB after 1 MiB (announcing
// `announced` bytes, or no length at all) until the client closes the connection or `limit` bytes
// went out.
// Streams an answer that never ends (or announces `announced` bytes and never ends) from a thread
// of its own, so it keeps sending while the test holds the client's thread up.
class EndlessServer : public QObject
{
public:
    // The order matters. The thread is started first, then this object moves to it, and start()
    // runs there while the constructor blocks until it is done. That way the port is known before
    // baseUrl() is used. m_server has this as its parent, so it moves along.
    explicit EndlessServer(qint64 announced, qint64 limit = 256LL * 1024 * 1024)
        : m_limit(limit)
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this, announced] { start(announced); }, Qt::BlockingQueuedConnection);
    }
    // The sockets and the server belong to the server thread, so they are deleted and closed
    // there. The object is then moved back to the thread that owns m_thread, so the QObject
    // destructor runs on its own thread after the worker stops. The blocking call means the
    // destructor must run on a thread other than m_thread.
    ~EndlessServer() override
    {
        QMetaObject::invokeMethod(this, [this] {
            for (QTcpSocket *socket : findChildren<QTcpSocket *>())
                delete socket;
            m_server.close();
            moveToThread(m_thread.thread());
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Both flags are atomic because the server thread writes them while the test thread reads
    // them.
    std::atomic<qint64> sent = 0;
    std::atomic<bool> closedByClient = false;
    // true once the client has hung up, or once `limit` bytes were handed to the socket. After
    // that the server writes nothing more.
    bool done() const { return closedByClient || sent >= m_limit; }

private:
    void start(qint64 announced)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this, announced] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            // This is set to true only when the client disconnects before the limit was reached. A
            // run that hits the limit leaves it false, and the test then fails its closedByClient
            // check.
            connect(socket, &QTcpSocket::disconnected, this, [this] { closedByClient = sent < m_limit; });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, announced] {
                m_request += socket->readAll();
                // m_request and m_answering are shared by every connection, so only the first
                // complete request this server sees gets the streamed answer.
                if (m_answering || !m_request.contains("\r\n\r\n"))
                    return;
                m_answering = true;
                // When announced is greater than 0, the header promises that many bytes; when it
                // is 0, no length is sent and the body could only end with the connection. The
                // body opens a JSON array and never closes it, so no amount of it forms a complete
                // document.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              + (announced > 0 ? "Content-Length: " + QByteArray::number(announced) + "\r\n" : QByteArray())
                              + "Connection: close\r\n\r\n{\"vouchers\":[\"");
                // The first chunk is queued here. Further chunks follow only when the bytesWritten
                // handler sees the queue draining.
                more(socket);
            });
            // New data is queued only when less than 1 MiB is still waiting, so at most about 2
            // MiB sit in the socket at a time. This keeps `sent` close to what really left, and
            // writing goes on at the pace the client reads.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                if (socket->bytesToWrite() < 1024 * 1024)
                    more(socket);
            });
        });
    }
    void more(QTcpSocket *socket)
    {
        // Nothing is written before the answer started, after the limit was reached, or once the
        // client's side is no longer connected.
        if (!m_answering || sent >= m_limit || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // A function-local static, built once and shared by every write.
        static const QByteArray chunk(1024 * 1024, 'x');
        socket->write(chunk);
        // `sent` counts bytes handed to the socket, not bytes the client has read. With the
        // default limit of 256 MiB the stream stops even if the client never does.
        sent += chunk.size();
    }
    QThread m_thread;
    QTcpServer m_server{this};
    QByteArray m_request;
    bool m_answering = false;
    qint64 m_limit = 0;
    quint16 m_port = 0;
};

class TestCmsClient : public QObject
{
    Q_OBJECT
private slots:
    // A single database file in the temporary directory serves every test. Settings such as the
    // token, the outbox and the voucher version carry over from one test to the next, which is why
    // most tests set them first.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_db.initialize(m_dir.filePath(QStringLiteral("cms.db"))));
    }

    // In these rows, cut mode -1 leaves the cut_mode member out of the body. Mode 1 gives true,
    // and any other mode (0 or 2) gives false.
    void revenueCutMode_data()
    {
        QTest::addColumn<int>("cutMode");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("value");
        QTest::newRow("no prints") << -1 << false << false;
        QTest::newRow("cut") << 1 << true << true;
        QTest::newRow("other mode") << 2 << true << false;
        QTest::newRow("uncut") << 0 << true << false;
    }
    void revenueCutMode()
    {
        QFETCH(int, cutMode);
        QFETCH(bool, present);
        QFETCH(bool, value);
        // An unparsable recorded time is passed through unchanged rather than refused, as the last
        // check shows.
        const QJsonObject body = CmsClient::revenueBody("tok", 5, "Cưới", "s1", "bad time", 2, 100, 50, 50, "cash", cutMode);
        QCOMPARE(body.contains("cut_mode"), present);
        if (present)
            QCOMPARE(body.value("cut_mode").toBool(), value);
        QCOMPARE(body.value("machine_token").toString(), QStringLiteral("tok"));
        QCOMPARE(body.value("recorded_at").toString(), QStringLiteral("bad time"));
    }

    void optionalMembers()
    {
        // An event id of -1 leaves event_id out of the body, while 7 is sent as is.
        QVERIFY(!CmsClient::voucherUsageBody("t", -1, "s", "CODE", "fixed", 10, "").contains("event_id"));
        QCOMPARE(CmsClient::voucherUsageBody("t", 7, "s", "CODE", "fixed", 10, "").value("event_id").toInt(), 7);
        // A deleted event carries the deleted member and, with counts of -1, no print counts. A
        // live event carries no deleted member, and a count of 0 is still sent; only -1 is left
        // out.
        const QJsonObject deleted = CmsClient::eventBody("t", 3, "A", "B", "2026-01-01", true, -1, -1, -1);
        QVERIFY(deleted.value("deleted").toBool());
        QVERIFY(!deleted.contains("print_count") && !deleted.contains("print_count_cut") && !deleted.contains("print_count_nocut"));
        const QJsonObject counted = CmsClient::eventBody("t", 3, "A", "B", "2026-01-01", false, 0, 4, 5);
        QVERIFY(!counted.contains("deleted"));
        QCOMPARE(counted.value("print_count").toInt(), 0);
    }

    void utcTimestamps()
    {
        // TZ stays set for the rest of the run. In this zone (UTC+7), a time without an offset is
        // read as local, so 19:30 becomes 12:30Z. An explicit +01:00 offset wins over the zone, so
        // 19:30 becomes 18:30Z. Text that is not a time comes back unchanged.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        QCOMPARE(CmsClient::toUtcIsoTimestamp("2026-03-01T19:30:00"), QStringLiteral("2026-03-01T12:30:00Z"));
        QCOMPARE(CmsClient::toUtcIsoTimestamp("2026-03-01T19:30:00+01:00"), QStringLiteral("2026-03-01T18:30:00Z"));
        QCOMPARE(CmsClient::toUtcIsoTimestamp("hôm qua"), QStringLiteral("hôm qua"));
    }

    void voucherSync()
    {
        // onVouchersFetched is called directly, with no network involved, so this checks only how
        // a fetched list is merged into the database.
        CmsClient client(ConfigManager::instance(), &m_db);
        const QJsonObject list{{"version", "v2"},
                               {"vouchers", QJsonArray{QJsonObject{{"code", "abc1"}, {"type", "fixed"}, {"value", 10000},
                                                                    {"remote_id", "r1"}},
                                                       QJsonObject{{"code", "abc2"}, {"type", "fixed"}, {"value", 20000},
                                                                    {"remote_id", "r2"}}}}};
        client.onVouchersFetched(list);
        // Both entries carry a remote_id, which is what cloudVoucherCount() counts.
        QCOMPARE(cloudVoucherCount(), 2);
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v2"));

        // A reply without a list (an error body) must not wipe them.
        client.onVouchersFetched(QJsonObject{{"error", "unauthorised"}});
        QCOMPARE(cloudVoucherCount(), 2);
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v2"));

        // A list without r2 removes it; an explicit empty list removes all.
        client.onVouchersFetched(QJsonObject{{"version", "v3"},
                                             {"vouchers", QJsonArray{list.value("vouchers").toArray().at(0)}}});
        // The list must still contain r1 here, or the count would differ.
        QCOMPARE(cloudVoucherCount(), 1);
        // A "vouchers" member that is present but empty differs from one that is missing, as in
        // the error body above: the empty list clears every cloud voucher and still records v4.
        client.onVouchersFetched(QJsonObject{{"version", "v4"}, {"vouchers", QJsonArray()}});
        QCOMPARE(cloudVoucherCount(), 0);
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v4"));
    }

    void settingsFetchSendsTokenOnlyWhenStored()
    {
        OneShotServer server("200 OK", R"({"greeting":"xin chào"})");
        // The configuration is written before the client is built. The second half changes it
        // afterwards and the request still reaches the new server, so the client reads the base
        // URL for each request.
        writeConfig(server.baseUrl());
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QSignalSpy fetched(&client, &CmsClient::eventSettingsFetched);
        m_db.setSetting(CmsClient::kAccessTokenKey, QString());
        client.fetchEventSettings(9);
        QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, TestWaits::kLongMs);
        QCOMPARE(fetched.at(0).at(0).toInt(), 9);
        // The space after event_id=9 ends the request target, so no further query parameter was
        // added.
        QVERIFY(server.request.startsWith("GET /api/license/event-settings?hwid=HW1&event_id=9 "));
        QVERIFY(!server.request.toLower().contains("authorization"));

        // Here a token is stored, yet the layouts request must still carry no Authorization
        // header.
        OneShotServer second("200 OK", R"({"layouts":[]})");
        writeConfig(second.baseUrl());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("secret-token"));
        QSignalSpy layouts(&client, &CmsClient::eventLayoutsFetched);
        client.fetchEventLayouts(4);
        QTRY_COMPARE_WITH_TIMEOUT(layouts.count(), 1, TestWaits::kLongMs);
        QVERIFY(layouts.at(0).at(1).toJsonArray().isEmpty());
        QCOMPARE(layouts.at(0).at(2).toBool(), false);
        QVERIFY2(!second.request.toLower().contains("authorization"), "the frames call never sends the token");
    }

    // The settings screen's token entry: the stored token is never handed back, only its last
    // four characters; an empty entry keeps it; a saved token is announced once per write.
    void accessTokenEntry()
    {
        // The token is trimmed before it is stored. The hint is four bullets followed by the last
        // four characters. A blank entry returns true but changes nothing and emits nothing. A
        // client with no database refuses to save and gives an empty hint.
        CmsClient client(ConfigManager::instance(), &m_db);
        QSignalSpy saved(&client, &CmsClient::accessTokenSaved);
        m_db.setSetting(CmsClient::kAccessTokenKey, QString());
        QCOMPARE(client.accessTokenHint(), QString());
        QVERIFY(!client.hasAccessToken());

        QVERIFY(client.saveAccessToken(QStringLiteral("  tok-ABCD-wxyz  ")));
        QCOMPARE(m_db.getSetting(CmsClient::kAccessTokenKey), QStringLiteral("tok-ABCD-wxyz"));
        QCOMPARE(client.accessTokenHint(), QStringLiteral("••••wxyz"));
        QCOMPARE(saved.count(), 1);

        QVERIFY(client.saveAccessToken(QStringLiteral("   ")));
        QCOMPARE(m_db.getSetting(CmsClient::kAccessTokenKey), QStringLiteral("tok-ABCD-wxyz"));
        QCOMPARE(saved.count(), 1);

        CmsClient detached(ConfigManager::instance(), nullptr);
        QVERIFY(!detached.saveAccessToken(QStringLiteral("tok")));
        QCOMPARE(detached.accessTokenHint(), QString());
    }

    // The receiving account and the service key come in only from the dashboard proper: over
    // HTTPS (or this machine) and in answer to a request that carried the token.
    void paymentSettingsNeedATrustedAnswer_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("with the token") << true << QStringList{"payment_account_no", "payment_sepay_key", "voucher_enabled"};
        QTest::newRow("without the token") << false << QStringList{"voucher_enabled"};
    }
    // Each row goes through a loopback server, which counts as an allowed address. Whether the two
    // payment keys survive depends only on whether a token was stored when the request went out.
    void paymentSettingsNeedATrustedAnswer()
    {
        QFETCH(bool, token);
        QFETCH(QStringList, keys);
        OneShotServer server("200 OK", R"({"settings":[{"key":"payment_account_no","value":"0123456789"},)"
                                       R"({"key":"payment_sepay_key","value":"SK-LIVE-abcdef9876"},)"
                                       R"({"key":"voucher_enabled","value":"true"}]})");
        writeConfig(server.baseUrl());
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        m_db.setSetting(CmsClient::kAccessTokenKey, token ? QStringLiteral("secret-token") : QString());
        QSignalSpy fetched(&client, &CmsClient::eventSettingsFetched);
        QStringList logged;
        // QtMessageHandler is a plain function pointer, so the handler cannot capture anything. It
        // reaches this test's list through a static pointer instead.
        static QStringList *sink = nullptr;
        sink = &logged;
        // Every message, warnings included, goes to `logged` until the previous handler is put
        // back after the fetch.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });
        client.fetchEventSettings(3);
        QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, TestWaits::kLongMs);
        qInstallMessageHandler(previous);
        QStringList got;
        for (const QJsonValue &v : fetched.at(0).at(1).toJsonObject().value("settings").toArray())
            got << v.toObject().value("key").toString();
        QCOMPARE(got, keys);
        const QString log = logged.join('\n');
        // The log has to name the dropped key, but must never contain either value.
        QVERIFY2(log.contains("payment_sepay_key"), qPrintable(log));
        QVERIFY(!log.contains("abcdef9876"));
        QVERIFY(!log.contains("0123456789"));
    }

    void paymentSettingsOverPlainHttpAreDropped()
    {
        const QJsonObject payload{{"settings", QJsonArray{QJsonObject{{"key", "payment_bank_id"}, {"value", "970422"}},
                                                          QJsonObject{{"key", "staff_locked_tabs"}, {"value", "[6]"}}}},
                                  {"staff", QJsonArray()}};
        // Passing false drops the payment_bank_id row but keeps the other row and the unrelated
        // "staff" member. Passing true returns the payload unchanged.
        const QJsonObject screened = CmsClient::screenPaymentSettings(payload, false);
        QCOMPARE(screened.value("settings").toArray().size(), 1);
        QCOMPARE(screened.value("settings").toArray().at(0).toObject().value("key").toString(), QStringLiteral("staff_locked_tabs"));
        QVERIFY(screened.contains("staff"));
        QCOMPARE(CmsClient::screenPaymentSettings(payload, true), payload);
    }

    void httpErrorEmitsNothing()
    {
        // The body is a valid layout list, so the fact that no signal fires shows that only the
        // status decides.
        OneShotServer server("401 Unauthorized", R"({"layouts":[]})");
        writeConfig(server.baseUrl());
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QSignalSpy layouts(&client, &CmsClient::eventLayoutsFetched);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fetchEventLayouts failed:"));
        client.fetchEventLayouts(4);
        // The test first waits until the server has the request. Only then does the 200 ms quiet
        // period test what happens after the 401 answer.
        QTRY_VERIFY_WITH_TIMEOUT(!server.request.isEmpty(), TestWaits::kLongMs);
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(layouts.count(), 0);
    }

    void onlySafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cms.example.com/api" << true;
        QTest::newRow("plain http") << "http://cms.example.com/api" << false;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/api" << true;
        QTest::newRow("localhost") << "http://localhost:8080/api" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8080/api" << true;
        QTest::newRow("lan http") << "http://192.168.1.5/api" << false;
        QTest::newRow("look-alike host") << "http://127.0.0.1.evil.com/api" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/api" << false;
        QTest::newRow("no host") << "/api/cms/revenue" << false;
    }
    void onlySafeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(CmsClient::isAllowedUrl(QUrl(url)), allowed);
    }

    // A plain-HTTP dashboard elsewhere gets nothing, not even a connection.
    void plainHttpRemoteGetsNothing()
    {
        OneShotServer server("200 OK", R"({"layouts":[]})");
        // 0.0.0.0 reaches this machine's loopback listener, but it is no loopback address.
        writeConfig(server.baseUrl().replace("127.0.0.1", "0.0.0.0"));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("secret-token"));
        QSignalSpy settings(&client, &CmsClient::eventSettingsFetched);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused \\(HTTPS only\\)"));
        // Both warnings are expected. server.request staying empty shows that the refusal happens
        // before any connection is made.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fetchEventSettings failed:"));
        client.fetchEventSettings(3);
        QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(settings.count(), 0);
        QVERIFY(server.request.isEmpty());
    }

    // This file has only a license_server section, and its base URL ends in two slashes (two
    // literals joined). The expected base URL has neither slash. A local ConfigManager is used, so
    // the singleton is left untouched.
    void eitherSectionName()
    {
        const QString path = m_dir.filePath("key-license.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"aws_s3_settings", QJsonObject{{"bucket_name", "b"}, {"region", "r"},
                                                                          {"access_key_id", "a"}, {"secret_access_key", "s"}}},
                                          {"license_server", QJsonObject{{"base_url", "https://license.example.com" "//"}}}})
                    .toJson());
        f.close();
        ConfigManager config;
        QVERIFY(config.loadConfig(path));
        QCOMPARE(config.cloudBaseUrl(), QStringLiteral("https://license.example.com"));
    }

    // A report made while the dashboard is down stays queued (without the token) and arrives,
    // with the token of the moment, once it is back; a report refused for good leaves the queue.
    void reportsWaitForTheDashboard()
    {
        quint16 deadPort = 0;
        {
            // The probe closes when this block ends, so connections to its port are most likely
            // refused. That stands in for a dashboard that is down.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            deadPort = probe.serverPort();
        }
        writeConfig(QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
        m_db.setSetting(CmsClient::kOutboxKey, QString());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("token-old"));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        // The warning is registered before the call because it is only logged once the reply has
        // failed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("syncRevenue failed:.*kept"));
        client.syncRevenue(5, "YEP", "s1", "2026-05-01T10:00:00", 2, 60000, 100000, 0, "cash", 1);
        // The test treats the absence of any QNetworkReply child as the sign that the request has
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(!client.findChild<QNetworkReply *>(), TestWaits::kLongMs);
        QCOMPARE(client.pendingReports(), 1);
        // The queued report is stored without the token, so the token current at sending time can
        // be put in later.
        QVERIFY(!m_db.getSetting(CmsClient::kOutboxKey).contains("token-old"));

        ScriptedServer server({0}, {"{}"});
        writeConfig(server.baseUrl());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("token-new"));
        // Sending this new report first flushes the queued one. That is why the revenue report is
        // request 0 and carries token-new, and the voucher report is request 1. The value 60000 is
        // the amount_required given to syncRevenue above.
        client.syncVoucherUsage(5, "s1", "ABC", "discount", 10000, "2026-05-01T10:01:00");
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingReports(), 0, TestWaits::kLongMs);
        QCOMPARE(server.requests.size(), 2);
        QVERIFY(server.requests.at(0).startsWith("POST /api/cms/revenue "));
        QVERIFY(server.requests.at(0).contains(R"("machine_token":"token-new")"));
        QVERIFY(server.requests.at(0).contains(R"("amount_required":60000)"));
        QVERIFY(server.requests.at(1).startsWith("POST /api/cms/vouchers "));

        ScriptedServer refusing({0}, {"{}"}, "422 Unprocessable Entity");
        writeConfig(refusing.baseUrl());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("syncEvent failed:.*refused"));
        // A 422 answer drops the report after a single attempt, leaving the outbox empty.
        client.syncEvent(5, "YEP", "", "", false, 1, 1, 0);
        QTRY_COMPARE_WITH_TIMEOUT(refusing.requests.size(), 1, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingReports(), 0, TestWaits::kLongMs);
    }

    // A report refused for the token (401, 403) waits in the outbox until the token is fixed and
    // then goes at once; one the dashboard turns away for good (422) leaves it.
    void refusedTokenKeepsTheReport_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("401") << QByteArray("401 Unauthorized") << true;
        QTest::newRow("403") << QByteArray("403 Forbidden") << true;
        QTest::newRow("422") << QByteArray("422 Unprocessable Entity") << false;
    }
    void refusedTokenKeepsTheReport()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, kept);
        // ScriptedServer repeats its last entry, so every request to this server gets the same
        // status.
        ScriptedServer refusing({0}, {"{}"}, status);
        writeConfig(refusing.baseUrl());
        m_db.setSetting(CmsClient::kOutboxKey, QString());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("token-revoked"));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kept ? "syncRevenue failed:.*kept" : "syncRevenue failed:.*refused"));
        client.syncRevenue(9, "Tiệc", "s9", "2026-05-02T18:00:00", 1, 50000, 50000, 0, "cash", 0);
        QTRY_COMPARE_WITH_TIMEOUT(refusing.requests.size(), 1, TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!client.findChild<QNetworkReply *>(), TestWaits::kLongMs);
        QCOMPARE(client.pendingReports(), kept ? 1 : 0);
        if (!kept)
            return;

        ScriptedServer accepting({0}, {"{}"});
        writeConfig(accepting.baseUrl());
        // Saving a token by itself sends the kept report, with no retry call. The report arrives
        // carrying the new token and its original session id.
        QVERIFY(client.saveAccessToken(QStringLiteral("token-fixed")));
        QTRY_COMPARE_WITH_TIMEOUT(accepting.requests.size(), 1, TestWaits::kLongMs);
        QVERIFY(accepting.requests.at(0).startsWith("POST /api/cms/revenue "));
        QVERIFY(accepting.requests.at(0).contains(R"("machine_token":"token-fixed")"));
        QVERIFY(accepting.requests.at(0).contains(R"("session_id":"s9")"));
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingReports(), 0, TestWaits::kLongMs);
    }

    // An answer that never ends, or announces 600 MB, is cut off at the cap: the connection is
    // closed after a few megabytes, a fetch hands on nothing, and a report the dashboard took
    // (status 200) leaves the outbox.
    void endlessAnswersAreCutOff_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("report");
        QTest::newRow("fetch, endless") << qint64(0) << false;
        QTest::newRow("fetch, 600 MB announced") << qint64(600) * 1024 * 1024 << false;
        QTest::newRow("report, endless") << qint64(0) << true;
    }
    void endlessAnswersAreCutOff()
    {
        QFETCH(qint64, announced);
        QFETCH(bool, report);
        // The server lives on its own thread, so it keeps writing during the msleep below, while
        // this thread's event loop is blocked.
        EndlessServer server(announced);
        writeConfig(server.baseUrl());
        m_db.setSetting(CmsClient::kOutboxKey, QString());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("token-ok"));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QSignalSpy vouchers(&client, &CmsClient::vouchersFetched);
        if (report) {
            client.syncEvent(3, "YEP", "", "", false, 1, 1, 0);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fetchVouchers failed: reply larger than"));
            client.fetchVouchers();
        }
        // The booth's thread is busy for a while as the answer streams in, as on a loaded machine:
        // the network thread may not read on meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(server.sent > 0, TestWaits::kLongMs);
        QThread::msleep(1500);
        QTRY_VERIFY_WITH_TIMEOUT(server.done(), TestWaits::kLongMs);
        // Only the integer number of MiB is printed, as information for a developer reading the
        // run.
        qInfo("the server sent %lld MiB before the client closed", qint64(server.sent) / (1024 * 1024));
        QVERIFY2(server.closedByClient, qPrintable(QString::number(server.sent)));
        // Cut off once past the cap; what the sockets held by then comes on top.
        QVERIFY2(server.sent < 64LL * 1024 * 1024, qPrintable(QString::number(server.sent)));
        QTRY_VERIFY_WITH_TIMEOUT(!client.findChild<QNetworkReply *>(), TestWaits::kLongMs);
        QCOMPARE(vouchers.count(), 0);
        // In the fetch rows the outbox was empty from the start. In the report row this shows the
        // report taken with status 200 left the outbox even though its answer was cut off.
        QCOMPARE(client.pendingReports(), 0);
    }

    // Request addresses are the configured base plus a path of ours; nothing in a path can name
    // another host.
    void requestUrlsStayOnTheBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        // Valid cases join the base, including any base path or port, with a path that starts with
        // a single slash. Every rejected case gives an empty URL: an @ or // that could name a
        // host, a relative or dot path, a query, a backslash, percent-encoding, an empty path or
        // base, or a base with user info.
        QTest::newRow("plain") << "https://dash.example" << "/api/cms/revenue" << "https://dash.example/api/cms/revenue";
        QTest::newRow("base with a path") << "https://dash.example/v2" << "/api/cms/events" << "https://dash.example/v2/api/cms/events";
        QTest::newRow("base with a port") << "http://127.0.0.1:8080" << "/api/license/layouts" << "http://127.0.0.1:8080/api/license/layouts";
        QTest::newRow("@host") << "http://127.0.0.1:8080" << "@127.0.0.1:18082/steal" << "";
        QTest::newRow("//host") << "https://dash.example" << "//evil.example/steal" << "";
        QTest::newRow("no leading slash") << "https://dash.example" << "api/cms/revenue" << "";
        QTest::newRow("dot segments") << "https://dash.example/v2" << "/api/../../steal" << "";
        QTest::newRow("query") << "https://dash.example" << "/api/cms/revenue?to=evil" << "";
        QTest::newRow("backslash") << "https://dash.example" << "/api\\evil.example" << "";
        QTest::newRow("encoded") << "https://dash.example" << "/api/%2e%2e/steal" << "";
        QTest::newRow("empty") << "https://dash.example" << "" << "";
        QTest::newRow("no base") << "" << "/api/cms/revenue" << "";
        QTest::newRow("base with user info") << "https://me@dash.example" << "/api/cms/revenue" << "";
    }
    void requestUrlsStayOnTheBase()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        // A rejected combination yields a QUrl whose toString() is empty, which matches the empty
        // expected string.
        QCOMPARE(CmsClient::requestUrl(base, path).toString(), url);
    }

    // An outbox written from outside (its report carrying its own path) sends the token nowhere,
    // and its forged report reaches nobody; the booth's own reports still go out.
    void forgedOutboxGoesNowhere()
    {
        ScriptedServer dashboard({0}, {"{}"});
        ScriptedServer thief({0}, {"{}"});
        writeConfig(dashboard.baseUrl());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("machine-secret"));
        const QString stealPath = QStringLiteral("@127.0.0.1:%1/steal").arg(thief.baseUrl().section(':', -1));
        const QJsonArray forged{
            QJsonObject{{"path", stealPath}, {"operation", "syncRevenue"}, {"body", QJsonObject{{"amount_required", 99999999}}}},
            QJsonObject{{"path", "//127.0.0.1/x"}, {"operation", "syncRevenue"}, {"body", QJsonObject{}}},
            QJsonObject{{"path", "/api/cms/revenue/../../x"}, {"operation", "syncRevenue"}, {"body", QJsonObject{}}},
            QJsonObject{{"path", "/api/cms/revenue"}, {"operation", "syncRevenue"}, {"body", QJsonObject{{"amount_required", 60000}}}}};
        m_db.setSetting(CmsClient::kOutboxKey, QString::fromUtf8(QJsonDocument(forged).toJson(QJsonDocument::Compact)));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        // One warning is expected for each of the three entries whose path is not the plain
        // revenue path.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown path dropped"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown path dropped"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown path dropped"));
        // This sends the outbox written into the database before the client existed.
        client.retryPendingReports();
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingReports(), 0, TestWaits::kLongMs);
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(thief.requests.size(), 0);
        // Only the fourth entry goes out, to the configured dashboard, with its own amount of
        // 60000.
        QCOMPARE(dashboard.requests.size(), 1);
        QVERIFY(dashboard.requests.at(0).startsWith("POST /api/cms/revenue "));
        QVERIFY(dashboard.requests.at(0).contains(R"("amount_required":60000)"));
    }

    // A dashboard that redirects elsewhere does not take the token (body or header) with it.
    void redirectsStayOnTheOrigin()
    {
        ScriptedServer thief({0}, {"{}"});
        ScriptedServer dashboard({0}, {"{}"}, "307 Temporary Redirect");
        // The Location header points at the second server. extraHeaders must end in CR LF.
        dashboard.extraHeaders = "Location: " + thief.baseUrl().toUtf8() + "/collect\r\n";
        writeConfig(dashboard.baseUrl());
        m_db.setSetting(CmsClient::kOutboxKey, QString());
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("machine-secret"));
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("syncRevenue failed:"));
        client.syncRevenue(5, "YEP", "s1", "2026-05-01T10:00:00", 2, 60000, 100000, 0, "cash", 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fetchVouchers failed:"));
        client.fetchVouchers();
        // Both requests, the report and the voucher fetch, reach the dashboard. The later check
        // shows that neither follows the 307 to the other server.
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.requests.size(), 2, TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!client.findChild<QNetworkReply *>(), TestWaits::kLongMs);
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(thief.requests.size(), 0);
        // The report that met the redirect may still be queued, so the outbox is cleared before
        // later tests run.
        m_db.setSetting(CmsClient::kOutboxKey, QString());
    }

    // The answer to an older request arrives last: it does not replace the newer list.
    void olderVoucherListIgnored()
    {
        m_db.setSetting(CmsClient::kAccessTokenKey, QStringLiteral("tok"));
        // The first request is answered after 600 ms with v1, every later one at once with v2.
        ScriptedServer server({600, 0},
                              {R"({"version":"v1","vouchers":[{"code":"OLD1","type":"fixed","value":1,"remote_id":"o1"}]})",
                               R"({"version":"v2","vouchers":[{"code":"NEW1","type":"fixed","value":1,"remote_id":"n1"}]})"});
        writeConfig(server.baseUrl());
        CmsClient client(ConfigManager::instance(), &m_db);
        client.setHwid("HW1");
        QSignalSpy fetched(&client, &CmsClient::vouchersFetched);
        client.fetchVouchers();
        // The second fetch starts only after the server has recorded the first, so the older
        // request is certain to be the one answered late.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, TestWaits::kLongMs);
        client.fetchVouchers();
        QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, TestWaits::kLongMs);
        // 900 ms is more than the 600 ms delay, so the late v1 answer has time to arrive and has
        // to be ignored.
        QTest::qWait(900); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(fetched.count(), 1);
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v2"));
        QCOMPARE(cloudCodes(), QStringList{"NEW1"});
    }

    // A list the database did not take keeps the old version, so it is fetched again.
    void versionOnlyAfterTheDatabaseTookTheList()
    {
        CmsClient client(ConfigManager::instance(), &m_db);
        client.onVouchersFetched(QJsonObject{{"version", "v7"}, {"vouchers", QJsonArray{QJsonObject{{"code", "ok7"}, {"type", "fixed"}, {"value", 1}, {"remote_id", "k7"}}}}});
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v7"));
        QSqlQuery q(m_db.database());
        // A TEMP trigger exists only on this connection. The list sends "bad8", so for the trigger
        // on 'BAD8' to fire, as this test expects, the code must reach the table in upper case.
        QVERIFY(q.exec("CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON vouchers WHEN NEW.code = 'BAD8' "
                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("upsertCloudVouchers"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("giữ phiên bản cũ"));
        client.onVouchersFetched(QJsonObject{{"version", "v8"},
                                             {"vouchers", QJsonArray{QJsonObject{{"code", "ok7"}, {"type", "fixed"}, {"value", 1}, {"remote_id", "k7"}},
                                                                     QJsonObject{{"code", "bad8"}, {"type", "fixed"}, {"value", 1}, {"remote_id", "k8"}}}}});
        QCOMPARE(m_db.getSetting("cloud_vouchers_version"), QStringLiteral("v7"));
        // The trigger is dropped so later inserts into vouchers succeed.
        QVERIFY(q.exec("DROP TRIGGER refuse_bad"));
    }

private:
    QStringList cloudCodes()
    {
        QSqlQuery q(m_db.database());
        // Only rows with origin 'cloud' are listed, sorted, so vouchers made any other way do not
        // count.
        q.exec("SELECT code FROM vouchers WHERE origin = 'cloud' ORDER BY code");
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    int cloudVoucherCount()
    {
        QSqlQuery q(m_db.database());
        q.exec("SELECT COUNT(*) FROM vouchers WHERE remote_id IS NOT NULL AND remote_id <> ''");
        // Returns -1 if the query yields no row, so a failed query cannot pass for a count of 0.
        return q.next() ? q.value(0).toInt() : -1;
    }
    void writeConfig(const QString &baseUrl)
    {
        const QString path = m_dir.filePath("key.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The cms and license sections get the same URL, so whichever one the client reads points
        // at the test's server.
        f.write(QStringLiteral(R"({"aws_s3_settings":{"bucket_name":"b","region":"r","access_key_id":"a","secret_access_key":"s"},)"
                               R"("cms_server":{"base_url":"%1"},"license_server":{"base_url":"%1"}})")
                    .arg(baseUrl)
                    .toUtf8());
        f.close();
        ConfigManager::instance()->loadConfig(path);
        // The check that the loaded URL matches exactly means the URLs passed in here must carry
        // no trailing slash.
        QCOMPARE(ConfigManager::instance()->cloudBaseUrl(), baseUrl);
    }

    // m_dir is declared before m_db, so it is built first and destroyed last, after the database
    // that lives inside it.
    QTemporaryDir m_dir;
    DatabaseManager m_db;
};

// The test runs with a QCoreApplication and no GUI. The moc include is needed because
// TestCmsClient is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCmsClient)
#include "tst_cmsclient.moc"
