// Loopback load on the local HTTP interface: keeps 200 connections open at once, mixing valid,
// malformed, slow, stalled and oversized requests, and checks every answer and the process's
// memory. Bounded in count and time; exits non-zero on any wrong answer.
//   bench_httpload [--smoke] [--total N]
#include "app/http/httpbridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

qint64 rssKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

enum Kind { Valid, Malformed, HugeHead, HugeBody, Slow, Stalled, MegabyteBody, ForeignHost, KindCount };
const char *kindNames[KindCount] = {"valid", "malformed", "huge-head", "huge-body", "slow", "stalled", "1MiB-body", "foreign-host"};
const int expectedStatus[KindCount] = {200, 400, 413, 413, 200, 408, 200, 403};

class Client : public QObject
{
public:
    Client(Kind kind, quint16 port, std::function<void(Client *, bool)> done)
        : m_kind(kind)
        , m_done(std::move(done))
    {
        connect(&m_socket, &QTcpSocket::connected, this, [this] { send(); });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_reply += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            m_error = m_socket.errorString();
            if (e != QAbstractSocket::RemoteHostClosedError)
                finish();
        });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(); });
        m_deadline.start(15000);
        // The server's clock starts at its accept, after this; a request this process wrote
        // well inside the head time-out from here must be answered.
        m_age.start();
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    Kind kind() const { return m_kind; }
    bool late() const { return m_late; }
    QString error() const { return m_error; }
    int status() const
    {
        const QList<QByteArray> parts = m_reply.left(m_reply.indexOf("\r\n")).split(' ');
        return parts.size() > 1 ? parts.at(1).toInt() : 0;
    }

private:
    void send()
    {
        const QByteArray status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        switch (m_kind) {
        case Valid: m_socket.write(status); break;
        case Malformed: m_socket.write("GARBAGE\r\n\r\n"); break;
        case HugeHead: m_socket.write("GET /api/status HTTP/1.1\r\nX-Fill: " + QByteArray(20000, 'h')); break;
        case HugeBody:
            m_socket.write("POST /api/status HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n" + QByteArray(2 * 1024 * 1024, 'b'));
            break;
        case Slow: {
            // One byte every 10 ms: slow, but complete well inside the time-out.
            auto *drip = new QTimer(this);
            connect(drip, &QTimer::timeout, this, [this, drip, status] {
                if (m_sent >= status.size() || m_socket.state() != QAbstractSocket::ConnectedState) {
                    drip->stop();
                    return;
                }
                m_socket.write(status.mid(m_sent++, 1));
                if (m_sent == status.size())
                    m_sentMs = m_age.elapsed();
            });
            drip->start(10);
            break;
        }
        case Stalled: m_socket.write("GET /api/status HTTP/1.1\r\nHost: 127."); break;
        case MegabyteBody:
            m_socket.write("POST /api/status HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + QByteArray(1024 * 1024, ' '));
            break;
        case ForeignHost: m_socket.write("GET /api/status HTTP/1.1\r\nHost: rebind.example\r\n\r\n"); break;
        default: break;
        }
        if (m_kind != Slow)
            m_sentMs = m_age.elapsed();
    }
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_socket.isOpen())
            m_reply += m_socket.readAll();
        m_deadline.stop();
        // A client that this process itself could not get out in time (on a loaded machine its
        // thread may be held up for seconds, the slow one's timers starved) rightly meets the
        // head time-out.
        m_late = m_sentMs < 0 || m_sentMs > HttpBridge::DefaultHeadTimeoutMs * 2 / 3;
        const bool ok = (status() == expectedStatus[m_kind] || (m_late && status() == 408))
                        && (m_kind != Valid || m_reply.endsWith(R"("liveViewActive":false,"ok":true})"));
        m_socket.abort();
        m_done(this, ok);
    }

    Kind m_kind;
    QTcpSocket m_socket;
    QByteArray m_reply;
    QTimer m_deadline;
    QString m_error;
    QElapsedTimer m_age;
    int m_sent = 0;
    qint64 m_sentMs = -1;
    bool m_late = false;
    bool m_finished = false;
    std::function<void(Client *, bool)> m_done;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke")) || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    int total = smoke ? 400 : 4000;
    const int totalAt = int(args.indexOf(QStringLiteral("--total")));
    if (totalAt >= 0 && totalAt + 1 < args.size())
        total = args.at(totalAt + 1).toInt();
    // The smoke run in CI keeps fewer at once: clients and server share this process, and on a
    // loaded two-core machine 200 at once starve the clients' own thread past the time-outs.
    const int concurrent = smoke ? 50 : 200;

    // The server runs on a thread of its own, as it runs on the GUI thread of the booth, so that
    // the clients' work here does not count against its time-outs.
    QThread serverThread;
    serverThread.start();
    HttpBridge bridge;
    bridge.moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(&bridge, [&] {
        bridge.setRequestTimeout(5000); // stalled clients set the pace; keep the run short
        listening = bridge.start(0);
    }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 2;
    }
    const quint16 port = bridge.serverPort();
    const qint64 rssStart = rssKiB();
    qint64 rssPeak = rssStart;
    int started = 0, finished = 0, failed = 0, maxOpen = 0, lateSenders = 0;
    int perKindFailed[KindCount] = {};
    QElapsedTimer clock;
    clock.start();

    std::function<void()> launch;
    auto done = [&](Client *client, bool ok) {
        ++finished;
        lateSenders += client->late() && client->kind() != Stalled ? 1 : 0;
        if (!ok) {
            ++failed;
            ++perKindFailed[client->kind()];
            if (failed <= 20)
                std::fprintf(stderr, "wrong answer for %s: status %d (%s)\n", kindNames[client->kind()], client->status(), qPrintable(client->error()));
        }
        client->deleteLater();
        if (started < total)
            launch();
        else if (finished == total)
            app.quit();
    };
    launch = [&] {
        const Kind kind = Kind(started % KindCount);
        ++started;
        new Client(kind, port, done);
    };
    QTimer sampler;
    // The count is taken on the server's thread and never waited for here: a client thread held
    // up behind a busy server would send its requests late and meet the time-outs itself.
    std::atomic<int> maxOpenSeen{0};
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        rssPeak = qMax(rssPeak, rssKiB());
        QMetaObject::invokeMethod(&bridge, [&] {
            maxOpenSeen.store(qMax(maxOpenSeen.load(), bridge.openConnectionCount()));
        }, Qt::QueuedConnection);
    });
    sampler.start(20);
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "load run did not finish in 120 s\n");
        app.exit(3);
    });
    for (int i = 0; i < concurrent && started < total; ++i)
        launch();
    const int rc = app.exec();
    sampler.stop();
    QMetaObject::invokeMethod(&bridge, [&] {
        bridge.stop();
        bridge.moveToThread(app.thread());
    }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    maxOpen = maxOpenSeen.load();
    QCoreApplication::processEvents();

    const qint64 rssEnd = rssKiB();
    std::printf("http load: %d connections (%d at once), %d wrong answers, %.1f s\n", total, concurrent, failed,
                clock.elapsed() / 1000.0);
    std::printf("  most open at the server: %d\n", maxOpen);
    if (lateSenders)
        std::printf("  requests this process sent late (busy machine): %d\n", lateSenders);
    std::printf("  RSS: start %lld KiB, peak %lld KiB, end %lld KiB\n", rssStart, rssPeak, rssEnd);
    for (int k = 0; k < KindCount; ++k) {
        if (perKindFailed[k])
            std::printf("  %s: %d wrong\n", kindNames[k], perKindFailed[k]);
    }
    if (rc != 0)
        return rc;
    // The server buffers at most one bounded request per connection: 200 connections of at most
    // ~1 MiB each, plus the clients' own buffers in this process.
    const bool memoryBounded = rssPeak - rssStart < 400 * 1024;
    if (!memoryBounded)
        std::printf("  memory grew beyond bound\n");
    return failed == 0 && memoryBounded ? 0 : 1;
}
