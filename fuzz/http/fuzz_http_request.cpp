// libFuzzer entry: feeds arbitrary bytes, split into arbitrary pieces, to the request parser and
// the access and settings checks, and checks the parser's own promises.
#include "app/http/httpaccesspolicy.h"
#include "app/http/httprequestparser.h"
#include "app/http/httpsettingspolicy.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#define MQ_CHECK(cond) \
    do { \
        if (!(cond)) \
            abort(); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, as a socket would deliver it.
    const size_t piece = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    HttpRequest request;
    bool done = false;
    for (qsizetype offset = 0; offset < input.size() && !done; offset += qsizetype(piece)) {
        request.buffer.append(input.mid(offset, qsizetype(piece)));
        done = HttpRequestParser::parse(request);
        MQ_CHECK(request.phase >= 0 && request.phase <= 2);
        if (!done)
            MQ_CHECK(request.buffer.size() <= HttpRequestParser::MaxHeadBytes + qsizetype(piece) || request.phase == 1);
    }
    if (!done)
        return 0;
    if (request.rejectStatus != 0) {
        MQ_CHECK(request.rejectStatus == 400 || request.rejectStatus == 413 || request.rejectStatus == 501);
        return 0;
    }
    MQ_CHECK(request.phase == 2);
    MQ_CHECK(request.body.size() <= HttpRequestParser::MaxBodyBytes);
    MQ_CHECK(!request.path.contains(QLatin1Char('?')));
    MQ_CHECK(request.method == request.method.toUpper());
    // Parsing a complete request again changes nothing.
    const HttpRequest copy = request;
    MQ_CHECK(HttpRequestParser::parse(request));
    MQ_CHECK(request.body == copy.body && request.path == copy.path);

    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        MQ_CHECK(it.key() == it.key().toLower());
        if (HttpAccessPolicy::isLoopbackHost(it.value())) {
            const QString host = it.value().trimmed().toLower();
            MQ_CHECK(host.startsWith(QLatin1String("127.0.0.1")) || host.startsWith(QLatin1String("localhost")));
        }
        HttpAccessPolicy::isLoopbackOrigin(it.value());
    }
    // Settings: only listed keys, and a value that passes its check is short and printable.
    const QString key = request.path.mid(1);
    if (HttpSettingsPolicy::mayWrite(key))
        MQ_CHECK(HttpSettingsPolicy::mayRead(key) && HttpSettingsPolicy::writableKeys().contains(key));
    const QString value = QString::fromUtf8(request.body);
    if (HttpSettingsPolicy::checkValue(key, value).isEmpty()) {
        MQ_CHECK(HttpSettingsPolicy::mayWrite(key) && value.size() <= 32);
        for (const QChar c : value)
            MQ_CHECK(!c.isNull() && c.unicode() >= 0x20);
    }
    return 0;
}
