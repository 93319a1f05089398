#pragma once
// A small HTTP proxy on 127.0.0.1 in front of the moto server: it answers a chosen status (with
// an S3 error document) for as long as it is told to, and otherwise passes each request through
// unchanged. Every request that reached the storage and its answer are logged, so a test can count
// how often each object was stored.

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

class StatusProxy : public QObject
{
public:
    explicit StatusProxy(quint16 upstreamPort)
        : m_upstream(upstreamPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &StatusProxy::accept);
    }

    bool listen(quint16 port = 0)
    {
        if (!m_server.listen(QHostAddress::LocalHost, port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    // Connections are refused meanwhile (the storage's host is down).
    void stopListening() { m_server.close(); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Answers `status` with S3 error `code` to every request (or those whose path contains
    // `onlyPath`) until `forMs` passed since the first one it refused (-1: until told otherwise),
    // then passes them through again. Counted from the first refusal: on a busy machine the first
    // request may come after any fixed time.
    void refuse(int status, const QByteArray &code, int forMs = -1, const QByteArray &onlyPath = QByteArray())
    {
        m_status = status;
        m_code = code;
        m_forMs = forMs;
        m_onlyPath = onlyPath;
        m_since.invalidate();
    }
    void pass() { m_status = 0; }
    bool refusing() const
    {
        return m_status != 0 && (m_forMs < 0 || !m_since.isValid() || m_since.elapsed() < m_forMs);
    }

    // PUT paths stored by the storage (answered 200), with how often each was.
    QHash<QString, int> stored;
    int refused = 0;

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(client, &QObject::destroyed, [buffer] { delete buffer; });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
                *buffer += client->readAll();
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                static const QRegularExpression lengthHeader(QStringLiteral("content-length: *(\\d+)"),
                                                             QRegularExpression::CaseInsensitiveOption);
                const qsizetype length = lengthHeader.match(QString::fromLatin1(buffer->left(headerEnd))).captured(1).toLongLong();
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                const QByteArray request = buffer->left(headerEnd + 4 + length);
                buffer->remove(0, request.size());
                handle(client, request);
            });
        }
    }

    void handle(QTcpSocket *client, QByteArray request)
    {
        const QByteArray firstLine = request.left(request.indexOf("\r\n"));
        if (refusing() && (m_onlyPath.isEmpty() || firstLine.contains(m_onlyPath))) {
            if (!m_since.isValid())
                m_since.start();
            ++refused;
            const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + m_code
                                    + "</Code><Message>refused by the test</Message></Error>";
            client->write("HTTP/1.1 " + QByteArray::number(m_status) + " Refused\r\nContent-Type: application/xml\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            client->disconnectFromHost();
            return;
        }
        // One request per upstream connection: the storage closes it after its answer.
        static const QRegularExpression keepAlive(QStringLiteral("\r\nConnection: [^\r]*"), QRegularExpression::CaseInsensitiveOption);
        QString head = QString::fromLatin1(request.left(request.indexOf("\r\n\r\n")));
        head.replace(keepAlive, QString());
        request = head.toLatin1() + "\r\nConnection: close" + request.mid(request.indexOf("\r\n\r\n"));
        auto *upstream = new QTcpSocket(this);
        auto *answer = new QByteArray;
        QPointer<QTcpSocket> to(client);
        connect(upstream, &QTcpSocket::connected, upstream, [upstream, request] { upstream->write(request); });
        connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, answer, to] {
            const QByteArray bytes = upstream->readAll();
            *answer += bytes;
            if (to)
                to->write(bytes);
        });
        // Answered and closed, or never reached: the client's connection ends either way.
        connect(upstream, &QTcpSocket::stateChanged, this, [this, upstream, answer, to, firstLine](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState)
                return;
            upstream->disconnect(this);
            if (firstLine.startsWith("PUT ") && answer->startsWith("HTTP/1.1 200"))
                ++stored[QString::fromLatin1(firstLine.split(' ').value(1))];
            delete answer;
            upstream->deleteLater();
            if (to)
                to->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

    QTcpServer m_server;
    quint16 m_upstream = 0;
    quint16 m_port = 0;
    int m_status = 0;
    QByteArray m_code;
    int m_forMs = -1;
    QByteArray m_onlyPath;
    QElapsedTimer m_since;
};
