/*
 * Helpers for raw HTTP/1.1 over loopback to a server running on the test's own thread.
 * requestBytes builds a request. exchange sends it in one or more chunks and collects everything
 * until the server closes or the wait ends. RawReply picks the status, head, headers and body out
 * of the received bytes. Every wait goes through QTest::qWait, so the server's events run
 * meanwhile.
 */
#pragma once

#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Raw loopback exchanges with a server that runs on the test's own thread: every wait spins the
// event loop so the server can answer.
struct RawReply {
    QByteArray bytes;
    bool closed = false;

    // Takes the second space-separated word of the first line: "HTTP/1.1 404 Not Found" gives 404,
    // and a line with no space gives 0.
    int status() const
    {
        const QList<QByteArray> parts = bytes.left(bytes.indexOf("\r\n")).split(' ');
        return parts.size() > 1 ? parts.at(1).toInt() : 0;
    }
    QByteArray head() const { return bytes.left(bytes.indexOf("\r\n\r\n") + 4); }
    QByteArray body() const
    {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : bytes.mid(end + 4);
    }
    // Matches the name regardless of letter case and returns the first match; trimmed also strips
    // each line's '\r'.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Polls every 5 ms and returns false once timeoutMs has passed with done still false.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline RawReply exchange(quint16 port, const QList<QByteArray> &chunks, int timeoutMs = TestWaits::kLongMs, int pauseMs = 0)
{
    RawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A server that refuses at once may have closed again before we look.
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0
                                || socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs))
        return reply;
    // Chunks are written one by one, pauseMs apart when positive, so a request arrives split
    // across reads.
    for (const QByteArray &chunk : chunks) {
        socket.write(chunk);
        socket.flush();
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
    // Reads while waiting because the server may close right after answering. closed records
    // whether that happened before the timeout.
    waitUntil([&] {
        reply.bytes += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    reply.bytes += socket.readAll();
    reply.closed = socket.state() == QAbstractSocket::UnconnectedState;
    return reply;
}

inline RawReply exchange(quint16 port, const QByteArray &request, int timeoutMs = TestWaits::kLongMs)
{
    return exchange(port, QList<QByteArray>{request}, timeoutMs);
}

inline QByteArray requestBytes(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                               const QByteArray &extraHeaders = {})
{
    // extraHeaders is appended raw, so each header in it must end in "\r\n".
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    // Only a non-null body adds the JSON type and length. The default body is null, so a plain
    // request carries neither.
    if (!body.isNull())
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}
