// Revenue records: writing, totals, lists and the CSV export.
#include "db/databasemanager.h"
#include "db/dbvalues.h"
#include "db/nativestatement.h"

#include <QDebug>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <charconv>

using namespace DbValues;

namespace {

// The sixteen columns that getRevenueRecords selects, which readRevenueRows then finds by name.
// cut_mode, which logRevenueRecord writes, is not among them, so listed rows never carry it.
const char kRevenueColumns[] =
    "id, event_id, event_name, session_id, recorded_at, print_count, amount_required, cash_received, "
    "transfer_amount, change_amount, payment_method, employee_id, shift, source, received_amount, note";

// Maps the sort key to an ORDER BY clause. "cash" and "transfer" sort by that amount, largest
// first, with newer records first among equal amounts. Any other value, empty included, gives
// newest first.
QString revenueOrder(const QString &sortBy)
{
    if (sortBy == QLatin1String("cash"))
        return QStringLiteral(" ORDER BY cash_received DESC, recorded_at DESC");
    if (sortBy == QLatin1String("transfer"))
        return QStringLiteral(" ORDER BY transfer_amount DESC, recorded_at DESC");
    return QStringLiteral(" ORDER BY recorded_at DESC");
}

// Turns every remaining row of an executed query into a RevenueRow map keyed by column name, with
// nine values read as int and seven as text, kept in query order. An empty result gives an empty
// list.
QVariantList readRevenueRows(QSqlQuery &q)
{
    QVariantList out;
    const Columns c(q);
    static const char *const intCols[] = {"id", "event_id", "print_count", "amount_required", "cash_received",
                                          "transfer_amount", "change_amount", "employee_id", "received_amount"};
    static const char *const textCols[] = {"event_name", "session_id", "recorded_at", "payment_method",
                                           "shift", "source", "note"};
    // Each name's column index is looked up once here, before the loop, so the per-row work is
    // only q.value by index.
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

// Inserts one revenue record in one of two modes. With alsoInTransaction set, the insert and the
// callback share one transaction and commit or roll back together, and deferWhenLocked is not
// consulted. Without it, the insert runs alone, either directly or through execOrDefer. Returns
// true only when the record was written; in the first mode the callback must also succeed and the
// commit must go through.
bool DatabaseManager::logRevenueRecord(const RevenueRecord &r, bool deferWhenLocked,
                                       const std::function<bool()> &alsoInTransaction)
{
    // The transaction is opened before the statement is prepared. If it cannot be opened, nothing
    // is written and the callback never runs.
    if (alsoInTransaction && !m_db.transaction()) {
        qWarning() << "logRevenueRecord: no transaction:" << m_db.lastError().text();
        return false;
    }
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
    // An empty recordedAt is stamped with the current time, and an empty source two binds below
    // becomes "session".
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
    if (alsoInTransaction) {
        bool written = q.exec();
        if (!written)
            qWarning() << "logRevenueRecord failed:" << q.lastError().text();
        // finish() releases the insert statement before the callback runs its own statements and
        // before the commit.
        q.finish();
        // The && keeps the callback from running when the insert already failed. Either failure
        // falls through to the rollback below, so neither half is kept without the other.
        written = written && alsoInTransaction();
        if (written && !m_db.commit()) {
            qWarning() << "logRevenueRecord: commit failed:" << m_db.lastError().text();
            written = false;
        }
        if (!written && !m_db.rollback())
            qWarning() << "logRevenueRecord: rollback failed:" << m_db.lastError().text();
        return written;
    }
    // The text given to execOrDefer names the payment method, received amount and session, e.g.
    // method voucher, 50000 and session S1 give "revenue voucher 50000 of session S1".
    const bool written = deferWhenLocked
        ? execOrDefer(q, QStringLiteral("revenue %1 %2 of session %3").arg(r.paymentMethod).arg(r.receivedAmount).arg(r.sessionId))
        : q.exec();
    if (!written) {
        qWarning() << "logRevenueRecord failed:" << q.lastError().text();
        return false;
    }
    return true;
}

// Deletes every revenue record with no filter. Returns false only when the statement fails.
bool DatabaseManager::clearRevenueRecords()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM revenue_records"))) {
        qWarning() << "clearRevenueRecords failed:" << q.lastError().text();
        return false;
    }
    return true;
}

// Returns the record count and the sums over all records, or over one employee's records when
// employeeId is zero or more. All six keys are preset to zero, so a failed query still yields a
// complete summary of zeros. SUM over no rows is NULL in SQL, which toLongLong also reads as zero.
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
    // The aliases cnt and total_rev differ from their summary keys, so they are read by name here.
    // The other four aliases equal their keys and are copied in the loop.
    s.insert(QStringLiteral("record_count"), q.value(QStringLiteral("cnt")).toLongLong());
    s.insert(QStringLiteral("total_revenue"), q.value(QStringLiteral("total_rev")).toLongLong());
    for (const char *key : {"total_cash", "total_transfer", "total_change", "total_received"})
        s.insert(QLatin1String(key), q.value(QLatin1String(key)).toLongLong());
    return s;
}

// Lists records, narrowed to one employee when employeeId ≥ 0 and to one calendar day when day is
// valid, ordered by revenueOrder. The conditions are joined with AND, and each placeholder is
// bound only when its condition was added. A failed query is logged and gives an empty list.
QVariantList DatabaseManager::getRevenueRecords(const QString &sortBy, int employeeId, const QDate &day)
{
    QStringList cond;
    if (employeeId >= 0)
        cond << QStringLiteral("employee_id = :emp");
    if (day.isValid())
        cond << QStringLiteral("recorded_at >= :day_start AND recorded_at < :day_end");
    QSqlQuery q(m_db);
    // Forward-only, since readRevenueRows walks the rows once.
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

// Wraps one field in double quotes for CSV and doubles any quote inside. For example a"b becomes
// "a""b", =SUM(A1) becomes "'=SUM(A1)", and an empty field becomes "".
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

namespace {

// One CSV text field in UTF-8, as csvEscape forms it; every line break inside reaches the file as
// CR LF, like the line ends.
void appendCsvField(QByteArray &out, const char *text, int size)
{
    // Applies csvEscape's rules to raw bytes: a leading formula character gets a quote mark, each
    // quote is doubled, and the whole field is wrapped in quotes.
    out += '"';
    if (size > 0) {
        const char first = text[0];
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
            out += '\'';
    }
    int plain = 0;  // start of the bytes not copied yet
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        // A quote is copied together with the pending bytes before it, then written a second time,
        // so a"b leaves as "a""b".
        if (c == '"') {
            out.append(text + plain, i + 1 - plain);
            out += '"';
            plain = i + 1;
        } else if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out.append(text + plain, i - plain);
            out += "\r\n";
            plain = i + 1;
        }
    }
    // Copies the tail after the last quote or line break. With neither present, this is the whole
    // field in one append.
    out.append(text + plain, size - plain);
    out += '"';
}

// Writes a 64-bit integer in decimal with no quotes. 24 bytes hold the longest value, the 20
// characters of the minimum with its sign, so to_chars cannot run out of room.
void appendCsvNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

} // namespace

// Writes every revenue record, newest first, as UTF-8 CSV with a byte-order mark, CR LF line ends
// and fifteen columns per line. The employee name comes from employees and is empty when no
// employee matches employee_id. Returns true only when all rows were read, all bytes written and
// the file committed.
bool DatabaseManager::exportRevenueToCSV(const QString &filePath)
{
    // Read and written as UTF-8 bytes on the connection's own SQLite handle: the export is the
    // longest listing the booth makes, and Qt's per-value conversions were most of its time.
    NativeStatement q(m_db,
                      "SELECT r.event_name, r.session_id, r.recorded_at, COALESCE(e.full_name, '') AS emp_name, "
                      "r.shift, r.source, r.print_count, r.amount_required, r.cash_received, r.transfer_amount, "
                      "r.payment_method, r.received_amount, r.change_amount, r.note "
                      "FROM revenue_records r LEFT JOIN employees e ON e.id = r.employee_id "
                      "ORDER BY r.recorded_at DESC");
    if (!q.isValid()) {
        qWarning() << "exportRevenueToCSV query failed:" << q.errorText();
        return false;
    }
    // Result column indexes, in the order of the SELECT list; Employee is the emp_name column.
    enum { Event, Session, At, Employee, Shift, Source, Prints, Required, Cash, Transfer, Method, Received, Change, Note };

    // Written through a temporary file and renamed at the end, so a failed write never
    // leaves a truncated export in place of the previous one.
    QSaveFile file(filePath);
    // Unbuffered, so that a short write (full disk, size limit) shows in write()'s result
    // instead of being lost inside a buffer flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning() << "exportRevenueToCSV: cannot open file:" << filePath;
        return false;
    }

    // Output builds up in memory and goes to the file in blocks of about 256 KiB. The reserve
    // leaves room for the row that crosses the limit, so the buffer rarely has to grow.
    constexpr qsizetype kChunk = 256 * 1024;
    QByteArray bytes;
    bytes.reserve(kChunk + 4096);
    // Byte-order mark, then the header line.
    bytes += "\xEF\xBB\xBF";
    bytes += QStringLiteral("Sự Kiện,Session,Thời Gian,Nhân Viên,Ca,Loại,Số Ảnh In,Tiền Cần TT,Tiền Mặt,"
                            "Chuyển Khoản,Voucher,Thực Nhận,Tiền Thừa,Phương Thức,Ghi Chú\r\n")
                 .toUtf8();
    // The type-column labels are converted to UTF-8 once and reused for every row.
    static const QByteArray reprintText = QStringLiteral("In lại").toUtf8();
    static const QByteArray newSessionText = QStringLiteral("Phiên mới").toUtf8();
    static const QByteArray leftCashText = QStringLiteral("Tiền bỏ lại").toUtf8();
    // ok turns false on the first short write and stops the loop, so no row is read after a
    // failure.
    bool ok = true;
    const auto field = [&](int column) {
        int size = 0;
        const char *text = q.text(column, &size);
        appendCsvField(bytes, text, size);
        bytes += ',';
    };
    const auto number = [&](qint64 value) {
        appendCsvNumber(bytes, value);
        bytes += ',';
    };
    // Each line holds five text fields, the type label, four numbers, the voucher amount, the
    // received amount, change, the method text and the note: fifteen values in the header's order.
    while (ok && q.next()) {
        for (int column : {Event, Session, At, Employee, Shift})
            field(column);
        int size = 0;
        const char *source = q.text(Source, &size);
        const QByteArray sourceName = QByteArray::fromRawData(source, size);
        // "reprint" and "cash_left" get their own labels. Any other source, empty included, is
        // labelled as a new session.
        const QByteArray &kind = sourceName == "reprint" ? reprintText
                                 : sourceName == "cash_left" ? leftCashText
                                                             : newSessionText;
        appendCsvField(bytes, kind.constData(), int(kind.size()));
        bytes += ',';
        for (int column : {Prints, Required, Cash, Transfer})
            number(q.number(column));
        const char *method = q.text(Method, &size);
        // The Voucher column repeats the received amount only when the method is exactly
        // "voucher", and is 0 otherwise. E.g. a voucher row with 50000 received shows 50000 in
        // both the Voucher column and the received column.
        const bool voucher = QByteArray::fromRawData(method, size) == "voucher";
        const qint64 received = q.number(Received);
        number(voucher ? received : 0);
        number(received);
        number(q.number(Change));
        field(Method);
        // The note is the last column, so it is followed by the line end instead of a comma.
        int noteSize = 0;
        const char *note = q.text(Note, &noteSize);
        appendCsvField(bytes, note, noteSize);
        bytes += "\r\n";
        // Once the buffer reaches the chunk size, it is written whole and emptied. A written byte
        // count that differs from the buffer's size counts as a failure.
        if (bytes.size() >= kChunk) {
            ok = file.write(bytes) == bytes.size();
            bytes.resize(0);
        }
    }
    // Writes the remainder smaller than a chunk, which is the header alone when there were no
    // rows.
    if (ok && !bytes.isEmpty())
        ok = file.write(bytes) == bytes.size();
    if (q.hasError())
        ok = false; // the rows stopped early: an export with missing rows is no export
    // On failure the log shows the query's error when rows stopped early and the file's error
    // otherwise. cancelWriting then discards the temporary file.
    if (!ok || !file.commit()) {
        qWarning() << "exportRevenueToCSV: write failed:" << filePath << (q.hasError() ? q.errorText() : file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
