/*
 * Watches a bank-transaction service for one payment. A timer sends at most one HTTPS request at a
 * time for the latest 20 transactions. Each reply is checked, transaction by transaction, against
 * a rule holding a random reference, the expected amount, the receiving account and the time the
 * poller was created. The first transaction that passes is kept as consumed in the database
 * settings before paidChanged and paymentConfirmed are emitted, and that poller stops polling for
 * good. The database and the default service address are static and shared by every poller.
 */
#include "payment/banktransferpoller.h"

#include "base/trustedurl.h"
#include "cloud/replysizelimit.h"
#include "db/databasemanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

// A QPointer, so it reads as null once the DatabaseManager is destroyed; the functions below then
// run without consumed ids.
QPointer<DatabaseManager> BankTransferPoller::s_db;
QString BankTransferPoller::s_defaultServiceUrl = QString::fromLatin1(BankTransferPoller::kDefaultServiceUrl);

namespace {

QString textOf(const QJsonValue &value)
{
    // Numeric JSON values become whole-number text, so an id or amount sent as a number compares
    // like one sent as a string. Any other type gives an empty string.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 0);
    return QString();
}
} // namespace

BankTransferPoller::BankTransferPoller(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_pollTimer(new QTimer(this))
{
    // Each poller gets its own reference. Transfers dated before its creation, less the clock-skew
    // allowance, are judged TooEarly.
    m_rule.reference = makeReference();
    m_rule.notBefore = QDateTime::currentDateTime();
    m_pollTimer->setInterval(3000);
    connect(m_pollTimer, &QTimer::timeout, this, &BankTransferPoller::pollNow);
}

BankTransferPoller::~BankTransferPoller()
{
    if (m_reply) {
        // Disconnected before abort, because abort makes the reply finish and onReply would
        // otherwise run on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void BankTransferPoller::setDefaultDatabase(DatabaseManager *db)
{
    s_db = db;
}

void BankTransferPoller::setDefaultServiceUrl(const QString &url)
{
    s_defaultServiceUrl = url;
}

QString BankTransferPoller::makeReference()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString ref = QStringLiteral("SEVQR");
    auto *rng = QRandomGenerator::system();
    // The result is "SEVQR" plus kReferenceRandomChars characters from the system generator. The
    // alphabet has 32 characters, and the minus 1 keeps its terminating NUL out of the range.
    for (int i = 0; i < kReferenceRandomChars; ++i)
        ref += QLatin1Char(alphabet[rng->bounded(int(sizeof(alphabet) - 1))]);
    return ref;
}

QJsonArray BankTransferPoller::transactionsOf(const QJsonObject &reply)
{
    // A reply with neither array yields no transactions and so no match.
    if (reply.value(QLatin1String("transactions")).isArray())
        return reply.value(QLatin1String("transactions")).toArray();
    if (reply.value(QLatin1String("data")).isArray())
        return reply.value(QLatin1String("data")).toArray();
    return {};
}

namespace {
QString contentOf(const QJsonObject &t)
{
    // Falls back to "content" when "transaction_content" is absent or empty.
    const QString content = textOf(t.value(QLatin1String("transaction_content")));
    return content.isEmpty() ? textOf(t.value(QLatin1String("content"))) : content;
}
QJsonValue amountValueOf(const QJsonObject &t)
{
    const QJsonValue amount = t.value(QLatin1String("amount_in"));
    // Falls back to "amount" only when "amount_in" gives blank text, so a numeric 0 in amount_in
    // is kept.
    return textOf(amount).trimmed().isEmpty() ? t.value(QLatin1String("amount")) : amount;
}
bool hasReference(const QJsonObject &t, const BankTransferPoller::Rule &rule)
{
    // A case-insensitive substring match on the content; a reference shorter than 8 characters
    // never matches.
    return rule.reference.size() >= 8 && contentOf(t).toUpper().contains(rule.reference.toUpper());
}
bool amountCovers(const QJsonObject &t, const BankTransferPoller::Rule &rule)
{
    const qint64 received = BankTransferPoller::wholeDong(amountValueOf(t));
    // Both sides must be positive, so an expected amount of 0 or an unreadable sum (-1) never
    // pays. With 60000 expected, "60000.00" passes, while "59999.99" reads as 59999 and fails.
    return received > 0 && rule.amount > 0 && received >= rule.amount;
}
} // namespace

BankTransferPoller::Verdict BankTransferPoller::judge(const QJsonObject &t, const Rule &rule,
                                                      const QSet<QString> &consumed)
{
    // Checks run in this order and the first failure names the verdict, so a transfer without the
    // reference is NoReference whatever else is wrong with it.
    if (!hasReference(t, rule))
        return Verdict::NoReference;
    if (!amountCovers(t, rule))
        return Verdict::TooSmall;
    const QString account = textOf(t.value(QLatin1String("account_number"))).trimmed();
    const QString subAccount = textOf(t.value(QLatin1String("sub_account"))).trimmed();
    // An empty configured account rejects everything; otherwise either the main or the sub-account
    // field may match.
    if (rule.accountNo.isEmpty() || (account != rule.accountNo && subAccount != rule.accountNo))
        return Verdict::WrongAccount;
    // No time zone is given, so the date is read as local time. A missing or differently formatted
    // date ends as TooEarly.
    const QDateTime when = QDateTime::fromString(textOf(t.value(QLatin1String("transaction_date"))),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid() || when < rule.notBefore.addSecs(-kClockSkewSecs))
        return Verdict::TooEarly;
    // The accepted window runs from notBefore minus kClockSkewSecs to now plus kClockSkewSecs; a
    // valid rule.now replaces the clock.
    const QDateTime now = rule.now.isValid() ? rule.now : QDateTime::currentDateTime();
    if (when > now.addSecs(kClockSkewSecs))
        return Verdict::TooLate;
    const QString id = textOf(t.value(QLatin1String("id"))).trimmed();
    if (id.isEmpty())
        return Verdict::NoId;
    // An id already kept in the settings is Reused, so one transfer cannot confirm two payments.
    if (consumed.contains(id))
        return Verdict::Reused;
    return Verdict::Match;
}

qint64 BankTransferPoller::wholeDong(const QJsonValue &amount)
{
    // The service writes "60000.00" or 60000. Only plain decimal numbers count: "nan", "inf",
    // exponents, signs, separators and absurd sizes are no amount. Fractions are cut, never
    // rounded up: 59999.99 pays less than 60000.
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,12})(\\.[0-9]{1,4})?")));
    QString text;
    if (amount.isString()) {
        text = amount.toString().trimmed();
    } else if (amount.isDouble()) {
        const double value = amount.toDouble();
        // Non-finite, negative and 1e12-or-more values are rejected before flooring, matching the
        // 12-digit cap of the text form.
        if (!std::isfinite(value) || value < 0 || value >= 1e12)
            return -1;
        return qint64(std::floor(value));
    } else {
        return -1;
    }
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch())
        return -1;
    // Only the whole part is returned: "60000.5000" gives 60000, while "1,000", "-5" or "6e4" give
    // -1.
    return match.captured(1).toLongLong();
}

bool BankTransferPoller::isTrustedServiceUrl(const QUrl &url)
{
    return TrustedUrl::carriesSecrets(url);
}

void BankTransferPoller::setServiceUrl(const QString &url)
{
    if (m_serviceUrl == url)
        return;
    m_serviceUrl = url;
    emit configChanged();
}

void BankTransferPoller::setApiKey(const QString &key)
{
    // Compared after trimming, so setting the same key again with extra spaces emits nothing.
    if (m_apiKey == key.trimmed())
        return;
    m_apiKey = key.trimmed();
    emit configChanged();
}

void BankTransferPoller::setAccountNo(const QString &account)
{
    if (m_accountNo == account.trimmed())
        return;
    m_accountNo = account.trimmed();
    // The account and amount are copied into m_rule, which judge reads; the URL and key are not
    // part of the rule.
    m_rule.accountNo = m_accountNo;
    emit configChanged();
}

void BankTransferPoller::setAmount(int amount)
{
    if (m_amount == amount)
        return;
    m_amount = amount;
    m_rule.amount = amount;
    emit configChanged();
}

int BankTransferPoller::pollIntervalMs() const
{
    return m_pollTimer->interval();
}

void BankTransferPoller::setPollIntervalMs(int ms)
{
    // Zero or negative values are ignored, here and for the request time-out.
    if (ms <= 0 || ms == m_pollTimer->interval())
        return;
    m_pollTimer->setInterval(ms);
    emit configChanged();
}

void BankTransferPoller::setRequestTimeoutMs(int ms)
{
    if (ms <= 0 || ms == m_requestTimeoutMs)
        return;
    m_requestTimeoutMs = ms;
    emit configChanged();
}

void BankTransferPoller::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // A paid poller never restarts its timer; the first poll comes only after one interval.
    if (m_active && !m_paid)
        m_pollTimer->start();
    else
        m_pollTimer->stop();
    emit activeChanged();
}

void BankTransferPoller::pollNow()
{
    // One request at a time: a tick while a reply is outstanding, or after payment, does nothing.
    if (m_paid || m_reply)
        return;
    const QUrl base(m_serviceUrl);
    // The address is checked on every poll, so a changed URL is refused before the key is sent.
    if (!isTrustedServiceUrl(base)) {
        qWarning() << "[PAYMENT] SePay address refused (HTTPS only):" << base.toDisplayString(QUrl::RemoveUserInfo);
        return;
    }
    QUrl url = base;
    url.setPath(url.path() + QStringLiteral("/userapi/transactions/list"));
    // setQuery replaces any query the configured address carried.
    url.setQuery(QStringLiteral("limit=20"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A request that hangs is abandoned so the next tick can try again.
    request.setTransferTimeout(m_requestTimeoutMs);
    // The count and its signal advance only for requests actually sent.
    ++m_pollCount;
    emit pollCountChanged();
    qDebug().noquote() << "[PAYMENT] Poll #" + QString::number(m_pollCount) + " | ref:" << m_rule.reference
                       << "| expected:" << m_rule.amount << "VND";
    m_reply = m_network->get(request);
    // The lambda keeps its own reply pointer so that onReply can tell a late reply from the
    // current one.
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply] { onReply(reply); });
    // A list of 20 transactions is a few kilobytes; a reply that claims or sends more is cut off.
    ReplySizeLimit::apply(m_reply, kMaxReplyBytes);
    emit checkingChanged();
}

void BankTransferPoller::onReply(QNetworkReply *reply)
{
    // Scheduled for deletion first, so every return below frees the reply. A reply that is no
    // longer m_reply is dropped unread.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    emit checkingChanged();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (ReplySizeLimit::exceeded(reply)) {
        qWarning() << "[PAYMENT] SePay reply larger than" << kMaxReplyBytes << "bytes — dropped";
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        qWarning().noquote() << QStringLiteral("[PAYMENT] SePay poll treo >%1s — huỷ, thử lại nhịp sau").arg(m_requestTimeoutMs / 1000.0);
        return;
    }
    if (status != 200) {
        // The service says why in the body; its start goes to the log on one line.
        QString text = QString::fromUtf8(ReplySizeLimit::body(reply, kMaxReplyBytes).left(1024));
        if (text.size() > kLoggedErrorChars)
            text.truncate(text.at(kLoggedErrorChars - 1).isHighSurrogate() ? kLoggedErrorChars - 1 : kLoggedErrorChars);
        for (QChar &c : text) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        }
        qWarning().noquote() << "[PAYMENT] SePay API error HTTP" << status << "-" << text;
        return;
    }
    QJsonParseError parseError;
    bool tooLarge = false;
    // The body read is bounded again, and a body over the limit is dropped.
    const QByteArray body = ReplySizeLimit::body(reply, kMaxReplyBytes, &tooLarge);
    if (tooLarge) {
        qWarning() << "[PAYMENT] SePay reply larger than" << kMaxReplyBytes << "bytes — dropped";
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "[PAYMENT] JSON parse error:" << parseError.errorString();
        return;
    }
    const QJsonArray transactions = transactionsOf(doc.object());
    // Consumed ids are read once per reply, before any transaction is judged.
    const QSet<QString> consumed = loadConsumed();
    qDebug() << "[PAYMENT] SePay returned" << transactions.size() << "transactions";
    for (qsizetype i = 0; i < transactions.size(); ++i) {
        const QJsonObject t = transactions.at(i).toObject();
        qDebug().noquote() << "[PAYMENT]   txn[" + QString::number(i) + "] amount:" << textOf(amountValueOf(t))
                           << "| content:" << contentOf(t) << "| hasRef:" << hasReference(t, m_rule)
                           << "| amountOK:" << amountCovers(t, m_rule);
        // Only the first Match counts; the rest of the list is not examined.
        const Verdict verdict = judge(t, m_rule, consumed);
        if (verdict != Verdict::Match) {
            if (verdict != Verdict::NoReference)
                qInfo() << "[PAYMENT] Transfer with our reference not accepted:" << verdict;
            continue;
        }
        const QString id = textOf(t.value(QLatin1String("id"))).trimmed();
        storeConsumed(id); // before anyone hears of it, so a crash cannot let it pay twice
        qInfo() << "[PAYMENT] ✅ MATCH FOUND! Payment confirmed. txn" << id;
        // m_paid stays set for this poller's life, so pollNow and setActive no longer poll.
        m_paid = true;
        m_pollTimer->stop();
        emit paidChanged();
        emit paymentConfirmed(id, m_amount);
        return;
    }
    qDebug().noquote() << "[PAYMENT] No match yet. Waiting for ref '" + m_rule.reference + "' with amount >= "
                              + QString::number(m_rule.amount);
}

QSet<QString> BankTransferPoller::loadConsumed() const
{
    QSet<QString> ids;
    if (!s_db)
        return ids;
    // A missing, empty or non-array setting parses to an empty array, so nothing counts as
    // consumed.
    const QJsonArray list = QJsonDocument::fromJson(s_db->getSetting(QString::fromLatin1(kConsumedIdsKey)).toUtf8()).array();
    for (const QJsonValue &v : list)
        ids.insert(v.toString());
    return ids;
}

void BankTransferPoller::storeConsumed(const QString &id)
{
    if (!s_db) {
        qWarning() << "[PAYMENT] No database: transaction id not kept" << id;
        return;
    }
    QJsonArray list = QJsonDocument::fromJson(s_db->getSetting(QString::fromLatin1(kConsumedIdsKey)).toUtf8()).array();
    list.append(id);
    // The oldest ids are dropped first so that at most kKeptConsumedIds stay. A failed write is
    // only logged.
    while (list.size() > kKeptConsumedIds)
        list.removeFirst();
    if (!s_db->setSetting(QString::fromLatin1(kConsumedIdsKey), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))))
        qCritical() << "[PAYMENT] Could not keep transaction id" << id;
}
