#include "cloud/replysizelimit.h"

#include <QNetworkReply>

namespace ReplySizeLimit {

namespace {
constexpr const char *kExceeded = "mqReplyTooLarge";
}

void apply(QNetworkReply *reply, qint64 maxBytes)
{
    if (!reply)
        return;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            reply->setProperty(kExceeded, true);
            reply->abort();
        }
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
    QByteArray bytes = reply->read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        if (tooLarge)
            *tooLarge = true;
        return QByteArray();
    }
    return bytes;
}

} // namespace ReplySizeLimit
