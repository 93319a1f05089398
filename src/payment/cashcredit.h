#pragma once

#include "db/revenuerecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class DatabaseManager;

// Money the bill validator has taken and that no revenue record holds yet, kept in the database
// as each bill is accepted so that a closed screen or a killed program never loses it. The
// current payment has two pots: bills taken while it ran (`received`) and bills taken while no
// payment ran (`overpaid`, to be handed back). Money of a payment that ends without being
// recorded (the guest left, the screen closed, the program stopped) is never carried into
// another payment: it is "left behind" and waits in the books until a record of its own is
// written for it. The whole state is one setting, written at once.
class CashCredit
{
public:
    static constexpr auto kStateKey = "cash_credit";
    // Older builds kept the two pots in these settings; what they hold is taken up as left behind.
    static constexpr auto kLegacyReceivedKey = "cash_credit_received";
    static constexpr auto kLegacyOverpaidKey = "cash_credit_overpaid";
    // The revenue source of a left-behind amount's record.
    static constexpr auto kLeftSource = "cash_left";

    // Whose money it is: the payment screen's event and guest session.
    struct Payment {
        int eventId = -1;
        QString eventName;
        QString sessionId;
    };
    // A note the device held in escrow whose fate a killed run left unknown: it was in the books as
    // pending, so the accept byte may or may not have gone out. The operator decides.
    struct Note {
        QString id;
        int amount = 0;
        bool received = true; // it came during a payment (else while none ran)
        Payment payment;
        QString at; // local time it was held in escrow, ISO 8601
    };
    // Money of one payment that ended without a record.
    struct Left {
        int received = 0;
        int overpaid = 0;
        bool completed = false; // the amount due was reached, then the payment was not recorded
        bool uncertain = false; // a note a stopped run left uncertain, found in the cash box
        Payment payment;
        QString at; // local time it was left, ISO 8601
        int total() const { return received + overpaid; }
    };

    explicit CashCredit(DatabaseManager *db = nullptr);

    // Loads the books. Money the last run counted for a payment it never recorded is left behind.
    void setDatabase(DatabaseManager *db);
    int received() const { return m_received; }
    int overpaid() const { return m_overpaid; }
    bool completed() const { return m_completed; }
    const Payment &payment() const { return m_payment; }
    const QList<Left> &left() const { return m_left; }
    const QList<Note> &uncertain() const { return m_uncertain; }
    // The operator found the uncertain note in the cash box (`kept`): it is left behind, for a
    // record of its own; or the device handed it back: it goes. False for an unknown id.
    bool resolveUncertain(const QString &id, bool kept);

    // A new payment: what the last one left in its pots is left behind first.
    void startPayment(const Payment &payment);
    // Each is in the database before the caller reports the money anywhere. False, with the books
    // as they were, when the database could not take it: the bill must then be handed back.
    // A negative amount takes back a bill the device did not keep after all.
    bool addReceived(int amount);
    bool addOverpaid(int amount);

    // A note in escrow is first stored as pending, off the GUI thread, where the write may wait
    // for a lock the GUI thread must not: begin() gives the books' text with the note pending
    // (memory unchanged, other writes of the books held back meanwhile); write() stores it on a
    // connection of its own, waiting up to `waitMs`. Only then is the accept byte written, and
    // finish() on the GUI thread counts the note when it was accepted and stores the books
    // without the pending note. A run killed between the two leaves the note pending: the next
    // start shows it as uncertain instead of booking it either way. Without a database the note
    // is counted at once.
    struct Booking {
        bool inMemory = true; // no database: counted at once
        QString path;     // the database file
        QString text;     // the books with the note pending
        Note note;
    };
    Booking beginBooking(bool received, int amount);
    static bool writeBooking(const Booking &booking, int waitMs, QString *error);
    void finishBooking(const Booking &booking, bool written, bool accepted);
    // The last write of the books failed (the file locked by another program): true while the
    // database still holds an older state. flush() tries again.
    bool unsaved() const { return m_unsaved; }
    bool flush();
    void markCompleted();
    // Writes a cash revenue record on the books' database. `books`, called once the record is
    // written and inside its transaction, writes the books without the money the record books;
    // the record stands only when it returns true. So a kill at any point books the money once
    // or not at all.
    using RecordWriter = std::function<bool(const RevenueRecord &record, const std::function<bool()> &books)>;
    // The payment's revenue record is written, and its money (with `overpaidBooked` of the
    // overpaid pot) leaves the books with it. False, with the books as they were, when either
    // could not be written or while a note's booking is under way.
    bool settle(const RevenueRecord &record, int overpaidBooked, const RecordWriter &write);
    // The payment ends unrecorded; true when it had money.
    bool leaveBehind();
    // Writes each left-behind amount's record, each leaving the books with it; what cannot be
    // written stays for the next try. Nothing while a note's booking is under way. Returns how
    // many were booked.
    int bookLeft(const RecordWriter &write);
    // The record of a left-behind amount: all of it cash to hand back.
    static RevenueRecord leftRecord(const Left &left);
    // Runs inside a booking's transaction, after the record and before the books.
    void setRecordHookForTesting(std::function<void()> hook) { m_recordHook = std::move(hook); }

    // The note of a left-behind amount's revenue record (without diacritics, as the other notes).
    static QString leftNote(const Left &left);

private:
    bool store();
    // Writes `record` and the books as `text` in one transaction; memory is the caller's.
    bool commitWithRecord(const RevenueRecord &record, const QString &text, const RecordWriter &write);
    QString stateText(const Note *pending = nullptr) const;

    DatabaseManager *m_db = nullptr;
    int m_received = 0;
    int m_overpaid = 0;
    bool m_completed = false;
    Payment m_payment;
    QList<Left> m_left;
    QList<Note> m_uncertain;
    bool m_booking = false;       // a note is being booked off the GUI thread
    bool m_storeWanted = false;   // a write of the books held back meanwhile
    bool m_unsaved = false;       // the database holds an older state than memory
    std::function<void()> m_recordHook;
};
