/*
 * Runs the payment settings test: run checks the fields locally and, when they pass, sends two
 * requests in parallel, one asking the QR service for an image of the account and one listing
 * recent transactions with the API key. Each reply handler turns its outcome into a text/ok line
 * stored in m_qrLine or m_keyLine. finishIfDone publishes the result once both lines are set, and
 * if the single-shot timer fires first it publishes whatever is known. finish is the one exit: it
 * stops the timer, drops any pending reply, stores lines and passed, and emits finished. m_running
 * is true only from a started network test until that exit, and it blocks a second run.
 */
#include "payment/paymentsetupcheck.h"

#include "base/trustedurl.h"
#include "payment/banktransferpoller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Matches the whole string, so an empty text, a blank, a dash or an accented letter all fail,
// while "970422" and "MB" pass.
bool lettersAndDigitsOnly(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]+$"));
    return plain.match(text).hasMatch();
}

} // namespace

PaymentSetupCheck::PaymentSetupCheck(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_timer(new QTimer(this))
    , m_notifyServiceUrl(QString::fromLatin1(BankTransferPoller::kDefaultServiceUrl))
{
    // Single-shot gives one timeout per run; each run restarts it and finish stops it.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PaymentSetupCheck::onTimeout);
}

PaymentSetupCheck::~PaymentSetupCheck()
{
    if (m_qr)
        m_qr->abort();
    if (m_key)
        m_key->abort();
}

// Each result line is a map with "text" and "ok", the shape kept in lines and read back by
// finishIfDone.
QVariantMap PaymentSetupCheck::line(const QString &text, bool ok)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("ok"), ok}};
}

QStringList PaymentSetupCheck::localProblems(const QString &bankId, const QString &accountNo, const QString &key,
                                             bool vaEnabled, const QString &vaAccountNo)
{
    QStringList problems;
    if (bankId.isEmpty())
        problems << QStringLiteral("Thiếu Mã Ngân Hàng (Bank ID / BIN) — chưa nhập");
    else if (!lettersAndDigitsOnly(bankId))
        problems << QStringLiteral("Mã Ngân Hàng sai định dạng — chỉ gồm chữ/số, không dấu cách (VD: 970422 hoặc MB)");
    // A virtual account number made only of blanks counts as empty, because run passes trimmed
    // values.
    if (vaEnabled && vaAccountNo.isEmpty())
        problems << QStringLiteral("Đã bật Tài Khoản Ảo nhưng chưa nhập Số TK ảo");
    if (accountNo.isEmpty())
        problems << QStringLiteral("Thiếu Số Tài Khoản — chưa nhập");
    else if (!lettersAndDigitsOnly(accountNo))
        problems << QStringLiteral("Số Tài Khoản sai định dạng — chỉ gồm chữ/số, không dấu cách");
    // Only presence is checked for the key; whether it works is left to the network request.
    if (key.isEmpty())
        problems << QStringLiteral("Thiếu API Key SePay — chưa nhập");
    return problems;
}

void PaymentSetupCheck::run(const QString &bankIdIn, const QString &accountNoIn, const QString &keyIn, bool vaEnabled,
                            const QString &vaAccountNoIn)
{
    // A run called while requests are pending is ignored rather than restarting them.
    if (m_running)
        return;
    const QString bankId = bankIdIn.trimmed();
    const QString accountNo = accountNoIn.trimmed();
    const QString key = keyIn.trimmed();
    const QString vaAccountNo = vaAccountNoIn.trimmed();
    // The virtual account replaces the main one in the QR request and result text only when it is
    // enabled and filled in; the local check still needs the main account number.
    m_usesVa = vaEnabled && !vaAccountNo.isEmpty();
    m_account = m_usesVa ? vaAccountNo : accountNo;
    m_bankId = bankId;

    const QStringList problems = localProblems(bankId, accountNo, key, vaEnabled, vaAccountNo);
    // Local failures end the test with no request: finish emits finished but not runningChanged,
    // since m_running was never set.
    if (!problems.isEmpty()) {
        QVariantList lines;
        for (const QString &p : problems)
            lines << line(p, false);
        lines << line(QStringLiteral("Điền đủ các mục trên rồi bấm Test lại"), false);
        finish(lines, false);
        return;
    }

    m_running = true;
    emit runningChanged();
    // Cleared so finishIfDone waits for both fresh results rather than lines left from the
    // previous run.
    m_qrLine.clear();
    m_keyLine.clear();

    // For example, bank "970422" and account "123" give
    // .../image/970422-123-qr_only.png?amount=2000&addInfo=SEVQRTEST.
    QUrl qrUrl(m_qrServiceUrl + QStringLiteral("/image/%1-%2-qr_only.png").arg(bankId, m_account));
    qrUrl.setQuery(QStringLiteral("amount=2000&addInfo=SEVQRTEST"));
    m_qr = m_network->get(QNetworkRequest(qrUrl));
    connect(m_qr, &QNetworkReply::finished, this, &PaymentSetupCheck::onQrReply);

    QUrl keyUrl(m_notifyServiceUrl);
    // The path is appended, so a base path in a configured service URL is kept; setQuery replaces
    // any query it had.
    keyUrl.setPath(keyUrl.path() + QStringLiteral("/userapi/transactions/list"));
    keyUrl.setQuery(QStringLiteral("limit=5"));
    // When the address is refused, the key line is set at once as a failure, so the run ends when
    // the QR reply or the timeout arrives.
    if (TrustedUrl::carriesSecrets(keyUrl)) {
        QNetworkRequest request(keyUrl);
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        m_key = m_network->get(request);
        connect(m_key, &QNetworkReply::finished, this, &PaymentSetupCheck::onKeyReply);
    } else {
        // The key never travels in the clear.
        qWarning() << "[PAYMENT] test: SePay address refused (HTTPS only):" << keyUrl.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        m_keyLine = line(QStringLiteral("Không kết nối được SePay — kiểm tra mạng của máy"), false);
    }
    // Started after both requests, so a single timeout covers them together.
    m_timer->start(m_timeoutMs);
}

void PaymentSetupCheck::onQrReply()
{
    QNetworkReply *reply = m_qr;
    // Reads the stored reply instead of the sender, so after finish has cleared it a late signal
    // does nothing.
    if (!reply || !m_running)
        return;
    reply->deleteLater();
    m_qr = nullptr;
    // Status is 0 when no HTTP response came back, and the branches below treat that as a network
    // failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // A 200 that is not an image falls through to the rejection branch and is reported as HTTP
    // 200.
    if (status == 200 && type.startsWith(QLatin1String("image")))
        m_qrLine = line(QStringLiteral("Mã NH %1 + Số TK %2%3 — VietQR sinh được mã QR")
                            .arg(m_bankId, m_account, m_usesVa ? QStringLiteral(" (TK ảo)") : QString()),
                        true);
    else if (status == 0)
        m_qrLine = line(QStringLiteral("Không kết nối được VietQR — kiểm tra mạng của máy"), false);
    else
        m_qrLine = line(QStringLiteral("Mã Ngân Hàng hoặc Số Tài Khoản SAI — VietQR từ chối (HTTP %1). Soát lại 2 ô này.").arg(status),
                        false);
    finishIfDone();
}

void PaymentSetupCheck::onKeyReply()
{
    QNetworkReply *reply = m_key;
    if (!reply || !m_running)
        return;
    reply->deleteLater();
    m_key = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString portal = QString::fromLatin1(kPortalUrl);
    // Any 200 passes; the transaction count is added only when the body parses as a JSON object.
    if (status == 200) {
        QString text = QStringLiteral("API Key SePay hợp lệ");
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            text += QStringLiteral(" — đọc được %1 giao dịch gần nhất").arg(BankTransferPoller::transactionsOf(doc.object()).size());
        m_keyLine = line(text, true);
    } else if (status == 401) {
        m_keyLine = line(QStringLiteral("API Key SePay SAI hoặc bị thu hồi — vào %1 lấy key mới").arg(portal), false);
    } else if (status == 403) {
        m_keyLine = line(QStringLiteral("API Key không có quyền xem giao dịch — cấp lại quyền ở %1").arg(portal), false);
    } else if (status == 0) {
        m_keyLine = line(QStringLiteral("Không kết nối được SePay — kiểm tra mạng của máy"), false);
    } else {
        m_keyLine = line(QStringLiteral("SePay báo lỗi HTTP %1 — thử lại sau ít phút").arg(status), false);
    }
    finishIfDone();
}

void PaymentSetupCheck::finishIfDone()
{
    // An unset line is an empty map, so this waits until both handlers, or the refused-address
    // path, have filled theirs.
    if (m_qrLine.isEmpty() || m_keyLine.isEmpty())
        return;
    // The test passes only when both lines passed, and the conclusion is a third line carrying the
    // same verdict.
    const bool ok = m_qrLine.value(QStringLiteral("ok")).toBool() && m_keyLine.value(QStringLiteral("ok")).toBool();
    const QString conclusion = ok ? QStringLiteral(
                                      "SẴN SÀNG THANH TOÁN — QR sinh được, SePay đọc được giao dịch. Lưu ý: số TK nhầm con số (nhưng đúng định dạng) chỉ phát hiện được bằng 1 giao dịch thật.")
                                  : QStringLiteral("CHƯA SẴN SÀNG — sửa các mục ❌ ở trên rồi bấm Test lại");
    finish({m_qrLine, m_keyLine, line(conclusion, ok)}, ok);
}

void PaymentSetupCheck::onTimeout()
{
    if (!m_running)
        return;
    QVariantList lines;
    // A timeout always fails the run, keeps any result already received and adds no conclusion
    // line.
    lines << (m_qrLine.isEmpty() ? line(QStringLiteral("VietQR quá lâu không phản hồi — kiểm tra mạng của máy"), false)
                                 : m_qrLine);
    lines << (m_keyLine.isEmpty() ? line(QStringLiteral("SePay quá lâu không phản hồi — kiểm tra mạng của máy"), false)
                                  : m_keyLine);
    finish(lines, false);
}

void PaymentSetupCheck::finish(const QVariantList &lines, bool passed)
{
    m_timer->stop();
    // Answers that come after the end are not heard.
    for (QPointer<QNetworkReply> *reply : {&m_qr, &m_key}) {
        if (*reply) {
            QNetworkReply *r = *reply;
            *reply = nullptr;
            r->disconnect(this);
            r->abort();
            r->deleteLater();
        }
    }
    m_lines = lines;
    m_passed = passed;
    // runningChanged is emitted only when the state actually flips, while finished is emitted on
    // every exit so lines and passed refresh.
    const bool wasRunning = m_running;
    m_running = false;
    emit finished();
    if (wasRunning)
        emit runningChanged();
}
