#pragma once

#include "app/http/httprequest.h"
#include "app/http/httprequestparser.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class CameraController;
class EventManager;
class SessionManager;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Minimal HTTP/1.1 server on 127.0.0.1 for the scripting client on the same PC: one JSON
// request per connection, plus a Server-Sent-Events stream of camera events. Everything runs
// on the GUI thread. There is no login, so it only answers loopback Host and Origin values,
// and it bounds request sizes, time and connection counts.
class HttpBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxHeadBytes = HttpRequestParser::MaxHeadBytes;
    static constexpr int MaxBodyBytes = HttpRequestParser::MaxBodyBytes;
    static constexpr int DefaultRequestTimeoutMs = 10000;
    // The request head (line and headers) must be in within this time; a body gets the rest of
    // the request time-out. A scripting client on the same machine sends its head at once.
    static constexpr int DefaultHeadTimeoutMs = 3000;
    // With every slot taken, a new connection takes the slot of the oldest unfinished request
    // once that one has been open this long: slow clients wait, but never lock others out.
    static constexpr int SlowRequestAgeMs = 200;
    static constexpr int DefaultMaxConnections = 256;
    // Stream clients have slots of their own, apart from the request slots: with every stream
    // slot taken, a new stream client takes the slot of the oldest one, so clients that
    // subscribe and never read lock out neither requests nor newer subscribers.
    static constexpr int DefaultMaxStreamClients = 32;
    // A stream client that stops reading is dropped once this much is queued for it.
    static constexpr qint64 MaxStreamBacklogBytes = 1024 * 1024;
    // After its reply a connection is drained this long for the peer to close first.
    static constexpr int LingerMs = 2000;
    // A capture is answered once its photo is on disk (or with why it is not), within this time:
    // longer than every camera brand's own capture time-out.
    static constexpr int CaptureAnswerMs = 60000;

    explicit HttpBridge(QObject *parent = nullptr);
    ~HttpBridge() override;

    // Not owned; set by start-up before start(). A missing manager makes its routes answer 503.
    CameraController *cameraController = nullptr;
    EventManager *eventManager = nullptr;
    SessionManager *sessionManager = nullptr;

    // Where a capture asked for over HTTP lands when no guest session has chosen a folder; empty
    // refuses such a capture (409) instead of letting the camera write to nowhere.
    QString captureFolder;
    // A GET of the live frame counts as a live-view viewer for this long after the request.
    static constexpr int DefaultFrameViewerHoldMs = 5000;
    void setFrameViewerHold(int ms) { m_frameViewerHoldMs = ms; }

    bool start(quint16 port);
    void stop();
    quint16 serverPort() const;

    void setRequestTimeout(int ms);
    void setMaxConnections(int count) { m_maxConnections = count; }
    void setMaxStreamClients(int count) { m_maxStreamClients = count; }
    // Connections still being read, plus stream clients.
    int openConnectionCount() const;
    // Connections still being read: what the request slots hold.
    int requestCount() const;
    // Connections answered and waiting for their peer to close.
    int lingeringCount() const;
    int streamClientCount() const { return int(m_streamClients.size()); }

    void broadcastEvent(const QString &type, const QJsonObject &data);

    // Consumes bytes of the buffer; true once the request is complete or refused (rejectStatus).
    static bool parseRequest(HttpRequest &request);
    QByteArray routeRequest(const HttpRequest &request);

    static QByteArray buildResponse(int statusCode, const QByteArray &contentType, const QByteArray &body);
    static QByteArray jsonResponse(const QJsonObject &object);
    static QByteArray jsonResponse(const QVariantMap &map);
    static QByteArray errorResponse(const QString &message, int statusCode);
    static QByteArray streamHead();

    static bool isLoopbackHost(const QString &host);
    static bool isLoopbackOrigin(const QString &origin);
    // The refusal for a request whose Host or Origin is not loopback; empty when it may proceed.
    static QByteArray accessRefusal(const HttpRequest &request);
    // Echoes an allowed Origin into a finished reply head.
    static QByteArray withAllowedOrigin(const QByteArray &reply, const HttpRequest &request);

private slots:
    void onNewConnection();
    void onClientData();
    void onClientDisconnected();

private:
    QByteArray handleCameraRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body);
    QByteArray handleEventsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body);
    QByteArray handleSessionsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body);
    QByteArray handleSettingsRequest(const QString &rest, const HttpRequest &request, const QJsonObject &body);
    // Refuses a capture that could not be stored, else fires the shutter; an empty reply means
    // the request being routed is answered when the camera reports the photo or its failure.
    QByteArray startCapture();
    void watchCaptures();
    // Answers the oldest capture request still waiting.
    void answerCapture(const QByteArray &bytes);
    // GET /api/events/<id>/photos: an event's list runs to thousands of photos, so it is read and
    // written out on a worker (with a connection of its own) while the GUI thread answers others.
    // Requests for the same event that come while a read runs share the next read. False when
    // the request is not one (or no database is open): it is answered on the spot.
    bool startPhotoListing(QTcpSocket *socket, HttpRequest &request);
    void readPhotoList(int eventId);
    void finishPhotoListing(int eventId, const QByteArray &reply);
    static QByteArray photoListReply(const QString &databasePath, int eventId);
    void holdFrameViewer();
    void releaseFrameViewer();
    void reply(QTcpSocket *socket, HttpRequest &request, const QByteArray &bytes);
    void sweepStaleRequests();
    // Frees the slot of the oldest unfinished request that is at least SlowRequestAgeMs old,
    // answering it 408; false when there is none.
    bool evictSlowestRequest();
    static void finishSending(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    QMap<QTcpSocket *, HttpRequest> m_requests;
    QList<QTcpSocket *> m_streamClients;
    int m_refusedOpen = 0; // over-limit connections still lingering
    QTimer *m_sweepTimer = nullptr;
    int m_requestTimeoutMs = DefaultRequestTimeoutMs;
    int m_maxConnections = DefaultMaxConnections;
    int m_maxStreamClients = DefaultMaxStreamClients;
    QTimer *m_frameViewerTimer = nullptr;
    QPointer<CameraController> m_frameViewerOf; // the camera our viewer is registered with
    int m_frameViewerHoldMs = DefaultFrameViewerHoldMs;
    struct PhotoListing
    {
        QList<QPointer<QTcpSocket>> reading; // served by the read under way
        QList<QPointer<QTcpSocket>> next;    // came after it started: served by the next one
    };
    QHash<int, PhotoListing> m_photoListings;
    QString m_photoListDatabase;
    QTcpSocket *m_routing = nullptr; // the connection whose request routeRequest is answering
    QList<QPointer<QTcpSocket>> m_captureWaiters;
    QPointer<CameraController> m_capturesOf;
    QList<QMetaObject::Connection> m_captureConnections;
};
