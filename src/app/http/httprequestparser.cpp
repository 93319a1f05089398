#include "app/http/httprequestparser.h"

namespace {

// Plain decimal digits that fit a signed 32-bit number; -1 otherwise (signs, spaces inside,
// hex, lists such as "5, 5" and overflow all count as malformed).
int contentLengthOf(const QString &text)
{
    if (text.isEmpty() || text.size() > 10)
        return -1;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : -1;
}

} // namespace

bool HttpRequestParser::parse(HttpRequest &request)
{
    if (request.rejectStatus != 0)
        return true;
    if (request.phase == 0) {
        const qsizetype end = request.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (request.buffer.size() > MaxHeadBytes) {
                request.rejectStatus = 413;
                return true;
            }
            return false;
        }
        if (end > MaxHeadBytes) {
            request.rejectStatus = 413;
            return true;
        }
        const QByteArray head = request.buffer.left(end);
        request.buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
        if (parts.size() < 2) {
            request.rejectStatus = 400;
            return true;
        }
        request.method = QString::fromUtf8(parts.at(0)).toUpper();
        const QString target = QString::fromUtf8(parts.at(1));
        const qsizetype query = target.indexOf(QLatin1Char('?'));
        request.path = query < 0 ? target : target.left(query);
        int expected = 0;
        int lengthHeaders = 0;
        int accessHeaders = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QString name = QString::fromUtf8(line.left(colon)).trimmed().toLower();
            const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
            // The access check reads one Host and one Origin; a second one could hide a foreign
            // value behind a loopback one (or the other way round), depending on who reads it.
            if ((name == QLatin1String("host") || name == QLatin1String("origin")) && request.headers.contains(name))
                ++accessHeaders;
            request.headers.insert(name, value);
            if (name == QLatin1String("content-length")) {
                ++lengthHeaders;
                expected = contentLengthOf(value);
            } else if (name == QLatin1String("transfer-encoding")) {
                // Chunked bodies are not read: guessing their length would write what was not sent.
                request.rejectStatus = 501;
                return true;
            }
        }
        if (lengthHeaders > 1 || accessHeaders > 0 || expected < 0) {
            request.rejectStatus = 400;
            return true;
        }
        if (expected > MaxBodyBytes) {
            request.rejectStatus = 413;
            return true;
        }
        if (expected <= 0) {
            request.phase = 2;
            return true;
        }
        request.phase = 1;
    }
    if (request.phase == 1) {
        const int length = contentLengthOf(request.headers.value(QStringLiteral("content-length")));
        if (request.buffer.size() < length)
            return false;
        request.body = request.buffer.left(length);
        request.phase = 2;
        return true;
    }
    return true;
}
