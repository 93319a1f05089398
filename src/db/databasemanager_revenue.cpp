// Revenue records: writing, totals, lists and the CSV export.
#include "db/databasemanager.h"
#include "db/dbvalues.h"

#include <QDebug>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

using namespace DbValues;

namespace {

const char kRevenueColumns[] =
    "id, event_id, event_name, session_id, recorded_at, print_count, amount_required, cash_received, "
    "transfer_amount, change_amount, payment_method, employee_id, shift, source, received_amount, note";

QString revenueOrder(const QString &sortBy)
{
    if (sortBy == QLatin1String("cash"))
        return QStringLiteral(" ORDER BY cash_received DESC, recorded_at DESC");
    if (sortBy == QLatin1String("transfer"))
        return QStringLiteral(" ORDER BY transfer_amount DESC, recorded_at DESC");
    return QStringLiteral(" ORDER BY recorded_at DESC");
}

QVariantList readRevenueRows(QSqlQuery &q)
{
    QVariantList out;
    const Columns c(q);
    static const char *const intCols[] = {"id", "event_id", "print_count", "amount_required", "cash_received",
                                          "transfer_amount", "change_amount", "employee_id", "received_amount"};
    static const char *const textCols[] = {"event_name", "session_id", "recorded_at", "payment_method",
                                           "shift", "source", "note"};
    QList<QPair<QString, int>> ints, texts;
    for (const char *col : intCols)
        ints.append({QLatin1String(col), c[col]});
    for (const char *col : textCols)
        texts.append({QLatin1String(col), c[col]});
    while (q.next()) {
        RevenueRow row;
        for (const auto &[name, idx] : std::as_const(ints))
            row.insert(name, q.value(idx).toInt());
        for (const auto &[name, idx] : std::as_const(texts))
            row.insert(name, q.value(idx).toString());
        out.append(row);
    }
    return out;
}

} // namespace

bool DatabaseManager::logRevenueRecord(const RevenueRecord &r)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO revenue_records (event_id, event_name, session_id, recorded_at, print_count, "
        "amount_required, cash_received, transfer_amount, change_amount, payment_method, employee_id, shift, "
        "source, received_amount, note, cut_mode) VALUES (:event_id, :event_name, :session_id, :recorded_at, "
        ":print_count, :amount_required, :cash_received, :transfer_amount, :change_amount, :payment_method, "
        ":employee_id, :shift, :source, :received_amount, :note, :cut_mode)"));
    q.bindValue(QStringLiteral(":event_id"), r.eventId);
    q.bindValue(QStringLiteral(":event_name"), r.eventName);
    q.bindValue(QStringLiteral(":session_id"), r.sessionId);
    q.bindValue(QStringLiteral(":recorded_at"), r.recordedAt.isEmpty() ? nowIso() : r.recordedAt);
    q.bindValue(QStringLiteral(":print_count"), r.printCount);
    q.bindValue(QStringLiteral(":amount_required"), r.amountRequired);
    q.bindValue(QStringLiteral(":cash_received"), r.cashReceived);
    q.bindValue(QStringLiteral(":transfer_amount"), r.transferAmount);
    q.bindValue(QStringLiteral(":change_amount"), r.changeAmount);
    q.bindValue(QStringLiteral(":payment_method"), r.paymentMethod);
    q.bindValue(QStringLiteral(":employee_id"), r.employeeId);
    q.bindValue(QStringLiteral(":shift"), r.shift);
    q.bindValue(QStringLiteral(":source"), r.source.isEmpty() ? QStringLiteral("session") : r.source);
    q.bindValue(QStringLiteral(":received_amount"), r.receivedAmount);
    q.bindValue(QStringLiteral(":note"), r.note);
    q.bindValue(QStringLiteral(":cut_mode"), r.cutMode);
    if (!q.exec()) {
        qWarning() << "logRevenueRecord failed:" << q.lastError().text();
        return false;
    }
    return true;
}

bool DatabaseManager::clearRevenueRecords()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM revenue_records"))) {
        qWarning() << "clearRevenueRecords failed:" << q.lastError().text();
        return false;
    }
    return true;
}

RevenueSummary DatabaseManager::getRevenueSummary(int employeeId)
{
    // 64-bit totals: a busy booth's year of amounts in VND passes 2^31 quickly.
    RevenueSummary s;
    for (const char *key : {"record_count", "total_revenue", "total_cash", "total_transfer", "total_change",
                            "total_received"})
        s.insert(QLatin1String(key), qint64(0));
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) AS cnt, SUM(amount_required) AS total_rev, "
                             "SUM(cash_received) AS total_cash, SUM(transfer_amount) AS total_transfer, "
                             "SUM(change_amount) AS total_change, SUM(received_amount) AS total_received "
                             "FROM revenue_records")
              + (employeeId >= 0 ? QStringLiteral(" WHERE employee_id = :emp") : QString()));
    if (employeeId >= 0)
        q.bindValue(QStringLiteral(":emp"), employeeId);
    if (!q.exec() || !q.next())
        return s;
    s.insert(QStringLiteral("record_count"), q.value(QStringLiteral("cnt")).toLongLong());
    s.insert(QStringLiteral("total_revenue"), q.value(QStringLiteral("total_rev")).toLongLong());
    for (const char *key : {"total_cash", "total_transfer", "total_change", "total_received"})
        s.insert(QLatin1String(key), q.value(QLatin1String(key)).toLongLong());
    return s;
}

QVariantList DatabaseManager::getRevenueRecords(const QString &sortBy, int employeeId, const QDate &day)
{
    QStringList cond;
    if (employeeId >= 0)
        cond << QStringLiteral("employee_id = :emp");
    if (day.isValid())
        cond << QStringLiteral("recorded_at >= :day_start AND recorded_at < :day_end");
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM revenue_records").arg(QLatin1String(kRevenueColumns))
              + (cond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND ")))
              + revenueOrder(sortBy));
    if (employeeId >= 0)
        q.bindValue(QStringLiteral(":emp"), employeeId);
    if (day.isValid()) {
        // ISO text sorts chronologically, so a day is the half-open text range [day, next day).
        q.bindValue(QStringLiteral(":day_start"), day.toString(Qt::ISODate));
        q.bindValue(QStringLiteral(":day_end"), day.addDays(1).toString(Qt::ISODate));
    }
    if (!q.exec()) {
        qWarning() << "getRevenueRecords failed:" << q.lastError().text();
        return {};
    }
    return readRevenueRows(q);
}

QString DatabaseManager::csvEscape(const QString &field)
{
    QString text = field;
    // A leading formula character would make a spreadsheet evaluate the cell; a quote mark
    // in front keeps it as text.
    if (!text.isEmpty()) {
        const QChar first = text.at(0);
        // A leading tab or carriage return is dropped by some spreadsheets before they look.
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool DatabaseManager::exportRevenueToCSV(const QString &filePath)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT r.event_name, r.session_id, r.recorded_at, r.print_count, r.amount_required, "
            "r.cash_received, r.transfer_amount, r.change_amount, r.payment_method, "
            "COALESCE(e.full_name, '') AS emp_name, r.shift, r.source, r.received_amount, r.note "
            "FROM revenue_records r LEFT JOIN employees e ON e.id = r.employee_id "
            "ORDER BY r.recorded_at DESC"))) {
        qWarning() << "exportRevenueToCSV query failed:" << q.lastError().text();
        return false;
    }

    // Written through a temporary file and renamed at the end, so a failed write never
    // leaves a truncated export in place of the previous one.
    QSaveFile file(filePath);
    // Unbuffered, so that a short write (full disk, size limit) shows in write()'s result
    // instead of being lost inside a buffer flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning() << "exportRevenueToCSV: cannot open file:" << filePath;
        return false;
    }

    const QString comma = QStringLiteral(",");
    const QLatin1String eol("\r\n");
    const QLatin1Char lf('\n');
    QString chunk;
    chunk.reserve(64 * 1024);
    bool ok = true;
    QByteArray bytes("\xEF\xBB\xBF"); // byte-order mark, then the header line
    chunk += QStringLiteral("Sự Kiện,Session,Thời Gian,Nhân Viên,Ca,Loại,Số Ảnh In,Tiền Cần TT,Tiền Mặt,"
                            "Chuyển Khoản,Voucher,Thực Nhận,Tiền Thừa,Phương Thức,Ghi Chú");
    chunk += lf;

    const Columns c(q);
    const int iEvent = c["event_name"], iSession = c["session_id"], iAt = c["recorded_at"],
              iPrints = c["print_count"], iRequired = c["amount_required"], iCash = c["cash_received"],
              iTransfer = c["transfer_amount"], iChange = c["change_amount"], iMethod = c["payment_method"],
              iEmp = c["emp_name"], iShift = c["shift"], iSource = c["source"], iReceived = c["received_amount"],
              iNote = c["note"];
    auto flush = [&]() {
        // Line breaks inside a field reach the file as CR LF too, like the line ends.
        chunk.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        chunk.replace(QLatin1Char('\n'), eol);
        bytes += chunk.toUtf8();
        ok = ok && file.write(bytes) == bytes.size();
        bytes.clear();
        chunk.clear();
    };
    while (ok && q.next()) {
        const QString method = q.value(iMethod).toString();
        const qint64 received = q.value(iReceived).toLongLong();
        const bool reprint = q.value(iSource).toString() == QLatin1String("reprint");
        chunk += csvEscape(q.value(iEvent).toString()) + comma + csvEscape(q.value(iSession).toString()) + comma
                 + csvEscape(q.value(iAt).toString()) + comma + csvEscape(q.value(iEmp).toString()) + comma
                 + csvEscape(q.value(iShift).toString()) + comma
                 + csvEscape(reprint ? QStringLiteral("In lại") : QStringLiteral("Phiên mới")) + comma
                 + QString::number(q.value(iPrints).toLongLong()) + comma
                 + QString::number(q.value(iRequired).toLongLong()) + comma
                 + QString::number(q.value(iCash).toLongLong()) + comma
                 + QString::number(q.value(iTransfer).toLongLong()) + comma
                 + QString::number(method == QLatin1String("voucher") ? received : 0) + comma
                 + QString::number(received) + comma + QString::number(q.value(iChange).toLongLong()) + comma
                 + csvEscape(method) + comma + csvEscape(q.value(iNote).toString()) + lf;
        if (chunk.size() >= 60 * 1024)
            flush();
    }
    flush();
    if (q.lastError().isValid())
        ok = false; // the rows stopped early: an export with missing rows is no export
    if (!ok || !file.commit()) {
        qWarning() << "exportRevenueToCSV: write failed:" << filePath << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
