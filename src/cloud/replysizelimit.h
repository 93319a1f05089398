#pragma once

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;

// A cap on what one network reply may bring into memory. The body is gathered as it arrives, with
// the network thread's read-ahead bounded, so a reply that announces or delivers more than the cap
// is aborted as soon as it does; its owner then sees exceeded() and an aborted reply, never a
// cut-off body. Read a watched reply only through body().
namespace ReplySizeLimit {

// Watches `reply` from now on; call it right after the request is made.
void apply(QNetworkReply *reply, qint64 maxBytes);
// True once apply() aborted the reply for its size.
bool exceeded(const QNetworkReply *reply);
// The body of a finished reply, at most `maxBytes`; empty, with *tooLarge set, when it was more.
QByteArray body(QNetworkReply *reply, qint64 maxBytes, bool *tooLarge = nullptr);

} // namespace ReplySizeLimit
