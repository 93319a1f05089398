/*
 * Keeps the cash books in memory and mirrors all of them into one JSON setting after each change.
 * setDatabase loads that setting, turns a note left pending into an uncertain one, takes up the
 * legacy pot settings and leaves the last run's pots behind. A bill goes through beginBooking on
 * the GUI thread (which sets m_booking), writeBooking on its own connection, then finishBooking;
 * while m_booking is set, store only raises m_storeWanted, and settle and bookLeft decline. settle
 * and bookLeft pass the new books text to commitWithRecord, which writes it inside the record's
 * transaction, and they restore memory when that fails.
 */
#include "payment/cashcredit.h"

#include "db/databasemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace {

// Anything toInt cannot read as an integer, and any value of zero or below, gives 0: -500 becomes
// 0, while 20000 stays 20000.
int positive(const QJsonValue &v)
{
    const int n = v.toInt(0);
    return n > 0 ? n : 0;
}

QJsonObject toJson(const CashCredit::Payment &p)
{
    return {{"event_id", p.eventId}, {"event_name", p.eventName}, {"session_id", p.sessionId}};
}

// Missing fields come back as eventId -1 and empty strings, the same as a default Payment.
CashCredit::Payment paymentFrom(const QJsonObject &o)
{
    CashCredit::Payment p;
    p.eventId = o.value("event_id").toInt(-1);
    p.eventName = o.value("event_name").toString();
    p.sessionId = o.value("session_id").toString();
    return p;
}

// Local time in ISO 8601 without an offset; it is used for every "at" stamp.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

QJsonObject toJson(const CashCredit::Note &n)
{
    return {{"id", n.id}, {"amount", n.amount}, {"received", n.received}, {"payment", toJson(n.payment)}, {"at", n.at}};
}

CashCredit::Note noteFrom(const QJsonObject &o)
{
    CashCredit::Note n;
    n.id = o.value("id").toString();
    n.amount = positive(o.value("amount"));
    // An absent "received" counts as true, so such a note is taken as money paid during a payment.
    n.received = o.value("received").toBool(true);
    n.payment = paymentFrom(o.value("payment").toObject());
    n.at = o.value("at").toString();
    return n;
}

} // namespace

CashCredit::CashCredit(DatabaseManager *db)
{
    setDatabase(db);
}

// Every in-memory field is reset first, so a null database leaves empty books that are never
// loaded or stored.
void CashCredit::setDatabase(DatabaseManager *db)
{
    m_db = db;
    m_received = m_overpaid = 0;
    m_completed = false;
    m_payment = {};
    m_left.clear();
    m_uncertain.clear();
    m_unsaved = false;
    if (!m_db)
        return;
    // An empty or malformed setting parses to an empty object, so every field falls back to zero,
    // false or empty.
    const QJsonObject state = QJsonDocument::fromJson(m_db->getSetting(QString::fromLatin1(kStateKey)).toUtf8()).object();
    m_received = positive(state.value("received"));
    m_overpaid = positive(state.value("overpaid"));
    m_completed = state.value("completed").toBool();
    m_payment = paymentFrom(state.value("payment").toObject());
    for (const QJsonValue &v : state.value("left").toArray()) {
        const QJsonObject o = v.toObject();
        Left l;
        l.received = positive(o.value("received"));
        l.overpaid = positive(o.value("overpaid"));
        l.completed = o.value("completed").toBool();
        l.uncertain = o.value("uncertain").toBool();
        l.payment = paymentFrom(o.value("payment").toObject());
        l.at = o.value("at").toString();
        // Entries with nothing in either pot are dropped on load.
        if (l.total() > 0)
            m_left << l;
    }
    for (const QJsonValue &v : state.value("uncertain").toArray()) {
        const Note n = noteFrom(v.toObject());
        // Notes without an id or a positive amount are dropped, because resolveUncertain finds
        // notes by id.
        if (n.amount > 0 && !n.id.isEmpty())
            m_uncertain << n;
    }
    bool changed = false;
    // A note still pending was in escrow when the last run stopped, between its booking and the
    // end of its accept byte: the device may have kept it or handed it back. Neither is booked;
    // the operator is asked.
    const Note pending = noteFrom(state.value("pending").toObject());
    if (pending.amount > 0 && !pending.id.isEmpty()) {
        m_uncertain << pending;
        changed = true;
        qWarning() << "[BillAcceptor] To tien chua ro (may co the da giu hoac da tra lai), can nhan vien kiem tra:"
                   << pending.amount << "luc" << pending.at << "phien" << pending.payment.sessionId;
    }
    // Each legacy key that holds a positive integer becomes its own left-behind entry stamped now;
    // for example "15000" under the received key gives Left{received = 15000}. Values that do not
    // parse, or are zero or below, are skipped.
    for (const char *key : {kLegacyReceivedKey, kLegacyOverpaidKey}) {
        bool ok = false;
        const int amount = m_db->getSetting(QString::fromLatin1(key), QStringLiteral("0")).toInt(&ok);
        if (!ok || amount <= 0)
            continue;
        Left l;
        (key == kLegacyReceivedKey ? l.received : l.overpaid) = amount;
        l.at = now();
        m_left << l;
        changed = true;
    }
    // No payment runs before the screen starts one: what the last run counted is left behind.
    changed = leaveBehind() || changed;
    // The state is written only when something moved. The legacy keys are then set to "0" so that
    // the next start does not take them up again.
    if (changed) {
        store();
        for (const char *key : {kLegacyReceivedKey, kLegacyOverpaidKey})
            m_db->setSetting(QString::fromLatin1(key), QStringLiteral("0"));
    }
    for (const Left &l : std::as_const(m_left))
        qInfo() << "[BillAcceptor] Tien con ghi nhan tu lan chay truoc, chua vao doanh thu:" << l.total() << "phien"
                << l.payment.sessionId;
}

// Serialises the whole books. The pending note is included only for beginBooking's text, so the
// file holds a pending note only between a booking's write and its finish.
QString CashCredit::stateText(const Note *pending) const
{
    QJsonArray left;
    for (const Left &l : std::as_const(m_left))
        left.append(QJsonObject{{"received", l.received}, {"overpaid", l.overpaid}, {"completed", l.completed},
                                {"uncertain", l.uncertain}, {"payment", toJson(l.payment)}, {"at", l.at}});
    QJsonArray uncertain;
    for (const Note &n : std::as_const(m_uncertain))
        uncertain.append(toJson(n));
    QJsonObject state{{"received", m_received}, {"overpaid", m_overpaid}, {"completed", m_completed},
                      {"payment", toJson(m_payment)}, {"left", left}, {"uncertain", uncertain}};
    if (pending)
        state.insert("pending", toJson(*pending));
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

// Returns true without a database, and also while a booking runs, when the write is only deferred.
// It returns false only when the write itself failed, which leaves m_unsaved set.
bool CashCredit::store()
{
    if (!m_db)
        return true;
    if (m_booking) {
        // Written whole once the note's own write is done, so neither overtakes the other.
        m_storeWanted = true;
        return true;
    }
    const QString text = stateText();
    const bool wasUnsaved = m_unsaved;
    // Written as a setting, without the notice an operator's refused save gets: no one asked for
    // this write, and it is tried again until it passes.
    QString error;
    // The cache is updated through rememberSetting only after the write succeeds, so it never
    // shows a state the file lacks.
    m_unsaved = !DatabaseManager::writeSettingOn(m_db->database(), QString::fromLatin1(kStateKey), text, &error);
    if (!m_unsaved)
        m_db->rememberSetting(QString::fromLatin1(kStateKey), text);
    if (!m_unsaved) {
        if (wasUnsaved)
            qInfo() << "[BillAcceptor] So tien da ghi vao CSDL sau khi het bi khoa";
        return true;
    }
    // Tried again at every poll while the file stays locked: said once.
    if (!wasUnsaved)
        qCritical().noquote() << "[BillAcceptor] Khong ghi duoc so tien vao CSDL:" << text << "-" << error;
    return false;
}

bool CashCredit::flush()
{
    // Does nothing when the books are saved; otherwise it makes one more store attempt.
    return !m_unsaved || store();
}

// Linear search by id. A kept note moves into the pot its received flag names, marked uncertain so
// that leftNote words its record apart. The result of store is not checked here; a failed write
// shows in m_unsaved.
bool CashCredit::resolveUncertain(const QString &id, bool kept)
{
    for (qsizetype i = 0; i < m_uncertain.size(); ++i) {
        const Note n = m_uncertain.at(i);
        if (n.id != id)
            continue;
        m_uncertain.removeAt(i);
        if (kept) {
            Left l;
            (n.received ? l.received : l.overpaid) = n.amount;
            l.uncertain = true;
            l.payment = n.payment;
            l.at = n.at;
            m_left << l;
        }
        qInfo() << "[BillAcceptor] To tien chua ro da duoc nhan vien xac nhan:" << n.amount << "luc" << n.at
                << (kept ? "co trong hop tien" : "da tra lai khach");
        store();
        return true;
    }
    return false;
}

void CashCredit::startPayment(const Payment &payment)
{
    // Leaving the previous pots behind first keeps earlier money from ever counting toward the new
    // payment.
    leaveBehind();
    m_payment = payment;
    m_completed = false;
    store();
}

// Adds, then stores, and takes the amount back out when the store fails: 10000 plus 20000 with a
// failed write returns to 10000. While a booking runs, store defers and returns true, so the sum
// then lives in memory only.
bool CashCredit::addReceived(int amount)
{
    m_received += amount;
    if (store())
        return true;
    m_received -= amount;
    return false;
}

bool CashCredit::addOverpaid(int amount)
{
    m_overpaid += amount;
    if (store())
        return true;
    m_overpaid -= amount;
    return false;
}

// The id is the milliseconds since the epoch, a dash and a process-wide counter, so two notes in
// the same millisecond still differ. Without a database, inMemory stays true and m_booking is
// never set.
CashCredit::Booking CashCredit::beginBooking(bool received, int amount)
{
    static std::atomic<quint64> notes{0};
    Booking booking;
    booking.note.amount = amount;
    booking.note.received = received;
    booking.note.payment = m_payment;
    booking.note.at = now();
    booking.note.id = QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(notes.fetch_add(1));
    if (!m_db)
        return booking;
    booking.inMemory = false;
    // The text and file path are captured now, so writeBooking can work on another thread without
    // touching this object.
    booking.text = stateText(&booking.note);
    booking.path = m_db->database().databaseName();
    m_booking = true;
    return booking;
}

// Static and free of members, so it can run off the GUI thread. Each call adds a connection under
// a fresh name, because Qt connection names must be unique. The inner block destroys the
// QSqlDatabase handle before removeDatabase, which needs that order. busy_timeout lets SQLite wait
// up to waitMs for a lock.
bool CashCredit::writeBooking(const Booking &booking, int waitMs, QString *error)
{
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("mq_cash_booking_%1").arg(connections.fetch_add(1));
    bool written = false;
    if (booking.path.isEmpty()) {
        *error = QStringLiteral("the database is not open");
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(booking.path);
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(waitMs));
            DatabaseManager::holdWritesUntilChecked(db);
            written = DatabaseManager::writeSettingOn(db, QString::fromLatin1(kStateKey), booking.text, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return written;
}

// The amount is counted first, even without a database. After that the booking flags clear; with a
// failed write the file never held the pending note, so a plain store of the current books
// suffices.
void CashCredit::finishBooking(const Booking &booking, bool written, bool accepted)
{
    const Note &note = booking.note;
    if (accepted)
        (note.received ? m_received : m_overpaid) += note.amount;
    if (booking.inMemory)
        return;
    m_booking = false;
    m_storeWanted = false;
    if (!written) {
        // The pending note never reached the file; a write held back meanwhile goes now.
        qCritical().noquote() << "[BillAcceptor] Khong ghi duoc so tien vao CSDL:" << booking.text;
        store();
        return;
    }
    // The pending text is cached as the file's content, and the store after it then replaces it
    // with the books without the pending note.
    m_db->rememberSetting(QString::fromLatin1(kStateKey), booking.text);
    // The note leaves the pending place: counted when it was accepted, gone when it was not.
    // Should this write find the file locked, the books stay unsaved and are written again at
    // the next poll; a kill before then shows the note as uncertain at the next start.
    store();
}

void CashCredit::markCompleted()
{
    m_completed = true;
    store();
}

bool CashCredit::commitWithRecord(const RevenueRecord &record, const QString &text, const RecordWriter &write)
{
    // Without a database the writer gets a books callback that does nothing and returns true.
    if (!m_db)
        return write(record, [] { return true; });
    bool booksAsked = false;
    bool booksWritten = false;
    const QString key = QString::fromLatin1(kStateKey);
    auto writeBooks = [&] {
        booksAsked = true;
        if (m_recordHook)
            m_recordHook();
        QString error;
        booksWritten = DatabaseManager::writeSettingOn(m_db->database(), key, text, &error);
        if (!booksWritten)
            qCritical().noquote() << "[BillAcceptor] Khong ghi duoc so tien vao CSDL:" << text << "-" << error;
        return booksWritten;
    };
    if (!write(record, writeBooks))
        return false;
    // A writer that returned true without ever calling books gets the books written right after,
    // outside its transaction.
    if (!booksAsked) {
        // A writer that keeps no transaction with the books: they follow at once, and are written
        // again at the next poll should this fail.
        qCritical() << "[BillAcceptor] Ban ghi doanh thu tien mat da ghi ngoai giao dich voi so tien";
        writeBooks();
    }
    // m_unsaved follows the books write, so flush retries it after a successful record.
    m_unsaved = !booksWritten;
    if (booksWritten)
        m_db->rememberSetting(key, text);
    return true;
}

// Snapshots the three fields and restores them when the commit fails. overpaidBooked is clamped to
// 0..m_overpaid: with 5000 overpaid, booking 8000 leaves 0, and booking -1 leaves 5000.
bool CashCredit::settle(const RevenueRecord &record, int overpaidBooked, const RecordWriter &write)
{
    if (m_booking) {
        // The note's worker writes the books as they were when it began: the payment's money
        // cannot leave them until it is done. The payment stays in the books, booked later as
        // money left behind.
        qWarning() << "[BillAcceptor] Mot to tien dang duoc ghi, chua ghi nhan thanh toan";
        return false;
    }
    const int received = m_received;
    const int overpaid = m_overpaid;
    const bool completed = m_completed;
    m_received = 0;
    m_overpaid -= qBound(0, overpaidBooked, m_overpaid);
    m_completed = false;
    if (commitWithRecord(record, stateText(), write))
        return true;
    m_received = received;
    m_overpaid = overpaid;
    m_completed = completed;
    return false;
}

int CashCredit::bookLeft(const RecordWriter &write)
{
    if (m_booking)
        return 0; // offered again once the note's own write is done
    int booked = 0;
    // takeAt shifts the later entries down, so the index advances only on failure, where the entry
    // goes back into its old place. stateText runs after takeAt, so the books are written without
    // that entry.
    for (qsizetype i = 0; i < m_left.size();) {
        const Left left = m_left.takeAt(i);
        if (commitWithRecord(leftRecord(left), stateText(), write)) {
            ++booked;
            qInfo() << "[BillAcceptor] Tien khach bo lai da vao doanh thu:" << left.total() << "phien"
                    << left.payment.sessionId;
            continue;
        }
        m_left.insert(i++, left);
    }
    return booked;
}

RevenueRecord CashCredit::leftRecord(const Left &left)
{
    RevenueRecord r;
    r.eventId = left.payment.eventId;
    r.eventName = left.payment.eventName;
    r.sessionId = left.payment.sessionId;
    r.printCount = 0;
    r.amountRequired = 0;
    // cashReceived and changeAmount both equal the total while amountRequired is 0: the whole sum
    // is money to hand back.
    r.cashReceived = left.total();
    r.changeAmount = left.total();
    r.paymentMethod = QStringLiteral("cash");
    r.source = QString::fromLatin1(kLeftSource);
    r.note = leftNote(left);
    r.cutMode = -1;
    return r;
}

bool CashCredit::leaveBehind()
{
    if (m_received <= 0 && m_overpaid <= 0)
        return false;
    Left l;
    l.received = m_received;
    l.overpaid = m_overpaid;
    // completed survives only when there was received money; a completed payment with nothing but
    // overpaid money is stored as not completed.
    l.completed = m_completed && m_received > 0;
    l.payment = m_payment;
    l.at = now();
    m_left << l;
    qInfo() << "[BillAcceptor] Phien tien mat ket thuc chua ghi nhan, giu rieng:" << l.received << "+" << l.overpaid
            << "phien" << l.payment.sessionId;
    m_received = m_overpaid = 0;
    m_completed = false;
    store();
    return true;
}

QString CashCredit::leftNote(const Left &left)
{
    QStringList parts;
    // An uncertain entry gets a single sentence with its total. Otherwise each non-empty pot adds
    // a part, and the parts are joined by " | ".
    if (left.uncertain) {
        return QStringLiteral("To tien chua ro khi may tat dot ngot luc %1, nhan vien thay trong hop tien (can tra "
                              "lai khach bang tay): %2")
            .arg(left.at)
            .arg(left.total());
    }
    if (left.received > 0) {
        parts << (left.completed
                      ? QStringLiteral("Tien khach da tra du nhung chua ghi duoc vao doanh thu luc thanh toan (kiem "
                                       "tra, tra lai khach neu khach chua duoc chup): %1")
                      : QStringLiteral("Tien khach bo lai: chua du tien, khach da roi man hinh thanh toan (can tra "
                                       "lai khach bang tay): %1"))
                     .arg(left.received);
    }
    if (left.overpaid > 0)
        parts << QStringLiteral("Tien du ngoai phien (may da nuot, can tra lai khach bang tay): %1").arg(left.overpaid);
    return parts.join(QStringLiteral(" | "));
}
