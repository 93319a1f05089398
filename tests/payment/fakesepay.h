/*
 * Serves scripted HTTP replies from a loopback TCP server so payment polling can be tested without
 * a network. Each request is recorded once its header block ends, then answered with the next
 * queued Reply, or with an empty transaction list when none is queued.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// The payment-notification service on the loopback: answers each transaction-list request with
// the next scripted reply; a reply of status 0 leaves the request hanging.
class FakeSePay : public QObject
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
    };

    FakeSePay()
    {
        // Port 0 lets the system pick a free port, which baseUrl reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                // The per-socket buffer lives until the socket is destroyed.
                connect(socket, &QTcpSocket::destroyed, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Only the blank line ending the headers is awaited; a request body is not
                    // waited for.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    requests.append(*buffer);
                    buffer->clear();
                    const Reply reply = replies.isEmpty() ? Reply{200, "{\"transactions\":[]}"} : replies.takeFirst();
                    if (reply.status == 0)
                        return; // hangs
                    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<Reply> replies;
    QList<QByteArray> requests;

private:
    QTcpServer m_server;
};
