#include "cloud/replysizelimit.h"

#include <QBuffer>
#include <QNetworkReply>

namespace ReplySizeLimit {

namespace {
constexpr const char *kExceeded = "mqReplyTooLarge";
constexpr const char *kBodyName = "mqReplyBody";
// What the network thread may read ahead of us. Without a bound it keeps reading while the GUI
// thread is busy, and on a loaded machine a fast peer got hundreds of megabytes in before the
// first progress signal arrived.
constexpr qint64 kReadAhead = 256 * 1024;

QBuffer *collected(const QNetworkReply *reply)
{
    return reply ? reply->findChild<QBuffer *>(QLatin1String(kBodyName), Qt::FindDirectChildrenOnly) : nullptr;
}

void markExceeded(QNetworkReply *reply)
{
    reply->setProperty(kExceeded, true);
    if (QBuffer *buffer = collected(reply))
        buffer->buffer().clear();
    reply->abort();
}

// Moves what has arrived into the reply's own body, at most one byte past the cap.
bool collect(QNetworkReply *reply, qint64 maxBytes)
{
    QBuffer *buffer = collected(reply);
    if (!buffer || reply->property(kExceeded).toBool())
        return false;
    QByteArray &body = buffer->buffer();
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(maxBytes + 1 - body.size());
        if (chunk.isEmpty())
            break;
        body += chunk;
        if (body.size() > maxBytes) {
            markExceeded(reply);
            return false;
        }
    }
    return true;
}
} // namespace

void apply(QNetworkReply *reply, qint64 maxBytes)
{
    if (!reply)
        return;
    auto *buffer = new QBuffer(reply);
    buffer->setObjectName(QLatin1String(kBodyName));
    const qint64 readAhead = qMin(maxBytes + 1, kReadAhead);
    reply->setReadBufferSize(readAhead);
    // A reply that uploads a body (POST, PUT) starts its network-side half from a queued call,
    // which would miss the setting: give it again after that call, and as a last resort once the
    // request is on its way.
    const auto again = [reply, readAhead] { reply->setReadBufferSize(readAhead); };
    QMetaObject::invokeMethod(reply, again, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, again, Qt::SingleShotConnection);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] { collect(reply, maxBytes); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if ((received > maxBytes || total > maxBytes) && !reply->property(kExceeded).toBool())
            markExceeded(reply);
    });
}

bool exceeded(const QNetworkReply *reply)
{
    return reply && reply->property(kExceeded).toBool();
}

QByteArray body(QNetworkReply *reply, qint64 maxBytes, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = exceeded(reply);
    if (!reply || exceeded(reply))
        return QByteArray();
    QByteArray bytes;
    if (collected(reply)) {
        if (!collect(reply, maxBytes)) {
            if (tooLarge)
                *tooLarge = true;
            return QByteArray();
        }
        bytes = collected(reply)->buffer();
    } else {
        bytes = reply->read(maxBytes + 1);
    }
    if (bytes.size() > maxBytes) {
        if (tooLarge)
            *tooLarge = true;
        return QByteArray();
    }
    return bytes;
}

} // namespace ReplySizeLimit
