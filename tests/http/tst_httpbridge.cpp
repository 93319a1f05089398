/*
 * Tests HttpBridge over real loopback TCP sockets: each test sends raw request bytes and checks
 * the exact reply bytes, status line, headers, JSON body and whether the server closed the
 * connection. initTestCase builds one database, event, session, camera and live-view stack inside
 * a sandbox. It starts two bridges on ports the system picks: m_bridge, wired to every manager,
 * and m_bare, wired to none. Most test functions share m_bridge and the database, so stored
 * settings, events and photos carry from one function to the next in declaration order. Tests of
 * limits, time-outs and disconnects build their own local HttpBridge with tuned limits, and wait
 * through QTRY_* macros, which process events while they poll.
 */
#include "httpclient.h"

#include "app/http/httpbridge.h"
#include "base/apppaths.h"
#include "app/providers/liveviewimageprovider.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "session/sessionmanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include <sys/socket.h>

// QtTest runs each private slot as a test function in declaration order, with initTestCase before
// all of them and cleanupTestCase after; a slot named with a _data suffix supplies the rows its
// partner runs once per row. The private helpers send requests, and the fields hold the shared
// stack that the functions reuse.
class TestHttpBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void listenFailureAndStop();
    void replyHeadLayout();
    void optionsPreflight();
    void statusCodes_data();
    void statusCodes();
    void missingManagersAnswer503_data();
    void missingManagersAnswer503();
    void requestArrivingInPieces();
    void accessChecks_data();
    void accessChecks();
    void sizeLimits();
    void unsupportedFramingIsRefused_data();
    void unsupportedFramingIsRefused();
    void settingValueSizeCap();
    void idleAndHalfSentRequestsTimeOut();
    void connectionLimit();
    void slowClientsDoNotLockOutOthers();
    void slowHeadTimesOutBeforeASlowBody();
    void requestReadBeforeATimeOutOfAHeldUpThread();
    void eventStream();
    void streamClientLimit_data();
    void streamClientLimit();
    void streamClientThatStopsReadingIsDropped();
    void abruptDisconnects_data();
    void abruptDisconnects();
    void cameraRoutes();
    void liveFrameAsJpeg();
    void eventRoutes();
    void multiByteNamesAreStoredInFoldersThatFit();
    void sessionRoutes();
    void inputThatCannotBeKeptIsRefused_data();
    void inputThatCannotBeKeptIsRefused();
    void lockedDatabaseKeepsAnswering();
    void longPhotoListsLeaveOthersAnswered();
    void settingsRoutes();
    void settingsAllowList_data();
    void settingsAllowList();
    void settingValuesAreChecked_data();
    void settingValuesAreChecked();
    void settingBodiesAreChecked_data();
    void settingBodiesAreChecked();

private:
    // QJsonDocument::fromJson yields a null document on a parse error, and object() on a null or
    // array document yields an empty object, so value() lookups on a broken reply give undefined
    // values and fail the comparison rather than crashing.
    static QJsonObject json(const RawReply &reply)
    {
        return QJsonDocument::fromJson(reply.body()).object();
    }
    // Always targets m_bridge, the fully wired bridge; tests that need m_bare or a local bridge
    // call exchange with that bridge's port directly. An omitted body sends a request without one.
    RawReply call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
    {
        return exchange(m_bridge->serverPort(), requestBytes(method, path, body));
    }

    // Holds the test's files: the database, capture storage and the TMPDIR folder all sit under
    // it.
    TestSandbox m_dir;
    std::unique_ptr<DatabaseManager> m_db;
    std::unique_ptr<EventManager> m_events;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<CameraController> m_camera;
    std::unique_ptr<LiveViewImageProvider> m_live;
    // Answers with every manager present; the shared bridge most test functions talk to.
    std::unique_ptr<HttpBridge> m_bridge;
    // Started with no managers set, so routes that need one answer 503, and /api/status reports a
    // fixed disconnected camera, which lets replyHeadLayout compare exact bytes.
    std::unique_ptr<HttpBridge> m_bare;
};

void TestHttpBridge::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // TMPDIR is pointed into the sandbox and the folder is created, so temporary files made during
    // the tests land there; the variable is set before any manager is built.
    m_dir.setEnv("TMPDIR", m_dir.filePath("tmp"));
    QDir().mkpath(m_dir.filePath("tmp"));

    m_db = std::make_unique<DatabaseManager>();
    // The database must be initialized before the managers below, which receive its raw pointer.
    QVERIFY(m_db->initialize(m_dir.filePath("booth.db")));
    m_events = std::make_unique<EventManager>(m_db.get());
    m_sessions = std::make_unique<SessionManager>(m_db.get());
    m_camera = std::make_unique<CameraController>();
    m_live = std::make_unique<LiveViewImageProvider>();
    // The camera publishes live frames through m_live, which liveFrameAsJpeg fills directly to
    // stand in for a running live view.
    m_camera->setLiveViewImageProvider(m_live.get());
    // Placeholder captures in eventStream are written under this folder.
    m_camera->setSessionStoragePath(m_dir.filePath("shots"));

    m_bridge = std::make_unique<HttpBridge>();
    m_bridge->cameraController = m_camera.get();
    m_bridge->eventManager = m_events.get();
    m_bridge->sessionManager = m_sessions.get();
    // Port 0 lets the system choose a free port; serverPort then reports the chosen one, and a
    // zero there would mean the server is not listening.
    QVERIFY(m_bridge->start(0));
    QVERIFY(m_bridge->serverPort() != 0);

    // No manager pointers are assigned before start, so they keep whatever HttpBridge initializes
    // them to.
    m_bare = std::make_unique<HttpBridge>();
    QVERIFY(m_bare->start(0));
}

void TestHttpBridge::cleanupTestCase()
{
    // Bridges go first because they hold raw pointers to the managers, and the managers go before
    // the database they were built with.
    m_bare.reset();
    m_bridge.reset();
    m_camera.reset();
    m_sessions.reset();
    m_events.reset();
    m_db.reset();
}

void TestHttpBridge::listenFailureAndStop()
{
    // A second bridge on a port the shared bridge already holds must fail to start and log the
    // warning below.
    HttpBridge second;
    // ignoreMessage makes the test fail unless this warning is logged; the pattern pins the port
    // number and accepts any quoted reason after it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^HttpBridge: không thể mở port %1 – \".+\"$")
                                                              .arg(m_bridge->serverPort())));
    QVERIFY(!second.start(m_bridge->serverPort()));

    // A local bridge with one stream subscriber and one connection that sends nothing, to show
    // that stop closes both kinds and stops listening.
    HttpBridge bridge;
    QVERIFY(bridge.start(0));
    const quint16 port = bridge.serverPort();
    QTcpSocket stream, idle;
    stream.connectToHost(QHostAddress::LocalHost, port);
    stream.write("GET /api/stream HTTP/1.1\r\n\r\n");
    idle.connectToHost(QHostAddress::LocalHost, port);
    // Both the stream client and the silent connection count as open, so the count reaches 2
    // before stop is called.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 2, TestWaits::kLongMs);
    bridge.stop();
    // After stop, the server closes both clients' connections and the open count falls to zero.
    QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::UnconnectedState, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 0, TestWaits::kLongMs);
    // A connection attempted after stop must end unconnected.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // No longer listening
    QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, TestWaits::kLongMs);
}

void TestHttpBridge::replyHeadLayout()
{
    // Sent to m_bare so the body is fixed: no camera, model empty, zero fps. QJsonDocument writes
    // object keys in sorted order, which is why the expected body lists them alphabetically.
    const RawReply reply = exchange(m_bare->serverPort(), requestBytes("GET", "/api/status"));
    const QByteArray body = R"({"cameraConnected":false,"cameraModel":"","fps":0,"liveViewActive":false,"ok":true})";
    // The exact byte comparison pins header order and shows that without an Origin header no
    // Access-Control-Allow-Origin is sent, and that every reply ends with Connection: close.
    const QByteArray expected = "HTTP/1.1 200 OK\r\n"
                                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                "Access-Control-Allow-Headers: Content-Type\r\n"
                                "Content-Type: application/json; charset=utf-8\r\n"
                                "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                                "Connection: close\r\n\r\n" + body;
    QCOMPARE(reply.bytes, expected);
    QVERIFY(reply.closed);
    // POST answers the same, and a query is not part of the path.
    QCOMPARE(exchange(m_bare->serverPort(), requestBytes("post", "/api/status?x=1&y=2")).bytes, expected);
}

void TestHttpBridge::optionsPreflight()
{
    // A preflight carrying a loopback Origin is answered 204 with that origin echoed and Vary:
    // Origin, before the capture route itself is looked at.
    const RawReply reply = exchange(m_bridge->serverPort(),
                                    requestBytes("OPTIONS", "/api/camera/capture", {}, "Origin: http://localhost:8080\r\n"));
    // No Content-Type appears in the preflight reply, and Content-Length is 0.
    QCOMPARE(reply.bytes, QByteArray("HTTP/1.1 204 No Content\r\n"
                                     "Access-Control-Allow-Origin: http://localhost:8080\r\n"
                                     "Vary: Origin\r\n"
                                     "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                     "Access-Control-Allow-Headers: Content-Type\r\n"
                                     "Content-Length: 0\r\n"
                                     "Connection: close\r\n\r\n"));
}

void TestHttpBridge::statusCodes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Every row except the last three carries a loopback Host, so the access check passes and only
    // routing decides the answer.
    const QByteArray h = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTest::newRow("unknown path") << "GET /nowhere" + h << 404 << QByteArray(R"({"error":"Not found"})");
    // Paths are matched with case preserved: /API/STREAM is not the stream.
    QTest::newRow("stream path in capitals") << "GET /API/STREAM" + h << 404 << QByteArray(R"({"error":"Not found"})");
    // /api/cameraconnect is claimed by the camera handler, which answers with its own not-found
    // text, so the camera prefix is matched without the slash that follows it.
    QTest::newRow("camera prefix without slash")
        << "GET /api/cameraconnect" + h << 404 << QByteArray(R"({"error":"Endpoint camera không tồn tại"})");
    // Capture exists only as POST; a GET reaches the camera handler and is answered with its
    // not-found text.
    QTest::newRow("camera route, wrong method")
        << "GET /api/camera/capture" + h << 404 << QByteArray(R"({"error":"Endpoint camera không tồn tại"})");
    QTest::newRow("event id not a number")
        << "POST /api/events/abc/capture" + h << 400 << QByteArray(R"({"error":"Event id không hợp lệ"})");
    // 99999999999 does not fit a 32-bit int, so it is refused as a bad id instead of being read as
    // a wrapped number.
    QTest::newRow("event id too large")
        << "GET /api/events/99999999999" + h << 400 << QByteArray(R"({"error":"Event id không hợp lệ"})");
    QTest::newRow("event photos by POST")
        << "POST /api/events/7/photos" + h << 404 << QByteArray(R"({"error":"Endpoint events không tồn tại"})");
    QTest::newRow("event DELETE") << "DELETE /api/events/7" + h << 404
                                  << QByteArray(R"({"error":"Endpoint events không tồn tại"})");
    QTest::newRow("events list by DELETE") << "DELETE /api/events" + h << 404
                                           << QByteArray(R"({"error":"Endpoint events không tồn tại"})");
    // Sessions can only be read by id; the bare collection path has no GET.
    QTest::newRow("sessions GET without id")
        << "GET /api/sessions" + h << 404 << QByteArray(R"({"error":"Endpoint sessions không tồn tại"})");
    // The empty key after the settings prefix is caught as a missing key with 400.
    QTest::newRow("settings without key") << "GET /api/settings/" + h << 400 << QByteArray(R"({"error":"Thiếu key"})");
    // Settings answer an unsupported method with 405, while the camera, events and sessions
    // handlers answer 404.
    QTest::newRow("settings DELETE") << "DELETE /api/settings/x" + h << 405
                                     << QByteArray(R"({"error":"Method không được hỗ trợ"})");
    QTest::newRow("empty request line") << QByteArray("\r\n\r\n") << 400
                                        << QByteArray(R"({"error":"Yêu cầu không hợp lệ"})");
    QTest::newRow("request line of one word") << QByteArray("GARBAGE\r\nHost: 127.0.0.1\r\n\r\n") << 400
                                              << QByteArray(R"({"error":"Yêu cầu không hợp lệ"})");
    // The explicit length of 8 keeps the NUL byte and everything after it in the request.
    QTest::newRow("binary junk") << QByteArray("\x00\x01\x02\xff\r\n\r\n", 8) << 400
                                 << QByteArray(R"({"error":"Yêu cầu không hợp lệ"})");
}

void TestHttpBridge::statusCodes()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const RawReply reply = exchange(m_bridge->serverPort(), request);
    // Each reply must be complete: the status matches, the body compared as text shows readable
    // diffs for UTF-8 messages, Content-Length equals the body's byte count, and the server closed
    // the socket.
    QCOMPARE(reply.status(), status);
    QCOMPARE(QString::fromUtf8(reply.body()), QString::fromUtf8(body));
    QCOMPARE(reply.header("Content-Length").toInt(), reply.body().size());
    QVERIFY(reply.closed);
}

void TestHttpBridge::missingManagersAnswer503_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("error");
    // Each prefix names the manager it depends on; the path after the prefix does not matter,
    // since the missing manager is found first.
    QTest::newRow("camera") << QByteArray("/api/camera/whatever") << QStringLiteral("CameraController không có sẵn");
    QTest::newRow("events") << QByteArray("/api/events") << QStringLiteral("EventManager không có sẵn");
    QTest::newRow("sessions") << QByteArray("/api/sessions/x") << QStringLiteral("SessionManager không có sẵn");
    // Settings are served through the EventManager, and on m_bare even the empty key answers 503,
    // so the manager check runs before the key check that gives 400 on m_bridge.
    QTest::newRow("settings") << QByteArray("/api/settings/") << QStringLiteral("EventManager không có sẵn");
}

void TestHttpBridge::missingManagersAnswer503()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, error);
    const RawReply reply = exchange(m_bare->serverPort(), requestBytes("GET", path));
    QCOMPARE(reply.status(), 503);
    // The reason phrase of the status line is checked exactly, not just the code.
    QCOMPARE(reply.bytes.left(reply.bytes.indexOf("\r\n")), QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(json(reply).value("error").toString(), error);
}

void TestHttpBridge::requestArrivingInPieces()
{
    // The body holds 17 bytes.
    const QByteArray body = R"({"value":"1/125"})";
    const QByteArray head = "POST /api/settings/camera_shutter HTTP/1.1\r\nHost: localhost:5514\r\n"
                            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // The head is cut after its tenth byte and the body after its fifth, so the request line, the
    // headers and the body each arrive incomplete; the bridge must keep buffering until the blank
    // line and then until Content-Length bytes are in.
    const RawReply reply = exchange(m_bridge->serverPort(), {head.left(10), head.mid(10), body.left(5), body.mid(5)},
                                    TestWaits::kLongMs, 30);
    QCOMPARE(reply.status(), 200);
    QCOMPARE(reply.body(), QByteArray(R"({"ok":true})"));
    // The stored value shows the body was read whole, not just the first piece.
    QCOMPARE(m_events->getAppSetting("camera_shutter"), QStringLiteral("1/125"));

    // A second request on the same connection is not read; bytes beyond the body are ignored.
    const RawReply twice = exchange(m_bridge->serverPort(),
                                    requestBytes("GET", "/api/status") + requestBytes("GET", "/nowhere"));
    QCOMPARE(twice.status(), 200);
    QCOMPARE(twice.bytes.count("HTTP/1.1"), 1);

    // Malformed lengths are refused, not read as "no body" (see unsupportedFramingIsRefused).
}

void TestHttpBridge::accessChecks_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allowOrigin");
    const QByteArray none;
    QTest::newRow("host 127.0.0.1:port") << QByteArray("GET") << QByteArray("Host: 127.0.0.1:5514\r\n") << 200 << none;
    QTest::newRow("host localhost") << QByteArray("GET") << QByteArray("Host: LocalHost\r\n") << 200 << none;
    QTest::newRow("no host at all") << QByteArray("GET") << QByteArray() << 200 << none;
    // Any other host name is refused with 403, whatever address it would resolve to.
    QTest::newRow("rebinding name") << QByteArray("GET") << QByteArray("Host: attacker.example:5514\r\n") << 403 << none;
    // Names that only begin with a loopback name or address are refused, so the whole host text is
    // compared, not a prefix.
    QTest::newRow("localhost lookalike") << QByteArray("GET") << QByteArray("Host: localhost.attacker.example\r\n") << 403 << none;
    QTest::newRow("ip lookalike") << QByteArray("GET") << QByteArray("Host: 127.0.0.1.nip.io\r\n") << 403 << none;
    // A port that is not a number, or an empty Host value, fails the same check.
    QTest::newRow("bad port") << QByteArray("GET") << QByteArray("Host: 127.0.0.1:abc\r\n") << 403 << none;
    QTest::newRow("empty host") << QByteArray("GET") << QByteArray("Host: \r\n") << 403 << none;
    // OPTIONS gets no exemption from the Host check.
    QTest::newRow("host refused also for OPTIONS") << QByteArray("OPTIONS") << QByteArray("Host: evil.example\r\n") << 403 << none;
    // A loopback Origin, IPv4 or bracketed IPv6, with any port, is echoed back verbatim instead of
    // a wildcard.
    QTest::newRow("loopback origin echoed")
        << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:3000\r\n") << 200
        << QByteArray("http://127.0.0.1:3000");
    QTest::newRow("IPv6 loopback origin echoed")
        << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nOrigin: http://[::1]:8080\r\n") << 200
        << QByteArray("http://[::1]:8080");
    // An Origin that is not loopback, the literal "null", or a URL whose part after the "@" is not
    // loopback, is refused with 403 for ordinary methods.
    QTest::newRow("foreign origin") << QByteArray("POST") << QByteArray("Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n")
                                    << 403 << none;
    QTest::newRow("null origin") << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nOrigin: null\r\n") << 403 << none;
    QTest::newRow("origin with userinfo")
        << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nOrigin: http://localhost@evil.example\r\n") << 403 << none;
    // One Host and one Origin: a second one, in either order, is refused before anything else.
    QTest::newRow("foreign host, then loopback")
        << QByteArray("GET") << QByteArray("Host: evil.example\r\nHost: 127.0.0.1\r\n") << 400 << none;
    // Header names are matched without regard to case, so "host" counts as a second Host and the
    // request is refused with 400.
    QTest::newRow("loopback host, then foreign")
        << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nhost: evil.example\r\n") << 400 << none;
    QTest::newRow("two loopback hosts") << QByteArray("GET") << QByteArray("Host: 127.0.0.1\r\nHost: localhost\r\n")
                                        << 400 << none;
    QTest::newRow("foreign origin, then loopback")
        << QByteArray("POST") << QByteArray("Host: 127.0.0.1\r\nOrigin: https://evil.example\r\nOrigin: http://127.0.0.1\r\n")
        << 400 << none;
    // A preflight from a foreign origin is still answered 204, but without
    // Access-Control-Allow-Origin, so no grant is given.
    QTest::newRow("foreign origin preflight gets no grant")
        << QByteArray("OPTIONS") << QByteArray("Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n") << 204 << none;
}

void TestHttpBridge::accessChecks()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QFETCH(QByteArray, allowOrigin);
    // Every row targets /api/status, so the answer depends only on the method and the headers.
    const RawReply reply = exchange(m_bridge->serverPort(), method + " /api/status HTTP/1.1\r\n" + headers + "\r\n");
    QCOMPARE(reply.status(), status);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), allowOrigin);
    // No reply ever grants every origin.
    QVERIFY(!reply.head().contains("Access-Control-Allow-Origin: *"));
    // The stream obeys the same rules.
    if (status == 403 || status == 400) {
        const RawReply stream = exchange(m_bridge->serverPort(), "GET /api/stream HTTP/1.1\r\n" + headers + "\r\n");
        QCOMPARE(stream.status(), status);
        QVERIFY(stream.closed);
    }
}

void TestHttpBridge::sizeLimits()
{
    const quint16 port = m_bridge->serverPort();
    // Head without an end beyond 16 KiB.
    const QByteArray longHeader = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + QByteArray(20000, 'a');
    RawReply reply = exchange(port, longHeader);
    QCOMPARE(reply.status(), 413);
    QVERIFY(reply.closed);
    // A complete head that is too long.
    reply = exchange(port, longHeader + "\r\n\r\n");
    QCOMPARE(reply.status(), 413);
    // A head just under the limit passes.
    QByteArray fits = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: ";
    // Filler is sized so the whole request, with the four closing bytes, comes to MaxHeadBytes
    // minus 6, inside the limit.
    fits += QByteArray(HttpBridge::MaxHeadBytes - fits.size() - 10, 'b');
    reply = exchange(port, fits + "\r\n\r\n");
    QCOMPARE(reply.status(), 200);
    // Bodies: announced above 1 MiB is refused before it is read; exactly 1 MiB is served.
    reply = exchange(port, "POST /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048577\r\n\r\n");
    QCOMPARE(reply.status(), 413);
    QCOMPARE(json(reply).value("error").toString(), QStringLiteral("Yêu cầu quá lớn"));
    // A body of exactly MaxBodyBytes spaces is read and served; the 10-second wait leaves time for
    // the transfer. /api/status answers whatever the body holds.
    reply = exchange(port, requestBytes("POST", "/api/status", QByteArray(HttpBridge::MaxBodyBytes, ' ')), 10000);
    QCOMPARE(reply.status(), 200);
    // Each of these exchanges must leave no connection behind.
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->openConnectionCount(), 0, TestWaits::kLongMs);
}

// Framing the server does not read is refused before anything is written.
void TestHttpBridge::unsupportedFramingIsRefused_data()
{
    // Each row adds header lines to a POST that changes camera_wb and gives the status the refusal
    // must carry.
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    const QByteArray body = R"({"value":"smuggled"})";
    // The body is 20 bytes, so len is the one correct Content-Length for it.
    const QByteArray len = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Chunked transfer coding is answered 501, also when a Content-Length is given alongside it.
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << 501;
    // A duplicated Host is refused with 400 before the body or the Host values are looked at.
    QTest::newRow("second host hides a foreign one") << "Host: evil.example\r\nHost: 127.0.0.1\r\n" + len << 400;
    QTest::newRow("chunked with a length") << "Transfer-Encoding: chunked\r\n" + len << 501;
    // Two lengths, even two equal ones, a comma list, a sign, a hex form or an empty value are all
    // refused with 400 rather than read as some length or as no body.
    QTest::newRow("two lengths") << len + len << 400;
    QTest::newRow("length list") << "Content-Length: " + QByteArray::number(body.size()) + ", 5\r\n" << 400;
    QTest::newRow("negative length") << QByteArray("Content-Length: -1\r\n") << 400;
    QTest::newRow("signed length") << "Content-Length: +" + QByteArray::number(body.size()) + "\r\n" << 400;
    // 0x14 is 20, the body's real length, so reading hex would have accepted the body.
    QTest::newRow("hex length") << QByteArray("Content-Length: 0x14\r\n") << 400;
    // 4294967316 is 2^32 + 20; cut to 32 bits it would read as 20, the body's length, so the
    // number must be refused whole.
    QTest::newRow("overflowing length") << QByteArray("Content-Length: 4294967316\r\n") << 400;
    QTest::newRow("empty length") << QByteArray("Content-Length: \r\n") << 400;
}

void TestHttpBridge::unsupportedFramingIsRefused()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    // Seeding "kept" and checking it afterwards proves the refusal comes before any part of the
    // body reaches the setting.
    QVERIFY(m_events->setAppSetting("camera_wb", "kept"));
    const QByteArray body = R"({"value":"smuggled"})";
    const RawReply reply = exchange(m_bridge->serverPort(),
                                    "POST /api/settings/camera_wb HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body);
    QCOMPARE(reply.status(), status);
    QVERIFY(reply.closed);
    QCOMPARE(m_events->getAppSetting("camera_wb"), QStringLiteral("kept"));
}

void TestHttpBridge::settingValueSizeCap()
{
    // Daylight is stored first so the refused write can be seen to leave the old value untouched.
    QVERIFY(m_events->setAppSetting("camera_wb", "Daylight"));
    // One byte over the cap (a two-byte letter at the end) is refused before the value is looked at.
    const QByteArray over = QJsonDocument(QJsonObject{{"value", QString(64 * 1024 - 1, QLatin1Char('b')) + QChar(0x1EA1)}}).toJson();
    const RawReply reply = call("POST", "/api/settings/camera_wb", over);
    QCOMPARE(reply.status(), 413);
    QCOMPARE(json(reply).value("error").toString(), QStringLiteral("Giá trị cài đặt quá lớn"));
    QCOMPARE(m_events->getAppSetting("camera_wb"), QStringLiteral("Daylight"));
}

void TestHttpBridge::idleAndHalfSentRequestsTimeOut()
{
    HttpBridge bridge;
    // A 300 ms request time-out keeps these three waits short.
    bridge.setRequestTimeout(300);
    QVERIFY(bridge.start(0));
    QElapsedTimer timer;
    timer.start();
    // The head stops inside the Host header; after the time-out the bridge answers 408 and closes.
    // The 250 ms floor allows timer coarseness while still showing the answer waited for the
    // time-out.
    RawReply reply = exchange(bridge.serverPort(), QByteArray("GET /api/status HTTP/1.1\r\nHost: 127"));
    QVERIFY(reply.closed);
    QCOMPARE(reply.status(), 408);
    QVERIFY(timer.elapsed() >= 250);
    // A body that never completes.
    reply = exchange(bridge.serverPort(), QByteArray("POST /api/status HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a"));
    QCOMPARE(reply.status(), 408);
    // A connection that sends nothing at all.
    reply = exchange(bridge.serverPort(), QByteArray());
    QVERIFY(reply.closed);
    // None of the three connections is left open.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 0, TestWaits::kLongMs);
}

void TestHttpBridge::connectionLimit()
{
    HttpBridge bridge;
    // Two slots only; the two silent sockets below take both.
    bridge.setMaxConnections(2);
    QVERIFY(bridge.start(0));
    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    b.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    // Waiting until the bridge counts both makes sure the third connection really arrives at a
    // full server.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 2, TestWaits::kLongMs);
    // The over-limit client is still told why: a 503 with its error text, rather than a silent
    // close.
    const RawReply refused = exchange(bridge.serverPort(), requestBytes("GET", "/api/status"));
    QVERIFY2(refused.status() == 503, refused.bytes.constData());
    QCOMPARE(json(refused).value("error").toString(), QStringLiteral("Quá nhiều kết nối"));
    // Aborting one silent socket frees its slot, after which a normal request is served with 200.
    a.abort();
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 1, TestWaits::kLongMs);
    QCOMPARE(exchange(bridge.serverPort(), requestBytes("GET", "/api/status")).status(), 200);
}

// 300 clients that open a connection and send part of a head, then nothing, as a stalled or
// hostile script would, with the interface's own limits: a well-behaved client is still answered
// each time it asks, the slots stay bounded, and a slow client that gave its slot up is told so.
void TestHttpBridge::slowClientsDoNotLockOutOthers()
{
    HttpBridge bridge;
    QVERIFY(bridge.start(0));
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    // 300 connections is more than DefaultMaxConnections, and each sends a head that stops inside
    // a header name, so none can ever complete.
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->connectToHost(QHostAddress::LocalHost, bridge.serverPort());
        slow.back()->write("GET /api/status HTTP/1.1\r\nHo");
    }
    // The open count stops at DefaultMaxConnections: the extra connections do not get slots.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), HttpBridge::DefaultMaxConnections, TestWaits::kLongMs);
    // Waiting SlowRequestAgeMs makes the held slots old enough to be given up to a newcomer.
    QTest::qWait(HttpBridge::SlowRequestAgeMs); // the slow ones have held their slots a while
    for (int i = 0; i < 20; ++i) {
        const RawReply reply = exchange(bridge.serverPort(), requestBytes("GET", "/api/status"));
        // Each of the 20 well-behaved requests must be answered 200 while the count stays within
        // the limit.
        QVERIFY2(reply.status() == 200, reply.bytes.constData());
        QVERIFY(bridge.openConnectionCount() <= HttpBridge::DefaultMaxConnections);
    }
    // The oldest slow client gave its slot up and was told so; the others still wait.
    int timedOut = 0, waiting = 0;
    for (auto &socket : slow) {
        const QByteArray got = socket->readAll();
        // Counts slow clients that received a 408 reply and clients still connected that received
        // nothing.
        timedOut += got.startsWith("HTTP/1.1 408");
        waiting += got.isEmpty() && socket->state() == QAbstractSocket::ConnectedState;
    }
    QVERIFY2(timedOut >= 1, qPrintable(QString::number(timedOut)));
    // The bound allows each of the 20 requests to have displaced one slow client, so at least
    // DefaultMaxConnections minus 20 must still be waiting.
    QVERIFY2(waiting >= HttpBridge::DefaultMaxConnections - 20, qPrintable(QString::number(waiting)));
    // Aborting all slow sockets must bring the count back to zero.
    for (auto &socket : slow)
        socket->abort();
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 0, TestWaits::kLongMs);
}

// A head that stops half-way is answered 408 after the head time-out; a request whose head came
// at once may take longer over its body.
void TestHttpBridge::slowHeadTimesOutBeforeASlowBody()
{
    HttpBridge bridge;
    QVERIFY(bridge.start(0));
    QTcpSocket head, body;
    head.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    // This head lacks its closing blank line, so it is still being read when the head time-out
    // runs out.
    head.write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    body.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    // This head is complete and announces 2 body bytes, of which only "{" is sent.
    body.write("POST /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{");
    // The wait covers the default request time-out plus a margin, since no shorter time-out is set
    // on this bridge.
    QTRY_VERIFY_WITH_TIMEOUT(head.bytesAvailable() > 0, HttpBridge::DefaultRequestTimeoutMs + TestWaits::kLongMs);
    QVERIFY(head.readAll().startsWith("HTTP/1.1 408"));
    // When the slow head is answered, the connection with a complete head and a half-sent body has
    // received nothing and is still open: it is held to a longer limit.
    QVERIFY(body.bytesAvailable() == 0 && body.state() == QAbstractSocket::ConnectedState);
    // Sending the last body byte completes the request, which is then answered 200.
    body.write("}");
    QTRY_VERIFY_WITH_TIMEOUT(body.bytesAvailable() > 0, TestWaits::kLongMs);
    QVERIFY(body.readAll().startsWith("HTTP/1.1 200"));
}

// The serving thread held up past the head time-out (a busy machine), with a whole request
// waiting unread and the sweep due before the socket is looked at: the request is answered.
void TestHttpBridge::requestReadBeforeATimeOutOfAHeldUpThread()
{
    HttpBridge bridge;
    bridge.setRequestTimeout(300);
    QVERIFY(bridge.start(0));
    // The bridge's periodic sweep is a child QTimer named "requestSweep"; the test finds it by
    // that name to fire it by hand.
    auto *sweep = bridge.findChild<QTimer *>(QStringLiteral("requestSweep"));
    QVERIFY(sweep);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    // The connection must be accepted before the request is sent, so its age starts before the
    // sleep.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 1, TestWaits::kLongMs);
    client.write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(client.waitForBytesWritten(TestWaits::kLongMs));
    // qSleep blocks the thread without processing events, so the bridge cannot read the request
    // while it ages past the 300 ms time-out.
    QTest::qSleep(500); // nothing runs on this thread: the request ages unread
    // Firing the sweep's timeout signal directly makes the sweep run before any pending read is
    // handled; the bridge must read the waiting request before it judges it timed out.
    QVERIFY(QMetaObject::invokeMethod(sweep, "timeout"));
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, TestWaits::kLongMs);
    // peek keeps the bytes in the buffer, so the failure message can show them.
    QVERIFY2(client.peek(64).startsWith("HTTP/1.1 200"), client.peek(64).constData());
}

void TestHttpBridge::eventStream()
{
    // Captures reach the stream through this connection. Its context object is m_bridge, so it
    // stays in place after this test function, as long as the shared bridge exists.
    connect(m_camera.get(), &CameraController::imageCaptured, m_bridge.get(),
            [this](const QString &path) { m_bridge->broadcastEvent("imageCaptured", QJsonObject{{"path", path}}); });
    const quint16 port = m_bridge->serverPort();
    QTcpSocket first, second;
    for (QTcpSocket *s : {&first, &second}) {
        s->connectToHost(QHostAddress::LocalHost, port);
        // POST to /api/stream opens a stream too, and two subscribers are registered.
        s->write("POST /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // The stream head has no Content-Length, and keep-alive instead of close; with no Origin sent
    // it grants no origin.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                            "Connection: keep-alive\r\n\r\n";
    QByteArray got;
    QVERIFY(waitUntil([&] { got += first.readAll(); return got.size() >= head.size(); }, 5000));
    QCOMPARE(got, head);
    // Both POST subscribers are counted as stream clients once their heads are sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->streamClientCount(), 2, TestWaits::kLongMs);

    // A page on loopback gets its origin echoed in the stream head.
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, port);
    // An Origin on loopback is echoed with Vary: Origin, placed before Connection in the head.
    page.write("GET /api/stream HTTP/1.1\r\nHost: localhost:5514\r\nOrigin: http://localhost:8000\r\n\r\n");
    QByteArray pageHead;
    QVERIFY(waitUntil([&] { pageHead += page.readAll(); return pageHead.endsWith("\r\n\r\n"); }, 5000));
    QCOMPARE(pageHead, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                  "Access-Control-Allow-Origin: http://localhost:8000\r\nVary: Origin\r\n"
                                  "Connection: keep-alive\r\n\r\n"));
    page.abort();
    // The aborted page no longer counts, leaving the two earlier subscribers.
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->streamClientCount(), 2, TestWaits::kLongMs);

    // A capture without a camera fails; the developer switch makes a placeholder photo instead,
    // which is announced on the stream. The answer comes once the photo is on disk and names it.
    QCOMPARE(call("POST", "/api/camera/capture").body(), QByteArray(R"({"ok":false})"));
    qputenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE", "1");
    // The variable is set only around this one capture and removed right after; the 30-second wait
    // allows for writing the placeholder image.
    const RawReply capture = exchange(port, requestBytes("POST", "/api/camera/capture"), 30000);
    qunsetenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE");
    QCOMPARE(json(capture).value("ok").toBool(), true);
    // The reply names a file that exists on disk with a nonzero size.
    QVERIFY(QFileInfo(json(capture).value("path").toString()).size() > 0);
    got.clear();
    QVERIFY(waitUntil([&] { got += first.readAll(); return got.endsWith("\n\n"); }, 5000));
    // Each event goes out as one "data: " line holding the JSON object with its keys in sorted
    // order, "data" before "type", ended by a blank line; the captured group is the photo path.
    const QRegularExpression frame(R"re(^data: \{"data":\{"path":"([^"]+MOCK_IMG_\d{4}\.jpg)"\},"type":"imageCaptured"\}\n\n$)re");
    const QRegularExpressionMatch m = frame.match(QString::fromUtf8(got));
    QVERIFY2(m.hasMatch(), got.constData());
    QVERIFY(QFileInfo(m.captured(1)).size() > 0);
    // The path in the event is the same one the capture reply named.
    QCOMPARE(m.captured(1), json(capture).value("path").toString());
    QVERIFY(first.state() == QAbstractSocket::ConnectedState);

    // A peer that left is dropped; the others still get every frame.
    second.abort();
    m_bridge->broadcastEvent("liveViewStarted", QJsonObject());
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->streamClientCount(), 1, TestWaits::kLongMs);
    got.clear();
    QVERIFY(waitUntil([&] { got += first.readAll(); return got.endsWith("\n\n"); }, 5000));
    // An empty payload is written as an empty "data" object.
    QCOMPARE(got, QByteArray("data: {\"data\":{},\"type\":\"liveViewStarted\"}\n\n"));
    first.abort();
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->streamClientCount(), 0, TestWaits::kLongMs);
}

// Subscribers that never read hold their stream slots only until newer ones come, and never the
// slots of request clients.
void TestHttpBridge::streamClientLimit_data()
{
    // Two shapes: the booth's default limits, and a case where stream slots equal request slots,
    // so a stream client taking a request slot would show.
    QTest::addColumn<int>("streamSlots");
    QTest::addColumn<int>("requestSlots");
    QTest::newRow("booth's slots, 32 idle subscribers") << int(HttpBridge::DefaultMaxStreamClients)
                                                       << int(HttpBridge::DefaultMaxConnections);
    QTest::newRow("as many request slots as stream slots") << 4 << 4;
}

void TestHttpBridge::streamClientLimit()
{
    QFETCH(int, streamSlots);
    QFETCH(int, requestSlots);
    HttpBridge bridge;
    bridge.setMaxStreamClients(streamSlots);
    bridge.setMaxConnections(requestSlots);
    QVERIFY(bridge.start(0));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Each socket's read buffer is one byte, so it stops taking data from the system after one
    // byte and acts as a subscriber that never reads. Waiting for each to register keeps the order
    // known: idle[0] is the oldest.
    for (int i = 0; i < streamSlots; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(1);
        socket->connectToHost(QHostAddress::LocalHost, bridge.serverPort());
        socket->write("GET /api/stream HTTP/1.1\r\n\r\n");
        idle.push_back(std::move(socket));
        QTRY_COMPARE_WITH_TIMEOUT(bridge.streamClientCount(), i + 1, TestWaits::kLongMs);
    }
    // Requests are answered while every stream slot is held.
    for (int i = 0; i < requestSlots + 2; ++i)
        QCOMPARE(exchange(bridge.serverPort(), QByteArray("GET /api/status HTTP/1.1\r\n\r\n")).status(), 200);
    // A new subscriber gets its stream; the oldest one is let go.
    QTcpSocket fresh;
    fresh.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    fresh.write("GET /api/stream HTTP/1.1\r\n\r\n");
    QByteArray head;
    QVERIFY(waitUntil([&] { head += fresh.readAll(); return head.endsWith("\r\n\r\n"); }, 5000));
    QVERIFY(head.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    // The fresh subscriber is admitted and the count stays at the limit, so exactly one older
    // subscriber was let go.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.streamClientCount(), streamSlots, TestWaits::kLongMs);
    // No request is in flight after the sequential exchanges.
    QCOMPARE(bridge.requestCount(), 0);
    bridge.broadcastEvent("liveViewStopped", QJsonObject());
    const QByteArray frame("data: {\"data\":{},\"type\":\"liveViewStopped\"}\n\n");
    QByteArray event;
    QVERIFY(waitUntil([&] { event += fresh.readAll(); return event.endsWith("\n\n"); }, 5000));
    // The new subscriber receives the broadcast frame exactly.
    QCOMPARE(event, frame);
    // Read now: the oldest finds its stream closed, the next one still gets the events.
    idle[0]->setReadBufferSize(0);
    idle[1]->setReadBufferSize(0);
    QByteArray second;
    // idle[1] was kept: it receives its stream head and then the frame.
    QVERIFY(waitUntil([&] { second += idle[1]->readAll(); return second.endsWith(frame); }, 5000));
    QVERIFY(second.startsWith("HTTP/1.1 200 OK\r\n"));
    // idle[0] was the one let go: once its buffered bytes are read, its socket reaches the closed
    // state.
    QVERIFY(waitUntil([&] { idle[0]->readAll(); return idle[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(idle[1]->state(), QAbstractSocket::ConnectedState);
}

void TestHttpBridge::streamClientThatStopsReadingIsDropped()
{
    HttpBridge bridge;
    QVERIFY(bridge.start(0));
    QTcpSocket reader, sleeper;
    for (QTcpSocket *s : {&reader, &sleeper}) {
        s->connectToHost(QHostAddress::LocalHost, bridge.serverPort());
        s->write("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(bridge.streamClientCount(), 2, TestWaits::kLongMs);
    // The sleeper never reads: once the kernel buffers are full, frames queue up at the server.
    sleeper.setReadBufferSize(1);
    // Each event carries about 256 KiB, so a few broadcasts fill the system buffers quickly.
    const QJsonObject big{{"message", QString(256 * 1024, QLatin1Char('x'))}};
    qint64 received = 0;
    // Up to 200 broadcasts, stopping as soon as the bridge drops a subscriber; qWait(1) gives the
    // bridge time to write, and reader drains its share each turn so it never falls behind.
    for (int i = 0; i < 200 && bridge.streamClientCount() == 2; ++i) {
        bridge.broadcastEvent("cameraError", big);
        QTest::qWait(1);
        received += reader.readAll().size();
    }
    // The count falls to 1, so the sleeper was dropped.
    QCOMPARE(bridge.streamClientCount(), 1);
    bridge.broadcastEvent("liveViewStopped", QJsonObject());
    // The reader is still subscribed and receives data.
    QVERIFY(waitUntil([&] { received += reader.readAll().size(); return received > 0; }, 5000));
}

// A peer that resets (SO_LINGER 0) while the request is read, while its reply or the stream head
// is written, or between stream events must not take the server down or leave it holding the
// connection. The server runs on this thread, so the reset lands before it reads anything.
void TestHttpBridge::abruptDisconnects_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("streamFirst");
    // A complete POST to a setting; the row named for the body sends it without its last four
    // bytes, so the body is cut short.
    const QByteArray post = requestBytes("POST", "/api/settings/reset_probe", R"({"value":"1"})");
    QTest::newRow("during the head") << QByteArray("GET /api/status HTTP/1.1\r\nHost: 127.0") << false;
    QTest::newRow("during the body") << post.left(post.size() - 4) << false;
    QTest::newRow("at the reply") << requestBytes("GET", "/api/status") << false;
    // The camera properties route gives a longer reply than /api/status.
    QTest::newRow("at a large reply") << requestBytes("GET", "/api/camera/properties") << false;
    QTest::newRow("at the stream head") << requestBytes("GET", "/api/stream") << false;
    // With streamFirst, the peer is reset only after the bridge has counted it as a stream client,
    // so the reset falls between events rather than at the head.
    QTest::newRow("between stream events") << requestBytes("GET", "/api/stream") << true;
}

void TestHttpBridge::abruptDisconnects()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, streamFirst);
    HttpBridge bridge;
    // No SessionManager is assigned, since none of the rows uses a session route.
    bridge.cameraController = m_camera.get();
    bridge.eventManager = m_events.get();
    QVERIFY(bridge.start(0));
    QTcpSocket listener; // a stream client that stays, to see the server still broadcasting
    listener.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    listener.write(requestBytes("GET", "/api/stream"));
    // The listener is the only connection expected to remain open after each round.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.streamClientCount(), 1, TestWaits::kLongMs);

    // Twenty rounds so a fault that appears only sometimes has several chances to show.
    for (int round = 0; round < 20; ++round) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
        QVERIFY(peer.waitForConnected(TestWaits::kLongMs));
        peer.write(sent);
        QVERIFY(peer.waitForBytesWritten(TestWaits::kLongMs));
        if (streamFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(bridge.streamClientCount(), 2, TestWaits::kLongMs);
        }
        // SO_LINGER switched on with a time of zero makes closing the socket send a reset instead
        // of a normal close.
        const linger hard{1, 0};
        QCOMPARE(::setsockopt(int(peer.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        peer.abort(); // sends a reset
        // Two broadcasts each round make the bridge write to its stream clients, including any
        // reset one still in its list.
        bridge.broadcastEvent("cameraError", QJsonObject{{"round", round}});
        bridge.broadcastEvent("cameraError", QJsonObject{{"round", round}});
        // After each round only the listener stays open and nothing is held in a lingering state.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.openConnectionCount(), 1, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(bridge.lingeringCount(), 0, TestWaits::kLongMs);
    }
    // After all rounds the bridge still serves requests and still broadcasts to the listener, and
    // the listener is its only stream client.
    QCOMPARE(exchange(bridge.serverPort(), requestBytes("GET", "/api/status")).status(), 200);
    bridge.broadcastEvent("liveViewStopped", QJsonObject());
    QByteArray got;
    QVERIFY(waitUntil([&] { got += listener.readAll(); return got.contains("liveViewStopped"); }, 5000));
    QCOMPARE(bridge.streamClientCount(), 1);
}

void TestHttpBridge::cameraRoutes()
{
    QJsonObject o = json(call("GET", "/api/camera"));
    // Key lists come back sorted because QJsonObject keeps its keys in order; with no camera,
    // connected is false and autofocus starts on.
    QCOMPARE(o.keys(), QStringList({"afEnabled", "connected", "fps", "lastError", "liveViewActive", "mirrorMode", "model"}));
    QCOMPARE(o.value("connected").toBool(true), false);
    QCOMPARE(o.value("afEnabled").toBool(false), true);

    o = json(call("GET", "/api/camera/properties"));
    QCOMPARE(o.keys(), QStringList({"aperture", "apertureList", "colorTemp", "colorTempList", "ev", "evList", "iso",
                                    "isoList", "shutterSpeed", "shutterSpeedList", "whiteBalance", "whiteBalanceList"}));
    QVERIFY(o.value("isoList").isArray());

    // No camera SDK on this machine: the camera stays disconnected and says why.
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QCOMPARE(call("POST", "/api/camera/live-view/start").body(), QByteArray(R"({"ok":false})"));
    QVERIFY(!errors.isEmpty());
    QVERIFY(errors.first().first().toString().startsWith("Failed to start live view: "));
    // Stopping live view that never started still reports ok, while setting ISO fails.
    QCOMPARE(call("POST", "/api/camera/live-view/stop").body(), QByteArray(R"({"ok":true})"));
    QCOMPARE(call("POST", "/api/camera/iso", R"({"value":200})").body(), QByteArray(R"({"ok":false})"));
    // Connect answers at once with async true; the test then waits until the attempt ends, not
    // connected and with an error recorded.
    QCOMPARE(call("POST", "/api/camera/connect").body(), QByteArray(R"({"async":true,"ok":true})"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isConnecting(), TestWaits::kLongMs);
    QVERIFY(!m_camera->isConnected());
    QVERIFY(!m_camera->lastError().isEmpty());

    QSignalSpy mirror(m_camera.get(), &CameraController::mirrorModeChanged);
    // Mirror mode changes through the route, emitting mirrorModeChanged once.
    QCOMPARE(call("POST", "/api/camera/mirror", R"({"enabled":true})").body(), QByteArray(R"({"ok":true})"));
    QCOMPARE(mirror.size(), 1);
    QVERIFY(m_camera->mirrorMode());
    // /api/camera/ with a trailing slash reads the same state as /api/camera.
    QCOMPARE(json(call("GET", "/api/camera/")).value("mirrorMode").toBool(), true);
    call("POST", "/api/camera/mirror", R"({"enabled":"yes"})"); // not a boolean: false
    QVERIFY(!m_camera->mirrorMode());
}

void TestHttpBridge::liveFrameAsJpeg()
{
    // A null image means no frame yet, answered 503 with its error text.
    m_live->setImage(QImage());
    RawReply reply = call("GET", "/api/camera/frame");
    QCOMPARE(reply.status(), 503);
    QCOMPARE(json(reply).value("error").toString(), QStringLiteral("Chưa có frame"));

    // A 320 by 200 frame of one colour is set directly on the provider the camera uses.
    QImage frame(320, 200, QImage::Format_RGB32);
    frame.fill(QColor(10, 200, 30));
    m_live->setImage(frame);
    reply = call("GET", "/api/camera/frame");
    QCOMPARE(reply.status(), 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("image/jpeg"));
    // FF D8 is the JPEG start-of-image marker; decoding the body back must give the same size.
    QVERIFY(reply.body().startsWith("\xFF\xD8"));
    QCOMPARE(reply.header("Content-Length").toInt(), reply.body().size());
    const QImage decoded = QImage::fromData(reply.body(), "JPG");
    QCOMPARE(decoded.size(), QSize(320, 200));
}

void TestHttpBridge::eventRoutes()
{
    // The date and non-ASCII name and location are accepted.
    QCOMPARE(call("POST", "/api/events", R"({"name":"Tiệc cưới","location":"Hà Nội","date":"2025-06-01"})").body(),
             QByteArray(R"({"ok":true})"));
    QCOMPARE(call("POST", "/api/events", "not json").status(), 400);
    const QJsonArray events = json(call("GET", "/api/events")).value("events").toArray();
    // Exactly one event is expected in the list, so no earlier test function may have created an
    // event in the shared database.
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.first().toObject();
    QCOMPARE(event.value("name").toString(), QStringLiteral("Tiệc cưới"));
    const int id = event.value("id").toInt();
    QVERIFY(id > 0);

    // The doubled slash before the id is tolerated and the event is found.
    const QJsonObject details = json(call("GET", "/api/events//" + QByteArray::number(id)));
    QCOMPARE(details.value("id").toInt(), id);
    QCOMPARE(details.value("name").toString(), QStringLiteral("Tiệc cưới"));
    // An id with no event is answered with an empty object rather than an error status.
    QCOMPARE(call("GET", "/api/events/424242").body(), QByteArray("{}"));

    PhotoRecord photo;
    photo.eventId = id;
    photo.filePath = m_dir.filePath("p1.jpg");
    photo.sessionId = "session_20250101_000000_0001";
    photo.type = "original";
    // A photo row added straight through the database shows up in the event's photo list.
    QVERIFY(m_db->addPhoto(photo));
    const QJsonArray photos = json(call("GET", "/api/events/" + QByteArray::number(id) + "/photos")).value("photos").toArray();
    QCOMPARE(photos.size(), 1);
    const QJsonObject first = photos.first().toObject();
    QCOMPARE(first.keys(), QStringList({"createdAt", "eventId", "filePath", "id", "sessionId", "type"}));
    QCOMPARE(first.value("sessionId").toString(), photo.sessionId);
    // The file path is returned as a file URL built from the stored local path.
    QCOMPARE(first.value("filePath").toString(), QUrl::fromLocalFile(photo.filePath).toString());
}

// Names of 100 letters of several bytes each (100 x "ệ" is 300 bytes, a file name holds 255) are
// stored whole, each in a folder cut to fit that the row names; names whose folders cut alike
// (85 x "ệ" twice) get folders of their own.
void TestHttpBridge::multiByteNamesAreStoredInFoldersThatFit()
{
    // ệ and 婚 each take three bytes in UTF-8, so 100 of them make 300 bytes, more than the
    // 255-byte name limit.
    const QString e = QStringLiteral("ệ");
    const QStringList names{e.repeated(100), QStringLiteral("婚").repeated(100), e.repeated(85), e.repeated(85)};
    // Each name is posted as an event and must be accepted whole.
    for (const QString &name : names) {
        const RawReply reply = exchange(m_bridge->serverPort(),
                                        requestBytes("POST", "/api/events", QJsonDocument(QJsonObject{{"name", name}}).toJson()),
                                        TestWaits::kLongMs);
        QCOMPARE(reply.status(), 200);
        QCOMPARE(reply.body(), QByteArray(R"({"ok":true})"));
    }
    QStringList folders;
    const RawReply list = exchange(m_bridge->serverPort(), requestBytes("GET", "/api/events"), TestWaits::kLongMs);
    for (const QJsonValue &row : json(list).value("events").toArray()) {
        const QJsonObject event = row.toObject();
        // Events from earlier test functions are skipped; only the four names posted here are
        // checked.
        if (!names.contains(event.value("name").toString()))
            continue;
        // Each event row names its originals folder, whose last part must be "Originals" and which
        // must exist as a folder directly under the events base folder.
        const QFileInfo originals(event.value("rawPath").toString());
        QCOMPARE(originals.fileName(), QStringLiteral("Originals"));
        QVERIFY2(originals.isDir(), qPrintable(originals.filePath()));
        QCOMPARE(originals.dir().absolutePath(), AppPaths::instance()->eventsBaseDir() + "/" + originals.dir().dirName());
        // The event folder's name in file-system encoding must fit in 255 bytes.
        QVERIFY(QFile::encodeName(originals.dir().dirName()).size() <= 255);
        // The final folder is a sibling of Originals named "Final".
        QCOMPARE(event.value("finalPath").toString(), originals.dir().filePath("Final"));
        folders << originals.dir().dirName();
    }
    folders.sort();
    // All three ệ names cut to 83 letters, 249 bytes; the collisions take the suffixes _2 and _3,
    // making 251 bytes, still under 255. Sorting makes the comparison independent of which event
    // got which suffix.
    QCOMPARE(folders, QStringList({e.repeated(83), e.repeated(83) + "_2", e.repeated(83) + "_3",
                                   QStringLiteral("婚").repeated(83)}));
}

// Another program holds the database's write lock: every request is still answered at once (the
// GUI thread waits for no busy time-out), a failed event creation leaves no folder behind, and a
// new session gets its identifier, its row written once the lock passes.
void TestHttpBridge::lockedDatabaseKeepsAnswering()
{
    // The folder an event named Locked_out would get, which must not exist while the database is
    // locked.
    const QString folder = AppPaths::instance()->eventsBaseDir() + QStringLiteral("/Locked_out");
    QString sessionId;
    {
        // A second SQLite connection under the name "holder" opens the same file; BEGIN IMMEDIATE
        // takes its write lock and keeps it until the ROLLBACK below.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_dir.filePath("booth.db"));
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QElapsedTimer answered;
        // Each answer well inside one 5 s busy time-out, with room for a loaded machine.
        auto timed = [&](const QByteArray &method, const QByteArray &path, const QByteArray &body) {
            answered.start();
            const RawReply reply = exchange(m_bridge->serverPort(), requestBytes(method, path, body), 30000);
            return std::make_pair(reply, answered.elapsed());
        };
        for (int round = 0; round < 2; ++round) {
            // Event creation under the lock gets a 200 reply with ok false and the database-busy
            // text, and leaves no folder behind. Two rounds show the first failure left nothing
            // that blocks the second.
            const auto [created, createMs] = timed("POST", "/api/events", R"({"name":"Locked_out"})");
            QCOMPARE(created.status(), 200);
            QCOMPARE(json(created).value("ok").toBool(true), false);
            QCOMPARE(json(created).value("error").toString(), QString::fromUtf8(EventManager::kDatabaseBusyText));
            QVERIFY2(createMs < 2500, qPrintable(QString::number(createMs)));
            QVERIFY(!QFileInfo::exists(folder));

            const auto [status, statusMs] = timed("GET", "/api/status", {});
            QCOMPARE(status.status(), 200);
            QVERIFY2(statusMs < 2500, qPrintable(QString::number(statusMs)));
        }
        // A session request under the lock still gets its identifier at once.
        const auto [session, sessionMs] = timed("POST", "/api/sessions", R"({"eventId":1})");
        QCOMPARE(session.status(), 200);
        QVERIFY2(sessionMs < 2500, qPrintable(QString::number(sessionMs)));
        sessionId = json(session).value("sessionId").toString();
        QVERIFY(!sessionId.isEmpty());
        // The session row is not yet in the database while the lock is held.
        QVERIFY(m_db->getSession(sessionId).isEmpty());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Once the lock is released, the deferred session row is written and reads as active.
    QVERIFY(m_db->waitForDeferredWrites(TestWaits::kLongMs));
    QCOMPARE(m_db->getSession(sessionId).value("status").toString(), QStringLiteral("active"));
    // With the lock gone the same event is made, in the folder the failed tries left free.
    QCOMPARE(json(call("POST", "/api/events", R"({"name":"Locked_out"})")).value("ok").toBool(), true);
    QVERIFY(QFileInfo(folder + QStringLiteral("/Originals")).isDir());
}

// Twenty clients ask at once for an event's list of 10,000 photos: each gets the whole list, and
// the status is answered meanwhile instead of after twenty lists were written out in turn.
void TestHttpBridge::longPhotoListsLeaveOthersAnswered()
{
    EventRecord event;
    event.name = QStringLiteral("Many photos");
    const int eventId = m_db->createEvent(event);
    QVERIFY(eventId > 0);
    {
        // The 10,000 photo rows are written directly in one transaction, which keeps setup short.
        QSqlQuery q(m_db->database());
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                                         "VALUES (?, ?, 'original', ?, ?)")));
        for (int i = 0; i < 10000; ++i) {
            q.addBindValue(eventId);
            // For example, row 1234 gets IMG_01234.JPG, session suffix 154 (1234 / 8), and time
            // 10:02:03, with minutes 1234 / 600 = 2 and seconds 123 % 60 = 3. The field widths are
            // minimums, so suffixes past 99 grow to three digits.
            q.addBindValue(QStringLiteral("/photos/many/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("session_20260101_1010%1").arg(i / 8, 2, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("2026-01-01T10:%1:%2").arg(i / 600 % 60, 2, 10, QLatin1Char('0')).arg(i / 10 % 60, 2, 10, QLatin1Char('0')));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
    }
    // The list as the front builds it on the spot.
    const QVariantList expected = m_events->getEventPhotos(eventId);
    QCOMPARE(expected.size(), 10000);

    const QByteArray path = "/api/events/" + QByteArray::number(eventId) + "/photos";
    std::vector<std::unique_ptr<QTcpSocket>> lists;
    std::vector<QByteArray> got(20);
    // All twenty connections are open before the clock starts, so only request handling is timed.
    for (int i = 0; i < 20; ++i) {
        lists.push_back(std::make_unique<QTcpSocket>());
        lists.back()->connectToHost(QHostAddress::LocalHost, m_bridge->serverPort());
        QVERIFY(lists.back()->waitForConnected(TestWaits::kLongMs));
    }
    QElapsedTimer clock;
    clock.start();
    // All twenty list requests are sent before the status request.
    for (auto &socket : lists)
        socket->write(requestBytes("GET", path));
    const RawReply status = exchange(m_bridge->serverPort(), requestBytes("GET", "/api/status"), 60000);
    const qint64 statusMs = clock.elapsed();
    QCOMPARE(status.status(), 200);
    // Waits until every list socket has closed and been drained, collecting each reply's bytes.
    QVERIFY(waitUntil([&] {
        bool all = true;
        for (size_t i = 0; i < lists.size(); ++i) {
            got[i] += lists[i]->readAll();
            all = all && lists[i]->state() != QAbstractSocket::ConnectedState && lists[i]->bytesAvailable() == 0;
        }
        return all;
    }, 120000));
    const qint64 listsMs = clock.elapsed();
    for (const QByteArray &bytes : got) {
        // Each reply is wrapped as a closed RawReply so its status and body can be read.
        const RawReply reply{bytes, true};
        QCOMPARE(reply.status(), 200);
        const QJsonArray photos = json(reply).value("photos").toArray();
        QCOMPARE(photos.size(), 10000);
        QCOMPARE(photos.first().toObject(), QJsonObject::fromVariantMap(expected.first().toMap()));
        QCOMPARE(photos.last().toObject(), QJsonObject::fromVariantMap(expected.last().toMap()));
    }
    qInfo() << "status answered after" << statusMs << "ms, the twenty lists after" << listsMs << "ms";
    // Built one after another on the GUI thread, the status waited for all twenty lists.
    QVERIFY2(statusMs * 2 < listsMs, qPrintable(QStringLiteral("status after %1 ms, lists after %2 ms").arg(statusMs).arg(listsMs)));
}

void TestHttpBridge::sessionRoutes()
{
    EventRecord event;
    event.name = QStringLiteral("Sessions");
    const int eventId = m_db->createEvent(event);
    QVERIFY(eventId > 0);
    // Without "hwid" the session is the scripting client's.
    RawReply reply = call("POST", "/api/sessions", QByteArray(R"({"eventId":)") + QByteArray::number(eventId) + "}");
    QCOMPARE(reply.status(), 200);
    const QString sessionId = json(reply).value("sessionId").toString();
    // The identifier has the form session_, eight digits, six digits and four upper-case hex
    // digits.
    QVERIFY(QRegularExpression(R"(^session_\d{8}_\d{6}_[0-9A-F]{4}$)").match(sessionId).hasMatch());

    const QJsonObject info = json(call("GET", "/api/sessions/" + sessionId.toUtf8()));
    // The session row records "python-client" as its hwid, the given event id and the status
    // active.
    QCOMPARE(info.value("hwid").toString(), QStringLiteral("python-client"));
    QCOMPARE(info.value("event_id").toInt(-1), eventId);
    QCOMPARE(info.value("status").toString(), QStringLiteral("active"));
    // An unknown session id is answered with an empty object.
    QCOMPARE(call("GET", "/api/sessions/session_unknown").body(), QByteArray("{}"));

    // The photos of the session come from its photos rows.
    QCOMPARE(call("GET", "/api/sessions/" + sessionId.toUtf8() + "/photos").body(), QByteArray(R"({"photos":[]})"));
    for (const char *name : {"a.jpg", "b.jpg"}) {
        PhotoRecord photo;
        // The photo rows point to event 1 but carry this session's id; the session's list is drawn
        // from the session id alone.
        photo.eventId = 1;
        photo.filePath = QStringLiteral("/photos/") + name;
        photo.sessionId = sessionId;
        photo.type = "original";
        QVERIFY(m_db->addPhoto(photo));
    }
    // The paths come back as plain strings, in the order the rows were added.
    QCOMPARE(call("GET", "/api/sessions/" + sessionId.toUtf8() + "/photos").body(),
             QByteArray(R"({"photos":["/photos/a.jpg","/photos/b.jpg"]})"));

    // A trailing slash on the collection path is accepted, and a given hwid is stored as sent.
    reply = call("POST", "/api/sessions/", QByteArray(R"({"hwid":"booth-7","eventId":)") + QByteArray::number(eventId) + "}");
    const QString second = json(reply).value("sessionId").toString();
    QCOMPARE(json(call("GET", "/api/sessions/" + second.toUtf8())).value("event_id").toInt(), eventId);
    QCOMPARE(json(call("GET", "/api/sessions/" + second.toUtf8())).value("hwid").toString(), QStringLiteral("booth-7"));
}

// Input the booth should not keep is refused with 400 and a reason, and nothing is stored: texts
// longer than the operator's screens allow, events that do not exist, bodies that do not parse.
void TestHttpBridge::inputThatCannotBeKeptIsRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // 64 bytes under 1 MiB leave room for the JSON around the name, so the body stays within
    // MaxBodyBytes and is refused by the name check with 400 rather than by the size limit with
    // 413.
    const QByteArray mib(1024 * 1024 - 64, 'n');
    QTest::newRow("1 MiB event name") << QByteArray("/api/events") << R"({"name":")" + mib + R"("})"
                                      << QStringLiteral("Tên sự kiện tối đa 100 ký tự");
    QTest::newRow("101-character event name") << QByteArray("/api/events")
                                              << R"({"name":")" + QByteArray(101, 'a') + R"("})"
                                              << QStringLiteral("Tên sự kiện tối đa 100 ký tự");
    // A location far over its limit, also inside the body limit.
    QTest::newRow("900 KB location") << QByteArray("/api/events")
                                     << R"({"name":"Hall","location":")" + QByteArray(900 * 1024, 'l') + R"("})"
                                     << QStringLiteral("Địa điểm tối đa 200 ký tự");
    QTest::newRow("event name with a line break") << QByteArray("/api/events") << QByteArray(R"({"name":"a
b"})")
                                                  << QStringLiteral("Tên sự kiện tối đa 100 ký tự");
    // 101 letters of three bytes each are refused by the name's length limit.
    QTest::newRow("101 x ệ") << QByteArray("/api/events") << R"({"name":")" + QStringLiteral("ệ").repeated(101).toUtf8() + R"("})"
                             << QStringLiteral("Tên sự kiện tối đa 100 ký tự");
    // Half a surrogate pair parses, but has no UTF-8 form: the row and the folder would differ.
    QTest::newRow("event name with a lone surrogate") << QByteArray("/api/events") << QByteArray(R"({"name":"a\ud800b"})")
                                                      << QStringLiteral("Tên sự kiện có ký tự hỏng");
    QTest::newRow("event name with a lone low surrogate") << QByteArray("/api/events") << QByteArray(R"({"name":"\udc00ab"})")
                                                          << QStringLiteral("Tên sự kiện có ký tự hỏng");
    QTest::newRow("event name with a right-to-left override")
        << QByteArray("/api/events") << QByteArray(R"({"name":"Gala\u202Egpj.exe"})")
        << QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ");
    QTest::newRow("event name with an isolate") << QByteArray("/api/events") << QByteArray(R"({"name":"Gala\u2067x"})")
                                                << QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ");
    // Shown the same as "Gala", kept with the invisible mark in its folder's name.
    QTest::newRow("event name with a right-to-left mark") << QByteArray("/api/events") << QByteArray(R"({"name":"Gala\u200F"})")
                                                          << QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ");
    // The paragraph separator arrives as raw UTF-8 bytes rather than a JSON escape, and is refused
    // with the same text as the direction marks.
    QTest::newRow("event name with a paragraph separator, unescaped")
        << QByteArray("/api/events") << QByteArray("{\"name\":\"Gala\xE2\x80\xA9Night\"}")
        << QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ");
    QTest::newRow("location with a lone surrogate") << QByteArray("/api/events")
                                                    << QByteArray(R"({"name":"Hall","location":"x\udc00"})")
                                                    << QStringLiteral("Địa điểm tối đa 200 ký tự");
    QTest::newRow("event without a name") << QByteArray("/api/events") << QByteArray(R"({"location":"x"})")
                                          << QStringLiteral("Thiếu tên sự kiện");
    QTest::newRow("event name not a text") << QByteArray("/api/events") << QByteArray(R"({"name":42})")
                                           << QStringLiteral("Thiếu tên sự kiện");
    QTest::newRow("date that is no date") << QByteArray("/api/events") << QByteArray(R"({"name":"Hall","date":"soon"})")
                                          << QStringLiteral("Ngày không hợp lệ");
    QTest::newRow("event body that does not parse") << QByteArray("/api/events") << QByteArray(R"({"name":"Hall")")
                                                    << QStringLiteral("Nội dung yêu cầu phải là một đối tượng JSON");
    QTest::newRow("event body an array") << QByteArray("/api/events") << QByteArray(R"(["Hall"])")
                                         << QStringLiteral("Nội dung yêu cầu phải là một đối tượng JSON");
    QTest::newRow("session for event -1") << QByteArray("/api/sessions") << QByteArray(R"({"eventId":-1})")
                                          << QStringLiteral("Event id không hợp lệ");
    // 1099511627776 is 2^40, too large for an int, so it is refused as a bad id rather than cut
    // down.
    QTest::newRow("session for event 2^40") << QByteArray("/api/sessions") << QByteArray(R"({"eventId":1099511627776})")
                                            << QStringLiteral("Event id không hợp lệ");
    // A fractional number or a string holding a number is refused as an event id too.
    QTest::newRow("session for event 1.5") << QByteArray("/api/sessions") << QByteArray(R"({"eventId":1.5})")
                                           << QStringLiteral("Event id không hợp lệ");
    QTest::newRow("session for event \"1\"") << QByteArray("/api/sessions") << QByteArray(R"({"eventId":"1"})")
                                             << QStringLiteral("Event id không hợp lệ");
    QTest::newRow("session without event") << QByteArray("/api/sessions") << QByteArray(R"({"hwid":"x"})")
                                           << QStringLiteral("Event id không hợp lệ");
    // A well-formed id of an event that does not exist gets its own text.
    QTest::newRow("session for an event that is not there") << QByteArray("/api/sessions")
                                                            << QByteArray(R"({"eventId":424242})")
                                                            << QStringLiteral("Sự kiện không tồn tại");
    QTest::newRow("session body that does not parse") << QByteArray("/api/sessions") << QByteArray("{broken")
                                                      << QStringLiteral("Nội dung yêu cầu phải là một đối tượng JSON");
    // An hwid must hold 1 to 64 characters: 65 and empty are both refused.
    QTest::newRow("session with a 65-character hwid")
        << QByteArray("/api/sessions") << R"({"eventId":1,"hwid":")" + QByteArray(65, 'h') + R"("})"
        << QStringLiteral("hwid phải là chuỗi từ 1 đến 64 ký tự");
    QTest::newRow("session with an empty hwid") << QByteArray("/api/sessions") << QByteArray(R"({"eventId":1,"hwid":""})")
                                                << QStringLiteral("hwid phải là chuỗi từ 1 đến 64 ký tự");
    // A camera value route also refuses a body that is not a JSON object.
    QTest::newRow("camera value body that does not parse") << QByteArray("/api/camera/iso") << QByteArray("value=400")
                                                           << QStringLiteral("Nội dung yêu cầu phải là một đối tượng JSON");
}

void TestHttpBridge::inputThatCannotBeKeptIsRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // The session rows need event 1 to exist; it is created once, and creation must return id 1.
    if (m_db->getEvent(1).id != 1) {
        EventRecord first;
        first.name = QStringLiteral("First");
        QCOMPARE(m_db->createEvent(first), 1);
    }
    // Returns the row count of the named table, or -1 if the query fails; only fixed table names
    // are passed in.
    const auto count = [this](const char *table) {
        QSqlQuery q(m_db->database());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next() ? q.value(0).toInt() : -1;
    };
    const int events = count("events");
    const int sessions = count("sessions");
    // The 30-second limit covers the near-1 MiB bodies.
    const RawReply reply = exchange(m_bridge->serverPort(), requestBytes("POST", path, body), 30000);
    QCOMPARE(reply.status(), 400);
    // The error is checked as a prefix, so a longer message that begins with the expected text
    // passes.
    QVERIFY2(json(reply).value("error").toString().startsWith(error), reply.body().constData());
    QCOMPARE(count("events"), events);
    QCOMPARE(count("sessions"), sessions);
    // Counts are taken again after deferred writes finish, so a session row written late cannot
    // slip past the check.
    QVERIFY(m_db->waitForDeferredWrites(TestWaits::kLongMs));
    QCOMPARE(count("sessions"), sessions);
}

void TestHttpBridge::settingsRoutes()
{
    QCOMPARE(call("POST", "/api/settings/camera_iso", R"({"value":"400"})").body(), QByteArray(R"({"ok":true})"));
    QCOMPARE(call("GET", "/api/settings/camera_iso").body(), QByteArray(R"({"key":"camera_iso","value":"400"})"));
    // A key that was never stored answers 200 with an empty value.
    QCOMPARE(call("GET", "/api/settings/timelapse_enabled").body(), QByteArray(R"({"key":"timelapse_enabled","value":""})"));
    // A value that is not a JSON string reads as the empty text, which a flag does not take.
    const RawReply number = call("POST", "/api/settings/mirror_mode", R"({"value":7})");
    QCOMPARE(number.status(), 400);
    // The refused write stores nothing, so the database default "absent" comes back.
    QCOMPARE(m_db->getSetting("mirror_mode", "absent"), QStringLiteral("absent"));
}

// Every key a script can reach, and what it may store there.
void TestHttpBridge::settingsAllowList_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("readStatus");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<QString>("written");
    // Rows with exists false are never seeded, and the key must still be absent after the write.
    QTest::addColumn<bool>("exists"); // stored before the requests; otherwise it must not appear
    // Writable, with a value that passes its check.
    QTest::newRow("iso") << QByteArray("camera_iso") << 200 << 200 << "Auto" << true;
    QTest::newRow("aperture") << QByteArray("camera_aperture") << 200 << 200 << "5.6" << true;
    QTest::newRow("shutter") << QByteArray("camera_shutter") << 200 << 200 << "1/250" << true;
    QTest::newRow("white balance") << QByteArray("camera_wb") << 200 << 200 << "Daylight" << true;
    QTest::newRow("live-view width") << QByteArray("live_view_max_width") << 200 << 200 << "1280" << true;
    QTest::newRow("live-view rate") << QByteArray("live_view_target_fps") << 200 << 200 << "25" << true;
    QTest::newRow("mirror") << QByteArray("mirror_mode") << 200 << 200 << "true" << true;
    QTest::newRow("adaptive freeze") << QByteArray("liveview_freeze_adaptive") << 200 << 200 << "false" << true;
    // Readable switches, not writable.
    QTest::newRow("payment switch") << QByteArray("payment_enabled") << 200 << 403 << "false" << true;
    QTest::newRow("countdown") << QByteArray("capture_session_countdown") << 200 << 403 << "5" << true;
    // Money, internal state, the guest's QR, paths, devices, secrets: neither.
    const char *hidden[] = {"price_cut", "price_nocut", "selfbooth_price1", "print_options_cut", "default_print_qty",
                            "voucher_enabled", "voucher_expiry_date", "bank_transfer_enabled", "cash_payment_enabled",
                            "payment_account_no", "cloud_report_outbox", "payment_consumed_transaction_ids",
                            "cash_credit_received", "layout_normalize_v3_done", "cloud_vouchers_version",
                            "selfbooth_gallery_base_url", "idle_screen_image", "idle_screen_video", "timelapse_frame",
                            "dashboard_bg_image", "print_margin/DNP/l", "bill_acceptor_port", "shutter_button_port",
                            "security_enabled", "staff_locked_tabs", "admin_pin", "staff_lock_pin", "payment_sepay_key",
                            "cloud_access_token", "image_resolution_mode"};
    // Each hidden key becomes its own row, named by the key, refused both ways, seeded so a leaked
    // read would show "original".
    for (const char *key : hidden)
        QTest::newRow(key) << QByteArray(key) << 403 << 403 << "[]" << true;
    // Unknown keys and look-alikes of a writable key are not created.
    QTest::newRow("unknown") << QByteArray("never_set") << 403 << 403 << "1" << false;
    // Encoded forms, a trailing slash, a zero-width character and a change of case are all refused
    // with 403 and create no row, so the key must match an allowed name exactly as received.
    QTest::newRow("percent-encoded") << QByteArray("camera%5Fiso") << 403 << 403 << "100" << false;
    QTest::newRow("trailing slash") << QByteArray("camera_iso/") << 403 << 403 << "100" << false;
    QTest::newRow("encoded NUL") << QByteArray("camera_iso%00") << 403 << 403 << "100" << false;
    QTest::newRow("zero-width space") << QByteArray("camera_iso\xE2\x80\x8B") << 403 << 403 << "100" << false;
    QTest::newRow("upper case") << QByteArray("CAMERA_ISO") << 403 << 403 << "100" << false;
    QTest::newRow("look-alike of a price") << QByteArray("price_cut%20") << 403 << 403 << "1" << false;
}

void TestHttpBridge::settingsAllowList()
{
    QFETCH(QByteArray, key);
    QFETCH(int, readStatus);
    QFETCH(int, writeStatus);
    QFETCH(QString, written);
    QFETCH(bool, exists);
    const QString name = QString::fromUtf8(key);
    // Only existing keys are seeded with "original", so a successful read can be told apart by
    // that text.
    if (exists)
        QVERIFY(m_events->setAppSetting(name, "original"));
    const RawReply read = call("GET", "/api/settings/" + key);
    QCOMPARE(read.status(), readStatus);
    // The seeded text appears in the body exactly when the read is allowed.
    QCOMPARE(read.body().contains("original"), readStatus == 200);
    const RawReply write = call("POST", "/api/settings/" + key, QJsonDocument(QJsonObject{{"value", written}}).toJson());
    QCOMPARE(write.status(), writeStatus);
    const QString stored = m_db->getSetting(name, "absent");
    // An allowed write stores the new value; a refused one leaves "original" on a seeded key and
    // no row on a key that was not seeded.
    QCOMPARE(stored, writeStatus == 200 ? written : exists ? QStringLiteral("original") : QStringLiteral("absent"));
}

void TestHttpBridge::settingValuesAreChecked_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    // Flags take only lower-case "true" or "false".
    QTest::newRow("flag true") << QByteArray("mirror_mode") << "true" << true;
    QTest::newRow("flag word") << QByteArray("mirror_mode") << "yes" << false;
    QTest::newRow("flag case") << QByteArray("mirror_mode") << "TRUE" << false;
    // Widths from 320 to 3840 pass; larger, negative or with a unit are refused.
    QTest::newRow("width low end") << QByteArray("live_view_max_width") << "320" << true;
    QTest::newRow("width high end") << QByteArray("live_view_max_width") << "3840" << true;
    QTest::newRow("width too large") << QByteArray("live_view_max_width") << "99999" << false;
    QTest::newRow("width negative") << QByteArray("live_view_max_width") << "-1" << false;
    QTest::newRow("width with unit") << QByteArray("live_view_max_width") << "1280px" << false;
    // A rate of 0 is refused and 60 passes; leading space is refused.
    QTest::newRow("fps zero") << QByteArray("live_view_target_fps") << "0" << false;
    QTest::newRow("fps 60") << QByteArray("live_view_target_fps") << "60" << true;
    QTest::newRow("fps padded") << QByteArray("live_view_target_fps") << " 30" << false;
    // Labels may hold spaces, signs, slashes and non-ASCII letters, but not control characters, a
    // URL-like path, or 33 characters.
    QTest::newRow("exposure compensation label") << QByteArray("camera_iso") << "+1 1/3" << true;
    QTest::newRow("Vietnamese label") << QByteArray("camera_wb") << QString::fromUtf8("Tự động") << true;
    QTest::newRow("control character") << QByteArray("camera_iso") << "400\n" << false;
    QTest::newRow("path") << QByteArray("camera_wb") << "file:///etc/passwd" << false;
    QTest::newRow("too long") << QByteArray("camera_aperture") << QString(33, QLatin1Char('1')) << false;
}

void TestHttpBridge::settingValuesAreChecked()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    const QString name = QString::fromUtf8(key);
    // Seeding "before" shows a refused value leaves the old one untouched.
    QVERIFY(m_events->setAppSetting(name, "before"));
    const RawReply reply = call("POST", "/api/settings/" + key, QJsonDocument(QJsonObject{{"value", value}}).toJson());
    QCOMPARE(reply.status(), accepted ? 200 : 400);
    QCOMPARE(m_db->getSetting(name, "absent"), accepted ? value : QStringLiteral("before"));
    // Every refusal carries a non-empty error text.
    if (!accepted)
        QVERIFY(!json(reply).value("error").toString().isEmpty());
}

// What a script may send as the body of a write: only a JSON object with a fitting "value" is
// stored, and numbers and flags are stored in one form whatever form they came in.
void TestHttpBridge::settingBodiesAreChecked_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored"); // "before" when refused
    // A form body, a bare number and an array are refused: only a JSON object is read.
    QTest::newRow("form body") << QByteArray("camera_iso") << QByteArray("value=400") << 400 << "before";
    QTest::newRow("bare number") << QByteArray("camera_iso") << QByteArray("400") << 400 << "before";
    QTest::newRow("array") << QByteArray("camera_iso") << QByteArray(R"(["400"])") << 400 << "before";
    // A missing "value", null, a number or an object where a label is expected, an empty label and
    // a label with leading space are refused.
    QTest::newRow("no value") << QByteArray("camera_iso") << QByteArray(R"({"iso":"400"})") << 400 << "before";
    QTest::newRow("null value") << QByteArray("camera_wb") << QByteArray(R"({"value":null})") << 400 << "before";
    QTest::newRow("number for a label") << QByteArray("camera_iso") << QByteArray(R"({"value":400})") << 400 << "before";
    QTest::newRow("object for a label") << QByteArray("camera_shutter") << QByteArray(R"({"value":{"a":1}})") << 400 << "before";
    QTest::newRow("empty label") << QByteArray("camera_aperture") << QByteArray(R"({"value":""})") << 400 << "before";
    QTest::newRow("padded label") << QByteArray("camera_aperture") << QByteArray(R"({"value":" 5.6"})") << 400 << "before";
    // The bytes C3 28 are not valid UTF-8, so the body is refused.
    QTest::newRow("invalid UTF-8") << QByteArray("camera_wb") << QByteArray("{\"value\":\"Day\xC3\x28light\"}") << 400 << "before";
    QTest::newRow("empty body") << QByteArray("camera_wb") << QByteArray() << 400 << "before";
    // Two JSON objects in a row are refused rather than reading the first.
    QTest::newRow("two documents") << QByteArray("camera_wb") << QByteArray(R"({"value":"A"}{"value":"B"})") << 400 << "before";
    QTest::newRow("label") << QByteArray("camera_shutter") << QByteArray(R"({"value":"1/125"})") << 200 << "1/125";
    // Numbers are stored in one canonical form: "0320" becomes 320 and "0000030" becomes 30, and a
    // JSON number 1280 is stored as "1280".
    QTest::newRow("leading zero") << QByteArray("live_view_max_width") << QByteArray(R"({"value":"0320"})") << 200 << "320";
    QTest::newRow("width as a number") << QByteArray("live_view_max_width") << QByteArray(R"({"value":1280})") << 200 << "1280";
    // Fractions and a leading plus sign are refused for a width, and 61 is beyond the rate range.
    QTest::newRow("width as a fraction") << QByteArray("live_view_max_width") << QByteArray(R"({"value":1280.5})") << 400 << "before";
    QTest::newRow("width with a sign") << QByteArray("live_view_max_width") << QByteArray(R"({"value":"+640"})") << 400 << "before";
    QTest::newRow("fps as a number") << QByteArray("live_view_target_fps") << QByteArray(R"({"value":25})") << 200 << "25";
    QTest::newRow("fps out of range") << QByteArray("live_view_target_fps") << QByteArray(R"({"value":61})") << 400 << "before";
    QTest::newRow("fps many zeros") << QByteArray("live_view_target_fps") << QByteArray(R"({"value":"0000030"})") << 200 << "30";
    // A JSON boolean is stored as "false", but a number for a flag is refused.
    QTest::newRow("flag as a boolean") << QByteArray("mirror_mode") << QByteArray(R"({"value":false})") << 200 << "false";
    QTest::newRow("flag as a number") << QByteArray("mirror_mode") << QByteArray(R"({"value":1})") << 400 << "before";
}

void TestHttpBridge::settingBodiesAreChecked()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, stored);
    const QString name = QString::fromUtf8(key);
    // Seeded "before" matches the stored column for refused rows.
    QVERIFY(m_events->setAppSetting(name, "before"));
    const RawReply reply = call("POST", "/api/settings/" + key, body);
    QVERIFY2(reply.status() == status, reply.bytes.constData());
    QCOMPARE(m_db->getSetting(name, "absent"), stored);
    // The route reads back the same value the database holds.
    QCOMPARE(json(call("GET", "/api/settings/" + key)).value("value").toString(), stored);
    if (status != 200)
        QVERIFY(!json(reply).value("error").toString().isEmpty());
}

// QTEST_MAIN generates main(), which creates the application object so the bridge's sockets and
// timers have an event loop to run on, then runs the test slots.
QTEST_MAIN(TestHttpBridge)
#include "tst_httpbridge.moc"
