/*
 * Talks to the cloud dashboard over HTTP. Reports on revenue, voucher use and events go through a
 * persistent outbox, while lookups of layouts, event settings and vouchers are one-shot GETs whose
 * JSON objects leave through signals. Every address is built by requestUrl from the configured
 * base plus a fixed-shape path and refused unless TrustedUrl accepts it, so a bad configuration
 * fails locally. Reports are stored without the token in a database setting, or in memory with no
 * database, sent one at a time by sendQueued, and retried on a timer and whenever a token is
 * saved. Voucher lists are fetched on a timer or a version change, and a request counter discards
 * replies that arrive out of order.
 */
#include "cloud/cmsclient.h"

#include "base/configmanager.h"
#include "base/secretmask.h"
#include "base/trustedurl.h"
#include "cloud/replysizelimit.h"
#include "db/databasemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {
const char *kTag = "[CmsClient]";

// The warning's start for a report that was not delivered; the operation is the one kept in the outbox.
QString reportFailedLine(const QString &operation)
{
    // Operations read from the outbox that are not one of the three known ones are echoed with "
    // failed:" appended.
    if (operation == QLatin1String("syncRevenue"))
        return QStringLiteral("syncRevenue failed:");
    if (operation == QLatin1String("syncVoucherUsage"))
        return QStringLiteral("syncVoucherUsage failed:");
    if (operation == QLatin1String("syncEvent"))
        return QStringLiteral("syncEvent failed:");
    return operation + QStringLiteral(" failed:");
}

QJsonObject replyObject(QNetworkReply *reply, bool *ok)
{
    // The body is read capped at kMaxReplyBytes; an array, an invalid body or an empty one sets ok
    // to false and yields an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(ReplySizeLimit::body(reply, CmsClient::kMaxReplyBytes));
    *ok = doc.isObject();
    return doc.object();
}

QUrlQuery eventQuery(const QString &hwid, int eventId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("hwid"), hwid);
    query.addQueryItem(QStringLiteral("event_id"), QString::number(eventId));
    return query;
}
} // namespace

CmsClient::CmsClient(ConfigManager *config, DatabaseManager *db, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_db(db)
    , m_network(new QNetworkAccessManager(this))
    , m_voucherTimer(new QTimer(this))
{
    // Self-connections: a vouchersVersionReceived emitted anywhere triggers the version check, and
    // the vouchersFetched that fetchVouchers emits is also stored by onVouchersFetched.
    connect(this, &CmsClient::vouchersVersionReceived, this, &CmsClient::onVouchersVersionReceived);
    connect(this, &CmsClient::vouchersFetched, this, &CmsClient::onVouchersFetched);
    m_voucherTimer->setInterval(kVoucherRefreshMs);
    connect(m_voucherTimer, &QTimer::timeout, this, [this] {
        // Checked on every tick, so a booth without hwid or token makes no voucher requests.
        if (!hwid().isEmpty() && !accessToken().isEmpty())
            fetchVouchers();
    });
    m_voucherTimer->start();
    m_outboxTimer = new QTimer(this);
    m_outboxTimer->setInterval(kOutboxRetryMs);
    connect(m_outboxTimer, &QTimer::timeout, this, &CmsClient::retryPendingReports);
    m_outboxTimer->start();
    // A token fixed by the operator sends what waited for it at once.
    connect(this, &CmsClient::accessTokenSaved, this, &CmsClient::retryPendingReports);
}

QString CmsClient::hwid() const
{
    // An hwid set through setHwid wins; otherwise the database is asked on each call, and with
    // neither the empty m_hwid is returned.
    if (!m_hwid.isEmpty() || !m_db)
        return m_hwid;
    return m_db->getMachineHwid();
}

void CmsClient::setHwid(const QString &hwid)
{
    m_hwid = hwid;
}

QString CmsClient::accessToken() const
{
    // Read fresh on every call, so a newly saved token applies to the next request without any
    // cache.
    return m_db ? m_db->getSetting(QString::fromLatin1(kAccessTokenKey), QString()) : QString();
}

QString CmsClient::accessTokenHint() const
{
    const QString token = accessToken();
    // A token ending in "1234" shows as "••••1234"; a token of four characters or fewer is shown
    // whole after the dots.
    return token.isEmpty() ? QString() : QStringLiteral("••••") + token.right(4);
}

bool CmsClient::saveAccessToken(const QString &token)
{
    const QString value = token.trimmed();
    // Blank input returns true without touching the stored token, so an empty field keeps the old
    // one.
    if (value.isEmpty())
        return true;
    // A failed write returns false and emits nothing, so queued reports are not retried for it.
    if (!m_db || !m_db->setSetting(QString::fromLatin1(kAccessTokenKey), value))
        return false;
    emit accessTokenSaved();
    return true;
}

bool CmsClient::isAllowedUrl(const QUrl &url)
{
    return TrustedUrl::carriesSecrets(url);
}

bool CmsClient::isRequestPath(const QString &path)
{
    // A path of our own shape only: "/api/...", no second slash at the start (which would name a
    // host), no "@", ":", "\\", "%", "?" or "#", no dot segments.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("(/[A-Za-z0-9_-]+)+")));
    // Anchored, so the whole path must match: "/api/cms/revenue" passes, while "/", "/api/"
    // (trailing slash), "//host" and "/a/../b" fail.
    return shape.match(path).hasMatch();
}

QUrl CmsClient::requestUrl(const QString &baseUrl, const QString &path, const QUrlQuery &query)
{
    QUrl url(baseUrl, QUrl::StrictMode);
    // Any refusal yields an empty URL, which endpoint treats as a refused request.
    if (!isRequestPath(path) || !url.isValid() || url.isRelative() || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        return QUrl();
    // The base keeps its scheme, host and port; only the path grows, so no path can move the
    // request (and the token) to another origin.
    QString basePath = url.path();
    // Trailing slashes are trimmed, so a base path "/cms/" plus "/api/a" gives "/cms/api/a" rather
    // than "/cms//api/a".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path, QUrl::StrictMode);
    // The base is known to carry no query of its own, so the only query is the one given here.
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QUrl CmsClient::endpoint(const QString &path, const QUrlQuery &query) const
{
    // Without a configuration the base is empty and requestUrl refuses it.
    const QString base = m_config ? m_config->cloudBaseUrl() : QString();
    const QUrl url = requestUrl(base, path, query);
    if (url.isEmpty()) {
        qWarning().noquote() << kTag << "dashboard request refused (bad address or path):" << path;
        return QUrl();
    }
    if (!isAllowedUrl(url)) {
        // An empty address makes the request fail locally: nothing (and no token) leaves the booth.
        qWarning().noquote() << kTag << "dashboard address refused (HTTPS only):" << url.toString(QUrl::RemoveQuery);
        return QUrl();
    }
    return url;
}

QNetworkRequest CmsClient::newRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // The reply is aborted when no data moves for kTransferTimeoutMs, so a stalled dashboard
    // cannot hold the outbox busy forever.
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect to another origin would carry the token (header or body) there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QString CmsClient::toUtcIsoTimestamp(const QString &text)
{
    // Tries ISO with milliseconds first, then without; text that parses neither way is sent
    // unchanged.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return text;
    // A time with an offset is shifted to UTC; one without an offset is read as local time.
    // Qt::ISODate prints no milliseconds.
    return t.toUTC().toString(Qt::ISODate);
}

QJsonObject CmsClient::revenueBody(const QString &token, int eventId, const QString &eventName,
                                   const QString &sessionId, const QString &recordedAt, int printCount,
                                   int amountRequired, int cashReceived, int transferAmount,
                                   const QString &paymentMethod, int cutMode)
{
    QJsonObject body;
    body.insert("machine_token", token);
    body.insert("event_id", eventId);
    body.insert("event_name", eventName);
    body.insert("session_id", sessionId);
    body.insert("recorded_at", toUtcIsoTimestamp(recordedAt));
    body.insert("print_count", printCount);
    body.insert("amount_required", amountRequired);
    body.insert("cash_received", cashReceived);
    body.insert("transfer_amount", transferAmount);
    body.insert("payment_method", paymentMethod);
    // A negative cutMode omits the field; 1 sends true, and any other value of 0 or more sends
    // false.
    if (cutMode >= 0)
        body.insert("cut_mode", cutMode == 1);
    return body;
}

QJsonObject CmsClient::voucherUsageBody(const QString &token, int eventId, const QString &sessionId,
                                        const QString &voucherCode, const QString &voucherType, int voucherValue,
                                        const QString &redeemedAt)
{
    QJsonObject body;
    body.insert("machine_token", token);
    // An eventId of 0 or below is left out of the body.
    if (eventId > 0)
        body.insert("event_id", eventId);
    body.insert("session_id", sessionId);
    body.insert("voucher_code", voucherCode);
    body.insert("voucher_type", voucherType);
    body.insert("voucher_value", voucherValue);
    body.insert("redeemed_at", toUtcIsoTimestamp(redeemedAt));
    return body;
}

QJsonObject CmsClient::eventBody(const QString &token, int localEventId, const QString &name,
                                 const QString &location, const QString &eventDate, bool deleted, int printCount,
                                 int printCountCut, int printCountNocut)
{
    QJsonObject body;
    body.insert("machine_token", token);
    body.insert("local_event_id", localEventId);
    body.insert("name", name);
    body.insert("location", location);
    body.insert("event_date", eventDate);
    // deleted is sent only when true, and each count only when it is 0 or more.
    if (deleted)
        body.insert("deleted", true);
    if (printCount >= 0)
        body.insert("print_count", printCount);
    if (printCountCut >= 0)
        body.insert("print_count_cut", printCountCut);
    if (printCountNocut >= 0)
        body.insert("print_count_nocut", printCountNocut);
    return body;
}

void CmsClient::getObject(const QString &path, const QUrlQuery &query, const QString &token, const char *failedLine,
                          std::function<void(const QJsonObject &)> onObject)
{
    QNetworkReply *reply = get(path, query, token);
    connect(reply, &QNetworkReply::finished, this, [reply, failedLine, onObject = std::move(onObject)] {
        // Scheduled first, so the reply is freed on every return path below.
        reply->deleteLater();
        if (ReplySizeLimit::exceeded(reply)) {
            qWarning().noquote() << kTag << failedLine << "reply larger than" << kMaxReplyBytes << "bytes, dropped";
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            qWarning().noquote() << kTag << failedLine << reply->errorString();
            return;
        }
        bool ok = false;
        const QJsonObject obj = replyObject(reply, &ok);
        // Non-object bodies are dropped silently; onObject runs only for a successful reply
        // holding a JSON object.
        if (ok)
            onObject(obj);
    });
}

void CmsClient::postReport(const QString &path, const QJsonObject &body, const char *operation)
{
    // Queued without the token; the token current at sending time is added then.
    QJsonObject stored = body;
    // The stored outbox never holds the token, and an old report goes out with whatever token is
    // current when it is sent.
    stored.remove(QStringLiteral("machine_token"));
    const QJsonObject item{{QStringLiteral("path"), path},
                           {QStringLiteral("operation"), QString::fromLatin1(operation)},
                           {QStringLiteral("body"), stored}};
    QJsonArray items = outbox();
    items.append(item);
    // With kOutboxLimit N, appending report N+1 drops the oldest one and logs its operation.
    while (items.size() > kOutboxLimit) {
        qWarning().noquote() << kTag << "report outbox full, oldest report dropped:"
                             << items.first().toObject().value(QStringLiteral("operation")).toString();
        items.removeFirst();
    }
    // Persisted before sending, so the report survives a restart while its request is in flight.
    setOutbox(items);
    sendQueued();
}

int CmsClient::pendingReports() const
{
    return outbox().size();
}

void CmsClient::retryPendingReports()
{
    sendQueued();
}

QJsonArray CmsClient::outbox() const
{
    // With no database the outbox lives only in memory and is lost when the object goes.
    if (!m_db)
        return m_memoryOutbox;
    // A missing or unparsable setting reads as an empty array.
    return QJsonDocument::fromJson(m_db->getSetting(QString::fromLatin1(kOutboxKey), QString()).toUtf8()).array();
}

void CmsClient::setOutbox(const QJsonArray &items)
{
    if (!m_db) {
        m_memoryOutbox = items;
        return;
    }
    // An empty outbox is stored as an empty string, which outbox() reads back as an empty array.
    m_db->setSetting(QString::fromLatin1(kOutboxKey),
                     items.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
}

bool CmsClient::isRefusedForGood(int httpStatus)
{
    // A refused token (401, 403) or proxy login (407) is fixed by the operator, throttling and
    // time-outs pass: the report waits. Any other 4xx turns this report away whatever is fixed.
    if (httpStatus == 401 || httpStatus == 403 || httpStatus == 407 || httpStatus == 408 || httpStatus == 429)
        return false;
    // So 400, 404 and 422 drop the report, while 401, 408, 429, any 5xx and status 0 (no HTTP
    // answer) keep it.
    return httpStatus >= 400 && httpStatus < 500;
}

// One report at a time, oldest first. A report leaves the outbox when the dashboard took it, or
// refused it for good (isRefusedForGood); otherwise it waits for the next retry.
void CmsClient::sendQueued()
{
    // The busy flag keeps one request in flight; the finished handler clears it and calls
    // sendQueued again for the next report.
    if (m_outboxBusy)
        return;
    const QJsonArray items = outbox();
    const QString token = accessToken();
    // With no token, every report waits; the timer or accessTokenSaved tries again.
    if (items.isEmpty() || token.isEmpty())
        return;
    const QJsonObject item = items.first().toObject();
    const QString path = item.value(QStringLiteral("path")).toString();
    // Only the three fixed report paths are ever posted, whatever the stored outbox says.
    if (!reportPaths().contains(path)) {
        // Not one of our reports (an outbox written by someone else): dropped, never sent.
        qWarning().noquote() << kTag << "report with an unknown path dropped from the outbox:" << path.left(80);
        QJsonArray rest = items;
        rest.removeFirst();
        setOutbox(rest);
        // A zero-delay call moves on to the next report from the event loop instead of recursing
        // here.
        QTimer::singleShot(0, this, &CmsClient::sendQueued);
        return;
    }
    QJsonObject body = item.value(QStringLiteral("body")).toObject();
    // The token current at sending time goes into the body.
    body.insert(QStringLiteral("machine_token"), token);
    const QUrl url = endpoint(path);
    if (url.isEmpty())
        return; // the address is wrong; the reports wait for a corrected configuration
    QNetworkRequest request = newRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Set only after the address was accepted, so a refused address never leaves the flag stuck.
    m_outboxBusy = true;
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The answer's body is not used; an endless one is cut off (the report counts as delivered
    // when its status said so).
    ReplySizeLimit::apply(reply, kMaxReplyBytes);
    const QString op = item.value(QStringLiteral("operation")).toString();
    connect(reply, &QNetworkReply::finished, this, [this, reply, op, item] {
        reply->deleteLater();
        m_outboxBusy = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An oversized reply is cut off with an error, but it still counts as delivered when the
        // status was 2xx.
        const bool delivered = reply->error() == QNetworkReply::NoError
                               || (ReplySizeLimit::exceeded(reply) && status >= 200 && status < 300);
        // Status is 0 when no HTTP answer came, so network failures are never refused for good.
        const bool refused = !delivered && isRefusedForGood(status);
        if (!delivered)
            qWarning().noquote() << kTag << reportFailedLine(op) << reply->errorString()
                                 << (refused ? "(refused, not sent again)" : "(kept, sent again later)");
        if (!delivered && !refused)
            return;
        // Re-read because postReport may have appended, or the limit dropped the head, while the
        // request ran; the first equal item is removed, so identical reports each need their own
        // delivery.
        QJsonArray items = outbox();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).toObject() == item) {
                items.removeAt(i);
                break;
            }
        }
        setOutbox(items);
        // Moves on to the next report at once after a success or a refusal.
        sendQueued();
    });
}

const QStringList &CmsClient::reportPaths()
{
    // The paths sendQueued accepts from the outbox; postReport callers use only these three.
    static const QStringList paths = {QStringLiteral("/api/cms/revenue"), QStringLiteral("/api/cms/vouchers"),
                                      QStringLiteral("/api/cms/events")};
    return paths;
}

QNetworkReply *CmsClient::get(const QString &path, const QUrlQuery &query, const QString &token)
{
    // A refused address gives an empty URL, so the request fails locally and carries no token out.
    QNetworkRequest request = newRequest(endpoint(path, query));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = m_network->get(request);
    // Every GET is capped, so getObject can tell an oversized reply from other errors.
    ReplySizeLimit::apply(reply, kMaxReplyBytes);
    return reply;
}

void CmsClient::syncRevenue(int eventId, const QString &eventName, const QString &sessionId,
                            const QString &recordedAt, int printCount, int amountRequired, int cashReceived,
                            int transferAmount, const QString &paymentMethod, int cutMode)
{
    const QString token = accessToken();
    // Without an hwid or token the report is not queued at all, unlike reports already in the
    // outbox, which wait.
    if (hwid().isEmpty() || token.isEmpty())
        return;
    postReport(QStringLiteral("/api/cms/revenue"),
               revenueBody(token, eventId, eventName, sessionId, recordedAt, printCount, amountRequired,
                           cashReceived, transferAmount, paymentMethod, cutMode),
               "syncRevenue");
}

void CmsClient::syncVoucherUsage(int eventId, const QString &sessionId, const QString &voucherCode,
                                 const QString &voucherType, int voucherValue, const QString &redeemedAt)
{
    const QString token = accessToken();
    if (hwid().isEmpty() || token.isEmpty())
        return;
    postReport(QStringLiteral("/api/cms/vouchers"),
               voucherUsageBody(token, eventId, sessionId, voucherCode, voucherType, voucherValue, redeemedAt),
               "syncVoucherUsage");
}

void CmsClient::syncEvent(int localEventId, const QString &name, const QString &location, const QString &eventDate,
                          bool deleted, int printCount, int printCountCut, int printCountNocut)
{
    const QString token = accessToken();
    if (hwid().isEmpty() || token.isEmpty())
        return;
    postReport(QStringLiteral("/api/cms/events"),
               eventBody(token, localEventId, name, location, eventDate, deleted, printCount, printCountCut,
                         printCountNocut),
               "syncEvent");
}

void CmsClient::fetchEventLayouts(int eventId)
{
    const QString id = hwid();
    if (id.isEmpty())
        return;
    // Layouts are asked for with no token, keyed only by hwid and event.
    getObject(QStringLiteral("/api/license/layouts"), eventQuery(id, eventId), QString(), "fetchEventLayouts failed:",
              [this, eventId](const QJsonObject &obj) {
                  emit eventLayoutsFetched(eventId, obj.value("layouts").toArray(),
                                           obj.value("event_known").toBool(false));
              });
}

void CmsClient::fetchEventSettings(int eventId)
{
    const QString id = hwid();
    if (id.isEmpty())
        return;
    const QString token = accessToken();
    const QUrlQuery query = eventQuery(id, eventId);
    // Settings count as trusted only when a token exists and the address passes TrustedUrl;
    // endpoint logs a refusal here too.
    const bool trusted = !token.isEmpty() && TrustedUrl::carriesSecrets(endpoint(QStringLiteral("/api/license/event-settings"), query));
    getObject(QStringLiteral("/api/license/event-settings"), query, token, "fetchEventSettings failed:",
              [this, eventId, trusted](const QJsonObject &obj) {
                  // Payment settings from an untrusted channel are removed before the signal.
                  emit eventSettingsFetched(eventId, screenPaymentSettings(obj, trusted));
              });
}

QJsonObject CmsClient::screenPaymentSettings(const QJsonObject &payload, bool trustedChannel)
{
    const QJsonArray settings = payload.value(QLatin1String("settings")).toArray();
    QJsonArray kept;
    for (const QJsonValue &entry : settings) {
        const QString key = entry.toObject().value(QLatin1String("key")).toString();
        // Non-payment keys pass whatever the channel.
        if (!key.startsWith(QLatin1String("payment_"))) {
            kept.append(entry);
            continue;
        }
        // Converted through QVariant, so numeric values become text for masking in the log line.
        const QString value = entry.toObject().value(QLatin1String("value")).toVariant().toString();
        const QString shown = SecretMask::displayValue(key, value);
        if (trustedChannel) {
            qInfo().noquote() << kTag << "payment setting from the dashboard:" << key << "=" << shown;
            kept.append(entry);
        } else {
            qWarning().noquote() << kTag << "payment setting from the dashboard refused (not HTTPS or no token):" << key
                                 << "=" << shown;
        }
    }
    // Nothing removed: the payload is passed on unchanged.
    if (kept.size() == settings.size())
        return payload;
    QJsonObject screened = payload;
    screened.insert(QLatin1String("settings"), kept);
    return screened;
}

void CmsClient::fetchVouchers()
{
    const QString token = accessToken();
    if (hwid().isEmpty() || token.isEmpty())
        return;
    // If requests 1 and 2 are in flight and 2 answers first, m_voucherApplied becomes 2 and the
    // late reply to 1 is ignored.
    const quint64 request = ++m_voucherRequests;
    getObject(QStringLiteral("/api/license/vouchers"), QUrlQuery(), token, "fetchVouchers failed:",
              [this, request](const QJsonObject &obj) {
                  if (request <= m_voucherApplied) {
                      qDebug() << "[Voucher] bỏ qua danh sách voucher cũ đến muộn";
                      return;
                  }
                  m_voucherApplied = request;
                  emit vouchersFetched(obj);
              });
}

void CmsClient::onVouchersVersionReceived(const QString &version)
{
    if (!m_db)
        return;
    const QString current = m_db->getSetting(QStringLiteral("cloud_vouchers_version"), QString());
    // An unchanged version costs no request.
    if (current == version)
        return;
    if (accessToken().isEmpty())
        return;
    qDebug() << "[Voucher] phiên bản voucher cloud đổi -> tải lại danh sách";
    fetchVouchers();
}

void CmsClient::onVouchersFetched(const QJsonObject &payload)
{
    if (!m_db)
        return;
    // A reply without a voucher list (an error body, say) must not wipe the
    // cloud vouchers; an explicit empty list still removes them all.
    if (!payload.value("vouchers").isArray()) {
        qWarning() << "[Voucher] payload has no voucher list, keeping the stored vouchers";
        return;
    }
    const QJsonArray vouchers = payload.value("vouchers").toArray();
    QStringList keep;
    // Only entries with a remote_id go into the keep list passed to pruneCloudVouchers.
    for (const QJsonValue &v : vouchers) {
        const QString remoteId = v.toObject().value("remote_id").toString();
        if (!remoteId.isEmpty())
            keep.append(remoteId);
    }
    bool written_ok = false;
    bool removed_ok = false;
    // Both steps run even when the first fails; their flags decide below whether the version is
    // recorded.
    const int written = m_db->upsertCloudVouchers(vouchers, &written_ok);
    const int removed = m_db->pruneCloudVouchers(keep, &removed_ok);
    // Only a list the database took is remembered; otherwise the next version check fetches it again.
    if (written_ok && removed_ok)
        m_db->setSetting(QStringLiteral("cloud_vouchers_version"), payload.value("version").toString());
    else
        qWarning() << "[Voucher] danh sách voucher cloud chưa ghi trọn, giữ phiên bản cũ";
    // Logs only when something was written or removed.
    if (written > 0 || removed > 0)
        qDebug() << "[Voucher] đồng bộ cloud: ghi" << written << "mã, xoá" << removed << "mã";
}
