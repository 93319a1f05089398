/*
 * Serves a small HTTP/1.1 API on 127.0.0.1. Each accepted socket gets an HttpRequest entry.
 * onClientData buffers and parses the request and checks Host and Origin. It then either turns the
 * connection into a server-sent event stream, hands a photo listing to the thread pool, or routes
 * the request at once to the camera, event, session or settings handlers. Each reply closes the
 * connection. Answered sockets linger until the peer closes or LingerMs ends, and a sweep timer
 * answers slow requests with 408. Captures are answered later, when the camera reports a stored
 * photo or an error.
 */
#include "app/http/httpbridge.h"

#include "app/http/httpaccesspolicy.h"
#include "app/http/httpinputpolicy.h"
#include "base/spacereserve.h"
#include "base/writablefolder.h"
#include "app/http/httprequestparser.h"
#include "app/http/httpsettingspolicy.h"
#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "camera/cameracontroller.h"
#include "events/eventmanager.h"
#include "events/eventmodel.h"
#include "session/sessionmanager.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// Status codes missing from this list still get a status line, with the phrase "Error".
QByteArray reasonText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}

// Empty parts are dropped, so "/12/photos/" and "12//photos" both give ["12", "photos"].
QStringList segmentsOf(const QString &rest)
{
    return rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QJsonArray toJsonArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Body text of each 503 sent because the connection or stream slots are used up.
const QString kServiceBusy = QStringLiteral("Quá nhiều kết nối");

} // namespace

HttpBridge::HttpBridge(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_sweepTimer(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpBridge::onNewConnection);
    // Sweeps every quarter of the shorter of the head and request timeouts, kept between 50 and
    // 1000 ms. Example: a shorter timeout of 400 ms sweeps every 100 ms, and 8000 ms hits the 1000
    // ms cap.
    m_sweepTimer->setInterval(qBound(50, qMin(DefaultHeadTimeoutMs, m_requestTimeoutMs) / 4, 1000));
    m_sweepTimer->setObjectName(QStringLiteral("requestSweep"));
    connect(m_sweepTimer, &QTimer::timeout, this, &HttpBridge::sweepStaleRequests);
    m_frameViewerTimer = new QTimer(this);
    // Single-shot and restarted by each frame request, so the live-view viewer is let go only
    // after polling pauses for m_frameViewerHoldMs.
    m_frameViewerTimer->setSingleShot(true);
    connect(m_frameViewerTimer, &QTimer::timeout, this, &HttpBridge::releaseFrameViewer);
}

HttpBridge::~HttpBridge()
{
    // The viewer is released before anything else, so the camera's viewer count drops even though
    // the bridge is going away.
    releaseFrameViewer();
    stop();
    m_requests.clear();
    m_streamClients.clear();
}

// Binds to the IPv4 loopback only. Port 0 lets the system pick a port, which serverPort() then
// reports.
bool HttpBridge::start(quint16 port)
{
    // A burst of clients must not overflow the kernel's accept queue before we can answer them.
    m_server->setListenBacklogSize(m_maxConnections);
    const bool ok = m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
    if (ok) {
        qDebug().noquote() << "HttpBridge: đang lắng nghe tại " << QStringLiteral("http://127.0.0.1:")
                           << m_server->serverPort();
        m_sweepTimer->start();
    } else {
        qWarning() << "HttpBridge: không thể mở port" << port << "–" << m_server->errorString();
    }
    return ok;
}

// Iterates over copies, so whatever closing a socket sets off cannot disturb the loop. The entries
// leave the tables later, through the queued disconnected handler.
void HttpBridge::stop()
{
    m_sweepTimer->stop();
    m_server->close();
    const QList<QTcpSocket *> open = m_requests.keys();
    for (QTcpSocket *socket : open)
        socket->close();
    const QList<QTcpSocket *> streams = m_streamClients;
    for (QTcpSocket *socket : streams)
        socket->close();
}

quint16 HttpBridge::serverPort() const
{
    return m_server->serverPort();
}

// The same formula as the constructor but with a 20 ms floor, so short timeouts are still swept
// often enough.
void HttpBridge::setRequestTimeout(int ms)
{
    m_requestTimeoutMs = ms;
    m_sweepTimer->setInterval(qBound(20, qMin(DefaultHeadTimeoutMs, ms) / 4, 1000));
}

int HttpBridge::openConnectionCount() const
{
    // Stream clients always count as open, whereas requests count only until they are answered.
    return requestCount() + int(m_streamClients.size());
}

int HttpBridge::requestCount() const
{
    // Answered connections only linger until the peer closes; they do not count as work.
    int open = 0;
    for (const HttpRequest &request : m_requests)
        open += request.answered ? 0 : 1;
    return open;
}

// Answered sockets that the peer has not closed yet; reply() compares this number with
// m_maxConnections.
int HttpBridge::lingeringCount() const
{
    return int(m_requests.size()) - requestCount();
}

// ---- connections ------------------------------------------------------------------------------

void HttpBridge::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        // A null socket means the queue emptied in the meantime.
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // Bounds what one connection can make us buffer before we look at it.
        socket->setReadBufferSize(64 * 1024);
        // At the limit, the oldest unanswered request at least SlowRequestAgeMs old is answered
        // 408 to make room. If none is that old, the newcomer is refused: it gets a 503 and is
        // counted in m_refusedOpen. Once m_maxConnections refusals are still open, further sockets
        // are aborted without a reply.
        if (requestCount() >= m_maxConnections && !evictSlowestRequest()) {
            if (m_refusedOpen >= m_maxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_refusedOpen;
            // The count drops when the socket object is destroyed, whether through the peer's
            // close or the linger timer.
            connect(socket, &QObject::destroyed, this, [this] { --m_refusedOpen; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Incoming bytes are read and discarded, so unread input does not turn the close into
            // a reset that loses the 503.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            socket->write(errorResponse(kServiceBusy, 503));
            finishSending(socket);
            // A peer that neither reads nor closes is cut off after LingerMs.
            QTimer::singleShot(LingerMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            continue;
        }
        HttpRequest request;
        // age counts from accept, not from the first byte, so a connection that never sends still
        // reaches the head timeout.
        request.age.start();
        m_requests.insert(socket, request);
        connect(socket, &QTcpSocket::readyRead, this, &HttpBridge::onClientData);
        // A write into a reset connection emits disconnected from inside write() or flush(). The
        // connection leaves our tables only from the event loop, so no caller ever holds a
        // request or a stream entry that a nested callback has already removed.
        connect(socket, &QTcpSocket::disconnected, this, &HttpBridge::onClientDisconnected, Qt::QueuedConnection);
    }
}

void HttpBridge::onClientData()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    auto it = m_requests.find(socket);
    if (it == m_requests.end()) {
        // A stream client has nothing more to say; any other socket is already on its way out.
        socket->readAll();
        return;
    }
    HttpRequest &request = it.value();
    // Once a request is answered, or is waiting for a capture or a photo list, further input is
    // drained and ignored. Each connection serves one request.
    if (request.answered || request.inProgress) {
        socket->readAll();
        return;
    }
    request.buffer.append(socket->readAll());
    // A false result returns with the bytes kept in buffer; the next readyRead appends to them and
    // parses again.
    if (!parseRequest(request))
        return;

    // Parser rejections are answered before the access checks: 413, 501, and 400 for any other
    // status.
    if (request.rejectStatus != 0) {
        const QString text = request.rejectStatus == 413   ? QStringLiteral("Yêu cầu quá lớn")
                             : request.rejectStatus == 501 ? QStringLiteral("Transfer-Encoding không được hỗ trợ")
                                                           : QStringLiteral("Yêu cầu không hợp lệ");
        reply(socket, request, errorResponse(text, request.rejectStatus));
        return;
    }
    const QByteArray refusal = accessRefusal(request);
    if (!refusal.isEmpty()) {
        reply(socket, request, refusal);
        return;
    }
    // The connection becomes an event stream. It leaves m_requests, so sweeps and request counts
    // no longer see it, and broadcastEvent feeds it from then on.
    if (request.path == QLatin1String("/api/stream")) {
        if (m_maxStreamClients < 1) {
            reply(socket, request, withAllowedOrigin(errorResponse(kServiceBusy, 503), request));
            return;
        }
        // Example: with two stream slots full, a third subscriber aborts the first one in the
        // list.
        while (m_streamClients.size() >= m_maxStreamClients) {
            // An idle subscriber looks like a quiet one: the oldest makes room for the newest.
            QTcpSocket *oldest = m_streamClients.takeFirst();
            qWarning() << "HttpBridge: stream slots full, dropping the oldest stream client";
            oldest->abort();
        }
        QByteArray head = streamHead();
        const QString origin = request.headers.value(QStringLiteral("origin"));
        // The stream head has no CORS header of its own, so an allowed Origin is spliced in right
        // after Cache-Control.
        if (!origin.isEmpty() && isLoopbackOrigin(origin)) {
            head.replace("Cache-Control: no-cache\r\n",
                         "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: " + origin.toUtf8() + "\r\nVary: Origin\r\n");
        }
        m_requests.erase(it);
        m_streamClients.append(socket);
        socket->write(head);
        socket->flush();
        return;
    }
    // Photo lists are answered later from the thread pool and never reach routeRequest.
    if (startPhotoListing(socket, request))
        return;
    // Tells startCapture which socket to answer later. It is null outside this call, so a capture
    // started elsewhere gets its answer at once.
    m_routing = socket;
    const QByteArray answer = routeRequest(request);
    m_routing = nullptr;
    if (answer.isEmpty()) {
        // A capture under way: answered once its photo is on disk, or with why it is not.
        request.inProgress = true;
        // The capture wait replaces the general timeout for this request when the sweep judges it.
        request.timeoutMs = CaptureAnswerMs;
        return;
    }
    reply(socket, request, withAllowedOrigin(answer, request));
}

// Photo lists are read on a pool thread from the file behind the default connection, because a Qt
// SQL connection may only be used on the thread that created it. Requests for one event share the
// work: only one read runs at a time, and sockets that arrive meanwhile wait in next for the
// following read.
bool HttpBridge::startPhotoListing(QTcpSocket *socket, HttpRequest &request)
{
    // One to nine digits, so the id always fits an int; any other path falls through to the
    // synchronous route.
    static const QRegularExpression route(QStringLiteral("^/api/events/(\\d{1,9})/photos$"));
    if (request.method != QLatin1String("GET") || !eventManager)
        return false;
    const QRegularExpressionMatch match = route.match(request.path);
    if (!match.hasMatch())
        return false;
    const QString databasePath =
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName();
    // With no default connection, or one without a file name, the synchronous route answers
    // instead.
    if (databasePath.isEmpty())
        return false;
    m_photoListDatabase = databasePath;
    const int eventId = match.captured(1).toInt();
    request.inProgress = true;
    PhotoListing &listing = m_photoListings[eventId];
    // A read is already running, so this socket waits for the next one and gets data at least as
    // new as its request.
    if (!listing.reading.isEmpty()) {
        listing.next.append(socket);
        return true;
    }
    listing.reading.append(socket);
    readPhotoList(eventId);
    return true;
}

void HttpBridge::readPhotoList(int eventId)
{
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [path = m_photoListDatabase, eventId] { return photoListReply(path, eventId); },
        [this, eventId](const QByteArray &bytes) { finishPhotoListing(eventId, bytes); });
}

void HttpBridge::finishPhotoListing(int eventId, const QByteArray &bytes)
{
    auto listing = m_photoListings.find(eventId);
    if (listing == m_photoListings.end())
        return;
    // Sockets that queued during the read become the new batch, and their read starts before this
    // batch is answered; with none queued the entry is removed. Example: A starts a read while B
    // and C queue. When A's result arrives, one new read starts for B and C, then A is answered.
    const QList<QPointer<QTcpSocket>> served = std::exchange(listing->reading, listing->next);
    listing->next.clear();
    if (listing->reading.isEmpty())
        m_photoListings.erase(listing);
    else
        readPhotoList(eventId);
    for (const QPointer<QTcpSocket> &socket : served) {
        // Gone, timed out or let go for a newer connection meanwhile: nothing to answer.
        auto it = socket ? m_requests.find(socket.data()) : m_requests.end();
        if (it == m_requests.end() || it->answered)
            continue;
        it->inProgress = false;
        reply(socket.data(), it.value(), withAllowedOrigin(bytes, it.value()));
    }
}

QByteArray HttpBridge::photoListReply(const QString &databasePath, int eventId)
{
    static std::atomic<int> connections{0};
    // Each call gets its own connection name from a process-wide counter, so concurrent pool tasks
    // never share a connection.
    const QString name = QStringLiteral("mq_http_photos_%1").arg(connections.fetch_add(1));
    QList<PhotoRecord> photos;
    bool opened = false;
    {
        // The handle lives inside this block so that it is gone before removeDatabase, as Qt
        // requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        opened = db.open();
        if (opened)
            photos = DatabaseManager::photosForEvent(db, eventId);
        else
            qWarning() << "HttpBridge: photo list: cannot open the database:" << db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // A database that does not open gives 503; an event without photos gives an empty list.
    if (!opened)
        return errorResponse(QStringLiteral("Không đọc được danh sách ảnh"), 503);
    QJsonArray list;
    for (const PhotoRecord &photo : std::as_const(photos)) {
        list.append(QJsonObject{{QStringLiteral("id"), photo.id},
                                {QStringLiteral("eventId"), photo.eventId},
                                {QStringLiteral("filePath"), FileUrl::fromLocalPath(photo.filePath)},
                                {QStringLiteral("sessionId"), photo.sessionId},
                                {QStringLiteral("type"), photo.type},
                                {QStringLiteral("createdAt"), photo.createdAt.toString(Qt::ISODate)}});
    }
    return jsonResponse(QJsonObject{{QStringLiteral("photos"), list}});
}

void HttpBridge::reply(QTcpSocket *socket, HttpRequest &request, const QByteArray &bytes)
{
    // Once answered, the sweep judges the socket by LingerMs from answeredAge rather than by a
    // request timeout. The buffers are released since nothing more will be parsed.
    request.answered = true;
    request.answeredAge.start();
    request.buffer.clear();
    request.body.clear();
    socket->write(bytes);
    socket->flush();
    // lingeringCount already includes this socket. Example: with a limit of 16 and 17 answered
    // sockets open, this one is closed outright instead of half-closed.
    if (lingeringCount() > m_maxConnections)
        socket->disconnectFromHost(); // too many already draining: close as soon as the reply is out
    else
        finishSending(socket);
}

// Closing a socket that still has unread input makes the kernel reset the connection, and the
// peer may then lose the reply it has not read yet (a 413 sent before the body arrived, say).
// So only the sending side is shut once the reply is out; the input is drained until the peer
// closes or the linger time ends.
void HttpBridge::finishSending(QTcpSocket *socket)
{
    // Checked again when run from bytesWritten, which fires after every chunk. The write side is
    // shut only once nothing is queued and the socket is still connected.
    auto shut = [socket] {
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
#ifdef Q_OS_WIN
        ::shutdown(static_cast<SOCKET>(socket->socketDescriptor()), SD_SEND);
#else
        ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
#endif
    };
    // Example: a short 413 that flushed completely is half-closed at once, while a reply still
    // queued waits for its last bytes.
    if (socket->bytesToWrite() == 0)
        shut();
    else
        connect(socket, &QTcpSocket::bytesWritten, socket, shut);
}

void HttpBridge::onClientDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    // Runs queued, so no caller up the stack still holds the entry. The socket is removed from
    // whichever table holds it, and deletion also waits for the event loop.
    m_requests.remove(socket);
    m_streamClients.removeAll(socket);
    socket->deleteLater();
}

bool HttpBridge::evictSlowestRequest()
{
    QTcpSocket *oldest = nullptr;
    // Starting one below SlowRequestAgeMs means only requests at least that old qualify. The
    // oldest unanswered one wins, including one that is waiting for a capture or a photo list.
    qint64 oldestAge = SlowRequestAgeMs - 1;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (it.value().answered)
            continue;
        const qint64 age = it.value().age.elapsed();
        if (age > oldestAge) {
            oldestAge = age;
            oldest = it.key();
        }
    }
    if (!oldest)
        return false;
    reply(oldest, m_requests[oldest], errorResponse(QStringLiteral("Hết thời gian chờ yêu cầu"), 408));
    return true;
}

void HttpBridge::sweepStaleRequests()
{
    // Phase 0 gets the shorter head timeout. Other phases use the request's own timeoutMs, set for
    // captures, or else the general one.
    const int headTimeoutMs = qMin(DefaultHeadTimeoutMs, m_requestTimeoutMs);
    // Sockets are gathered first because answering or reading can change m_requests, which cannot
    // change while it is being walked.
    QList<QTcpSocket *> expired;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        const HttpRequest &r = it.value();
        const int timeoutMs = r.timeoutMs > 0 ? r.timeoutMs : m_requestTimeoutMs;
        const bool stale = r.answered ? r.answeredAge.hasExpired(LingerMs)
                                      : r.age.hasExpired(r.phase == 0 ? headTimeoutMs : timeoutMs);
        if (stale)
            expired.append(it.key());
    }
    for (QTcpSocket *socket : expired) {
        auto it = m_requests.find(socket);
        if (it == m_requests.end())
            continue;
        if (it.value().answered) {
            // The peer never took its reply or never closed: let it go.
            socket->abort();
            continue;
        }
        // What the peer sent while this thread was held up (a busy machine can stall it for
        // seconds) is read before judging: a request that came in time is answered, not timed
        // out. waitForReadyRead(0) only takes what is already there, through onClientData.
        const int phase = it.value().phase;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(0)) {
            it = m_requests.find(socket);
            // Looked up again because onClientData may have removed the entry (a stream) or
            // answered it. A changed phase means the peer made progress, so it is given more time.
            if (it == m_requests.end() || it.value().answered || it.value().phase != phase)
                continue;
        }
        reply(socket, it.value(), errorResponse(QStringLiteral("Hết thời gian chờ yêu cầu"), 408));
    }
}

void HttpBridge::broadcastEvent(const QString &type, const QJsonObject &data)
{
    QJsonObject frameObject;
    frameObject.insert(QStringLiteral("data"), data);
    frameObject.insert(QStringLiteral("type"), type);
    // Each event is one server-sent-events frame: compact JSON after "data: ", ended by a blank
    // line.
    const QByteArray frame = "data: " + QJsonDocument(frameObject).toJson(QJsonDocument::Compact) + "\n\n";
    // Sockets that are no longer connected are pruned first; onClientDisconnected still deletes
    // their objects.
    QList<QTcpSocket *> keep;
    for (QTcpSocket *socket : std::as_const(m_streamClients)) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            keep.append(socket);
    }
    m_streamClients = keep;
    for (QTcpSocket *socket : keep) {
        // A client whose unsent backlog is over MaxStreamBacklogBytes gets no more frames and is
        // cut off, so one stalled reader cannot grow memory without bound.
        if (socket->bytesToWrite() > MaxStreamBacklogBytes) {
            qWarning() << "HttpBridge: stream client not reading, dropping it";
            m_streamClients.removeAll(socket);
            socket->abort();
            continue;
        }
        socket->write(frame);
        socket->flush();
    }
}

// ---- parsing -----------------------------------------------------------------------------------

bool HttpBridge::parseRequest(HttpRequest &request)
{
    return HttpRequestParser::parse(request);
}

// ---- access ------------------------------------------------------------------------------------

bool HttpBridge::isLoopbackHost(const QString &host)
{
    return HttpAccessPolicy::isLoopbackHost(host);
}

bool HttpBridge::isLoopbackOrigin(const QString &origin)
{
    return HttpAccessPolicy::isLoopbackOrigin(origin);
}

QByteArray HttpBridge::accessRefusal(const HttpRequest &request)
{
    // A browser page that rebinds its own name to 127.0.0.1 still sends its own Host.
    const auto host = request.headers.constFind(QStringLiteral("host"));
    // A request without a Host header passes; only a Host that is present and not loopback gets
    // 403.
    if (host != request.headers.cend() && !isLoopbackHost(host.value()))
        return errorResponse(QStringLiteral("Host không hợp lệ"), 403);
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    // A preflight OPTIONS passes with any Origin. It gets only the 204 listing methods and
    // headers, and no allow-origin header for an origin that is not loopback.
    if (origin != request.headers.cend() && request.method != QLatin1String("OPTIONS")
        && !isLoopbackOrigin(origin.value()))
        return errorResponse(QStringLiteral("Origin không được phép"), 403);
    return {};
}

QByteArray HttpBridge::withAllowedOrigin(const QByteArray &reply, const HttpRequest &request)
{
    const QString origin = request.headers.value(QStringLiteral("origin"));
    if (origin.isEmpty() || !isLoopbackOrigin(origin))
        return reply;
    const qsizetype statusEnd = reply.indexOf("\r\n");
    if (statusEnd < 0)
        return reply;
    QByteArray out = reply;
    // Inserted right after the status line. Vary: Origin stops caches from reusing one origin's
    // answer for another.
    out.insert(statusEnd + 2, "Access-Control-Allow-Origin: " + origin.toUtf8() + "\r\nVary: Origin\r\n");
    return out;
}

// ---- replies -----------------------------------------------------------------------------------

QByteArray HttpBridge::buildResponse(int statusCode, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + 256);
    // Every reply lists the allowed methods and headers and closes the connection, matching the
    // one-request-per-connection handling in onClientData.
    out += "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + reasonText(statusCode) + "\r\n";
    out += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
    out += "Access-Control-Allow-Headers: Content-Type\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray HttpBridge::jsonResponse(const QJsonObject &object)
{
    return buildResponse(200, "application/json; charset=utf-8", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray HttpBridge::jsonResponse(const QVariantMap &map)
{
    return jsonResponse(QJsonObject::fromVariantMap(map));
}

QByteArray HttpBridge::errorResponse(const QString &message, int statusCode)
{
    const QJsonObject object{{QStringLiteral("error"), message}};
    return buildResponse(statusCode, "application/json; charset=utf-8", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray HttpBridge::streamHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
           "Connection: keep-alive\r\n\r\n";
}

// ---- routes ------------------------------------------------------------------------------------

QByteArray HttpBridge::routeRequest(const HttpRequest &request)
{
    // A preflight is answered before the body is even parsed.
    if (request.method == QLatin1String("OPTIONS"))
        return buildResponse(204, QByteArray(), QByteArray());

    QJsonObject body;
    bool bodyRead = true;
    // An empty body counts as read and gives the routes an empty object.
    if (!request.body.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        bodyRead = error.error == QJsonParseError::NoError && doc.isObject();
        if (bodyRead)
            body = doc.object();
    }
    const QString &path = request.path;
    // A body that does not parse is refused, never read as an empty one (the settings routes
    // judge their own bodies and say what is wrong with them).
    if (!bodyRead && path != QLatin1String("/api/status") && !path.startsWith(QLatin1String("/api/settings")))
        return errorResponse(QStringLiteral("Nội dung yêu cầu phải là một đối tượng JSON"), 400);
    if (path == QLatin1String("/api/status")) {
        QJsonObject status;
        status.insert(QStringLiteral("ok"), true);
        // With no camera controller, the status still answers 200 with default values.
        status.insert(QStringLiteral("cameraConnected"), cameraController ? cameraController->isConnected() : false);
        status.insert(QStringLiteral("cameraModel"), cameraController ? cameraController->cameraModel() : QString());
        status.insert(QStringLiteral("fps"), cameraController ? cameraController->liveViewFps() : 0);
        status.insert(QStringLiteral("liveViewActive"), cameraController ? cameraController->isLiveViewActive() : false);
        return jsonResponse(status);
    }
    // The prefix is cut by its length: 11 for "/api/camera" and "/api/events", 13 for the other
    // two. The handlers then see paths such as "/frame" or "/12/photos".
    if (path.startsWith(QLatin1String("/api/camera")))
        return handleCameraRequest(path.mid(11), request, body);
    if (path.startsWith(QLatin1String("/api/events")))
        return handleEventsRequest(path.mid(11), request, body);
    if (path.startsWith(QLatin1String("/api/sessions")))
        return handleSessionsRequest(path.mid(13), request, body);
    if (path.startsWith(QLatin1String("/api/settings")))
        return handleSettingsRequest(path.mid(13), request, body);
    return errorResponse(QStringLiteral("Not found"), 404);
}

QByteArray HttpBridge::handleCameraRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body)
{
    CameraController *camera = cameraController;
    if (!camera)
        return errorResponse(QStringLiteral("CameraController không có sẵn"), 503);
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    // ok(b) always answers 200 with {"ok": b}, whatever b is.
    auto ok = [](bool result) { return jsonResponse(QJsonObject{{QStringLiteral("ok"), result}}); };

    // Both an empty rest and "/" name the camera itself.
    if ((rest.isEmpty() || rest == QLatin1String("/")) && get) {
        return jsonResponse(QJsonObject{
            {QStringLiteral("afEnabled"), camera->afEnabled()},
            {QStringLiteral("connected"), camera->isConnected()},
            {QStringLiteral("fps"), camera->liveViewFps()},
            {QStringLiteral("lastError"), camera->lastError()},
            {QStringLiteral("liveViewActive"), camera->isLiveViewActive()},
            {QStringLiteral("mirrorMode"), camera->mirrorMode()},
            {QStringLiteral("model"), camera->cameraModel()},
        });
    }
    if (rest == QLatin1String("/connect") && post) {
        // Returns at once; the reply says only that the attempt was started, not whether it
        // worked.
        camera->connectAsync();
        return jsonResponse(QJsonObject{{QStringLiteral("async"), true}, {QStringLiteral("ok"), true}});
    }
    if (rest == QLatin1String("/live-view/start") && post)
        return ok(camera->startLiveView());
    if (rest == QLatin1String("/live-view/stop") && post)
        return ok(camera->stopLiveView());
    if (rest == QLatin1String("/capture") && post)
        return startCapture();
    if (rest == QLatin1String("/frame") && get) {
        // Each poll counts this client as a live-view viewer until m_frameViewerHoldMs after its
        // last poll, even when no frame is ready yet.
        holdFrameViewer();
        const QByteArray jpeg = camera->currentFrameJpeg();
        if (jpeg.isEmpty())
            return errorResponse(QStringLiteral("Chưa có frame"), 503);
        return buildResponse(200, "image/jpeg", jpeg);
    }
    if (rest == QLatin1String("/properties") && get) {
        // The labels the last scan and the camera's change reports left, the same texts as the
        // lists: a raw read here would put SDK codes ("48" for f/2.8) into the front's properties.
        return jsonResponse(QJsonObject{
            {QStringLiteral("aperture"), camera->aperture()},
            {QStringLiteral("apertureList"), toJsonArray(camera->apertureList())},
            {QStringLiteral("colorTemp"), camera->colorTemperature()},
            {QStringLiteral("colorTempList"), toJsonArray(camera->colorTemperatureList())},
            {QStringLiteral("ev"), camera->exposureCompensation()},
            {QStringLiteral("evList"), toJsonArray(camera->exposureCompensationList())},
            {QStringLiteral("iso"), camera->iso()},
            {QStringLiteral("isoList"), toJsonArray(camera->isoList())},
            {QStringLiteral("shutterSpeed"), camera->shutterSpeed()},
            {QStringLiteral("shutterSpeedList"), toJsonArray(camera->shutterSpeedList())},
            {QStringLiteral("whiteBalance"), camera->whiteBalance()},
            {QStringLiteral("whiteBalanceList"), toJsonArray(camera->whiteBalanceList())},
        });
    }
    if (post) {
        // A missing or non-string value becomes an empty string and goes to the setter as it is.
        const QString value = body.value(QStringLiteral("value")).toString();
        if (rest == QLatin1String("/iso"))
            return ok(camera->setIso(value));
        if (rest == QLatin1String("/aperture"))
            return ok(camera->setAperture(value));
        if (rest == QLatin1String("/shutter"))
            return ok(camera->setShutterSpeed(value));
        if (rest == QLatin1String("/wb"))
            return ok(camera->setWhiteBalance(value));
        if (rest == QLatin1String("/ev"))
            return ok(camera->setExposureCompensation(value));
        // A missing "enabled" means false, and this route always answers ok true.
        if (rest == QLatin1String("/mirror")) {
            camera->setMirrorMode(body.value(QStringLiteral("enabled")).toBool(false));
            return ok(true);
        }
    }
    return errorResponse(QStringLiteral("Endpoint camera không tồn tại"), 404);
}

QByteArray HttpBridge::handleEventsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body)
{
    EventManager *events = eventManager;
    if (!events)
        return errorResponse(QStringLiteral("EventManager không có sẵn"), 503);
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    if (rest.isEmpty() || rest == QLatin1String("/")) {
        if (get) {
            QJsonArray list;
            EventModel *model = events->eventModel();
            const int rows = model ? model->rowCount() : 0;
            for (int i = 0; i < rows; ++i)
                list.append(QJsonObject::fromVariantMap(model->getEventData(i)));
            return jsonResponse(QJsonObject{{QStringLiteral("events"), list}});
        }
        if (post) {
            HttpInputPolicy::NewEvent event;
            QString problem;
            if (!HttpInputPolicy::checkNewEvent(body, &event, &problem))
                return errorResponse(problem, 400);
            // The manager says why it could not (a lock, a folder it could not make) by its
            // signals, on this thread and before it returns: the answer carries the reason.
            QString reason, busy;
            // Connected only for this call and removed right after, so the lambdas that capture
            // the local strings by reference never outlive them. A database-busy message takes
            // precedence over a general error.
            const QMetaObject::Connection failed =
                connect(events, &EventManager::error, this, [&reason](const QString &m) { reason = m; });
            const QMetaObject::Connection locked =
                connect(events, &EventManager::databaseBusy, this, [&busy](const QString &m) { busy = m; });
            const bool created = events->createEvent(event.name, event.location, event.date);
            disconnect(failed);
            disconnect(locked);
            QJsonObject reply{{QStringLiteral("ok"), created}};
            // Without any signal fired, a failure is reported as ok false with no error field.
            if (!created && !(busy.isEmpty() && reason.isEmpty()))
                reply.insert(QStringLiteral("error"), busy.isEmpty() ? reason : busy);
            return jsonResponse(reply);
        }
    }
    const QStringList segments = segmentsOf(rest);
    if (segments.isEmpty())
        return errorResponse(QStringLiteral("Endpoint events không tồn tại"), 404);
    bool numeric = false;
    // A non-numeric first segment is a 400, not a 404.
    const int eventId = segments.first().toInt(&numeric, 10);
    if (!numeric)
        return errorResponse(QStringLiteral("Event id không hợp lệ"), 400);
    if (segments.size() == 1 && get)
        return jsonResponse(QJsonObject::fromVariantMap(events->getEventDetails(eventId)));
    // startPhotoListing normally takes this route earlier. This synchronous path answers when that
    // returned false, for instance when the default connection has no file name.
    if (segments.size() == 2 && segments.at(1) == QLatin1String("photos") && get) {
        QJsonArray photos;
        const QVariantList list = events->getEventPhotos(eventId);
        for (const QVariant &photo : list)
            photos.append(QJsonValue::fromVariant(photo));
        return jsonResponse(QJsonObject{{QStringLiteral("photos"), photos}});
    }
    if (segments.size() == 2 && segments.at(1) == QLatin1String("capture") && post) {
        if (!cameraController)
            return errorResponse(QStringLiteral("Camera không có sẵn"), 503);
        return startCapture();
    }
    return errorResponse(QStringLiteral("Endpoint events không tồn tại"), 404);
}

QByteArray HttpBridge::handleSessionsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body)
{
    SessionManager *sessions = sessionManager;
    if (!sessions)
        return errorResponse(QStringLiteral("SessionManager không có sẵn"), 503);
    const bool get = request.method == QLatin1String("GET");
    if ((rest.isEmpty() || rest == QLatin1String("/")) && request.method == QLatin1String("POST")) {
        HttpInputPolicy::NewSession asked;
        QString problem;
        if (!HttpInputPolicy::checkNewSession(body, &asked, &problem))
            return errorResponse(problem, 400);
        // A session row names an event; one for an event that is not there is never made.
        if (!eventManager)
            return errorResponse(QStringLiteral("EventManager không có sẵn"), 503);
        if (!eventManager->eventExists(asked.eventId))
            return errorResponse(QStringLiteral("Sự kiện không tồn tại"), 400);
        // A session is made only after the event is known to exist.
        const QString sessionId = sessions->createSession(asked.eventId, asked.hwid);
        // A client that gets no identifier must not take it for a session.
        if (sessionId.isEmpty())
            return errorResponse(QStringLiteral("Không tạo được phiên"), 500);
        return jsonResponse(QJsonObject{{QStringLiteral("sessionId"), sessionId}});
    }
    const QStringList segments = segmentsOf(rest);
    // Any single-segment GET is taken as a session id, and whatever getSessionInfo returns for an
    // unknown id is passed on.
    if (segments.size() == 1 && get)
        return jsonResponse(QJsonObject::fromVariantMap(sessions->getSessionInfo(segments.first())));
    if (segments.size() == 2 && segments.at(1) == QLatin1String("photos") && get)
        return jsonResponse(QJsonObject{{QStringLiteral("photos"), toJsonArray(sessions->getSessionPhotos(segments.first()))}});
    return errorResponse(QStringLiteral("Endpoint sessions không tồn tại"), 404);
}

QByteArray HttpBridge::handleSettingsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body)
{
    EventManager *events = eventManager;
    if (!events)
        return errorResponse(QStringLiteral("EventManager không có sẵn"), 503);
    // Only one leading slash is removed. Example: "/a/b" becomes "a/b", which must then match a
    // listed key exactly.
    const QString key = rest.startsWith(QLatin1Char('/')) ? rest.mid(1) : rest;
    if (key.isEmpty())
        return errorResponse(QStringLiteral("Thiếu key"), 400);
    // Only listed keys, matched exactly: a scripting client has no business with money, payment,
    // devices, secrets, paths or the program's own state, and must not create keys.
    if (request.method == QLatin1String("GET")) {
        if (!HttpSettingsPolicy::mayRead(key))
            return errorResponse(QStringLiteral("Không được đọc cài đặt này qua HTTP"), 403);
        // An unset key reads as an empty string.
        return jsonResponse(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), events->getAppSetting(key, QString())}});
    }
    if (request.method == QLatin1String("POST")) {
        if (!HttpSettingsPolicy::mayWrite(key))
            return errorResponse(QStringLiteral("Không được đổi cài đặt này qua HTTP"), 403);
        Q_UNUSED(body);
        // The raw body: a form, a bare number, an array or a body without "value" is refused,
        // never stored as an empty setting.
        QString value, problem;
        // The returned value is an HTTP status: 200 comes with the value to store, and any other
        // status with the problem text to send back.
        const int status = HttpSettingsPolicy::checkWrite(key, request.body, &value, &problem);
        if (status != 200)
            return errorResponse(problem, status);
        const bool written = events->setAppSetting(key, value);
        return jsonResponse(QJsonObject{{QStringLiteral("ok"), written}});
    }
    // Any other method is 405, as the key has already been checked for emptiness but not yet
    // against a policy.
    return errorResponse(QStringLiteral("Method không được hỗ trợ"), 405);
}

// ---- camera helpers ----------------------------------------------------------------------------

QByteArray HttpBridge::startCapture()
{
    // camera is never null here: both callers check cameraController first.
    CameraController *camera = cameraController;
    // Without a folder the camera would shoot and then fail to store the file, and the client
    // would only hear of it from the capture watchdog.
    if (camera->sessionStoragePath().isEmpty()) {
        if (captureFolder.isEmpty())
            return errorResponse(QStringLiteral("Chưa có thư mục lưu ảnh: hãy bắt đầu một phiên chụp"), 409);
        // The HTTP capture folder is used only when the camera has no session folder of its own.
        camera->setSessionStoragePath(captureFolder);
    }
    // Said before the shutter, not after a picture that could not be stored.
    if (SpaceReserve::isFull(camera->sessionStoragePath()))
        return errorResponse(QStringLiteral("Ổ đĩa đã đầy, không lưu được ảnh"), 507);
    if (!WritableFolder::check(camera->sessionStoragePath()))
        return errorResponse(QStringLiteral("Không ghi được vào thư mục lưu ảnh, không lưu được ảnh"), 507);
    // The camera's reports are hooked before the shutter is pressed.
    watchCaptures();
    if (!camera->takePicture())
        return jsonResponse(QJsonObject{{QStringLiteral("ok"), false}});
    // Called outside onClientData there is no socket to answer later, so only the shutter press
    // itself is reported.
    if (!m_routing)
        return jsonResponse(QJsonObject{{QStringLiteral("ok"), true}});
    // "ok" only for a photo that is on disk: the answer waits for the camera's report.
    m_captureWaiters.append(m_routing);
    return {};
}

void HttpBridge::watchCaptures()
{
    // Reconnects only when cameraController has changed since the last call, so one camera's
    // signals are never connected twice.
    if (m_capturesOf == cameraController)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_captureConnections))
        disconnect(c);
    m_captureConnections.clear();
    m_capturesOf = cameraController;
    if (!cameraController)
        return;
    m_captureConnections << connect(cameraController, &CameraController::imageCaptured, this, [this](const QString &path) {
        // A report with no HTTP waiter is ignored.
        if (m_captureWaiters.isEmpty())
            return;
        const QFileInfo photo(path);
        // Success means a non-empty regular file at the reported path; anything else becomes a 500
        // with ok false.
        if (photo.isFile() && photo.size() > 0)
            answerCapture(jsonResponse(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("path"), path}}));
        else
            answerCapture(buildResponse(500, "application/json; charset=utf-8",
                                        QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("Ảnh không được lưu")},
                                                                  {QStringLiteral("ok"), false}})
                                            .toJson(QJsonDocument::Compact)));
    });
    m_captureConnections << connect(cameraController, &CameraController::error, this, [this](const QString &message) {
        if (m_captureWaiters.isEmpty())
            return;
        answerCapture(buildResponse(500, "application/json; charset=utf-8",
                                    QJsonDocument(QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("ok"), false}})
                                        .toJson(QJsonDocument::Compact)));
    });
}

void HttpBridge::answerCapture(const QByteArray &bytes)
{
    // Each report answers one waiter, the earliest still open. Waiters that left or were timed out
    // are dropped on the way, and if none is left the report is discarded.
    while (!m_captureWaiters.isEmpty()) {
        const QPointer<QTcpSocket> socket = m_captureWaiters.takeFirst();
        // Gone, or answered meanwhile (timed out): the report belongs to the next one.
        auto it = socket ? m_requests.find(socket.data()) : m_requests.end();
        if (it == m_requests.end() || it->answered)
            continue;
        it->inProgress = false;
        reply(socket.data(), it.value(), withAllowedOrigin(bytes, it.value()));
        return;
    }
}

// Frames are decoded only while someone watches, so a script polling the frame is a viewer until
// it stops asking.
void HttpBridge::holdFrameViewer()
{
    // Registers with the current camera once and re-registers if cameraController has changed;
    // callers pass a non-null controller.
    if (m_frameViewerOf != cameraController) {
        releaseFrameViewer();
        m_frameViewerOf = cameraController;
        m_frameViewerOf->addLiveViewViewer();
    }
    // Each poll restarts the hold, so the viewer stays registered while polls keep coming.
    m_frameViewerTimer->start(m_frameViewerHoldMs);
}

void HttpBridge::releaseFrameViewer()
{
    m_frameViewerTimer->stop();
    // After the first call m_frameViewerOf is null, so a later call from the timer or the
    // destructor removes nothing more.
    if (m_frameViewerOf)
        m_frameViewerOf->removeLiveViewViewer();
    m_frameViewerOf = nullptr;
}
