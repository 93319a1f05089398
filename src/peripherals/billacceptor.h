#pragma once

#include "payment/cashcredit.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>

class DatabaseManager;
class QSerialPort;
class QTimer;

// Serial bill validator (ICT106 protocol, 9600 8E1). Kept inhibited except
// while a guest pays.
class BillAcceptor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool reconnecting READ isReconnecting NOTIFY reconnectingChanged)
    Q_PROPERTY(bool scanning READ isScanning NOTIFY scanningChanged)
    Q_PROPERTY(int receivedAmount READ getReceivedAmount NOTIFY receivedAmountChanged)
    Q_PROPERTY(int overpaidAmount READ getOverpaidAmount NOTIFY overpaidAmountChanged)
    Q_PROPERTY(QString portName READ getPortName NOTIFY portNameChanged)
    // Notes whose fate a stopped run left unknown (each {id, amount, at, sessionId}): the
    // operator checks the cash box and confirms or dismisses each.
    Q_PROPERTY(QVariantList uncertainNotes READ uncertainNotes NOTIFY uncertainNotesChanged)
public:
    static constexpr char kCmdAck = 0x02;
    static constexpr char kCmdPoll = 0x0C;
    static constexpr char kCmdEnable = 0x3E;
    static constexpr char kCmdInhibit = 0x5E;
    static constexpr int kPollIntervalMs = 150;
    static constexpr int kReconnectDelayMs = 4000;
    static constexpr int kScanDelayMs = 4000;
    static constexpr int kFirstScanDelayMs = 1500;
    static constexpr int kWatchdogMs = 30000;
    static constexpr int kProbeWindowMs = 1999;
    static constexpr int kMaxTargetedReconnects = 2;
    // Failed reads in a row (one per poll) before the line counts as lost.
    static constexpr int kReadFailuresToLoseLine = 3;
    // How long a note's booking may wait for the database's write lock (the booth's own save
    // holds it for moments) before the note is handed back. The device holds the note in escrow
    // meanwhile and is polled as usual; its protocol asks for answers within seconds (2 s for the
    // power-up answer, status requests within 5 s), so the wait stays well inside that.
    static constexpr int kBookingWaitMs = 2000;

    // VND value of an escrow code 0x40..0x45; 0 for anything else.
    static int denominationForCode(quint8 code);
    // True for every byte the device family is known to send.
    static bool isDeviceCode(quint8 code);

    using PortLister = std::function<QStringList()>;

    explicit BillAcceptor(QObject *parent = nullptr);
    ~BillAcceptor() override;

    bool isConnected() const { return connected; }
    bool isRunning() const { return running; }
    bool isReconnecting() const { return reconnecting; }
    bool isScanning() const { return scanning; }
    int getReceivedAmount() const { return receivedAmount; }
    int getOverpaidAmount() const { return overpaidAmount; }
    QString getPortName() const { return portName; }
    QVariantList uncertainNotes() const;

    Q_INVOKABLE bool openPort(const QString &name);
    Q_INVOKABLE void closePort();
    Q_INVOKABLE QStringList availablePorts() const;
    Q_INVOKABLE void tryReconnect();
    // A payment session for the guest session `sessionId` of the event. Money an earlier session
    // left without a record (the guest left, the program stopped) is never carried into it: it
    // goes to the revenue records on its own (see setCashRecordWriter).
    Q_INVOKABLE void startSession(int amount, int eventId = -1, const QString &eventName = QString(),
                                  const QString &sessionId = QString());
    // Ends the session; money it counted without completing is left behind, for its own record.
    Q_INVOKABLE void stopSession();
    Q_INVOKABLE void resetAmount();
    // Writes the completed payment's revenue record ({eventId, eventName, sessionId, printCount,
    // amountRequired, cashReceived, changeAmount, source, note, cutMode}; cash) and, in the same
    // transaction, spends its money in the books with `overpaidBooked` of the overpaid pot, which
    // the record names. Until then a completed payment's money stays in the books, so a screen
    // that goes away or a killed program loses none of it, and a kill never books it twice.
    // False, with the books unchanged, when the record could not be written.
    Q_INVOKABLE bool recordPayment(const QVariantMap &record, int overpaidBooked);
    // The operator found the uncertain note in the cash box: it is booked as money left behind
    // (a record of its own, to hand back). False for an unknown id.
    Q_INVOKABLE bool confirmUncertainNote(const QString &id);
    // The device handed the note back: it is dropped from the books. False for an unknown id.
    Q_INVOKABLE bool dismissUncertainNote(const QString &id);

    // Accepted money is written here as it arrives; what an earlier run left unrecorded is left
    // behind.
    void setDatabase(DatabaseManager *db);
    // Writes cash revenue records with the books in their transaction (CashCredit::RecordWriter):
    // the payments' records, and the records of money left behind. Those are written for what
    // earlier runs left at once, then whenever a session ends without its payment recorded; what
    // could not be written is offered again at the next session start.
    void setCashRecordWriter(CashCredit::RecordWriter writer);
    const CashCredit &books() const { return credit; }
    // The ports discovery may probe besides the configured one (USB serial adapters by default;
    // also what `availablePorts` lists), and the ports it must never touch (the shutter button's).
    void setPortLister(PortLister lister);
    void setExcludedPorts(const QStringList &ports);
    // Makes the next `count` writes fail as a pulled cable would.
    void failNextWritesForTesting(int count) { injectedWriteFailures = count; }
    // Makes the next `count` polls find a failed read.
    void failNextReadsForTesting(int count) { injectedReadFailures = count; }
    // Runs once a note's pending booking is in the file: right before its accept byte (false),
    // and right after it, before the books count the note (true).
    void setAcceptHookForTesting(std::function<void(bool sent)> hook) { acceptHook = std::move(hook); }
    // Runs inside a cash record's transaction, after the record and before the books.
    void setRecordHookForTesting(std::function<void()> hook) { credit.setRecordHookForTesting(std::move(hook)); }

    // Runs on a pool thread: true when an ICT106 holds a short conversation on that port within
    // 2 s (inhibit, status, enable, status, inhibit, status, each answered as commanded).
    static bool probePort(const QString &name);

public slots:
    void startBackgroundScan();

signals:
    void connectedChanged();
    void runningChanged();
    void reconnectingChanged();
    void scanningChanged();
    void receivedAmountChanged();
    void overpaidAmountChanged();
    void portNameChanged();
    void uncertainNotesChanged();
    void billAccepted(int denomination, int totalReceived);
    void overpaymentReceived(int denomination, int totalOverpaid);
    void paymentComplete(int totalReceived);
    void errorOccurred(const QString &message);

private slots:
    void onPollTimer();
    void attemptReconnect();

private:
    bool openSerial(const QString &name, bool reportErrors);
    void handleDeviceBytes(const QByteArray &bytes);
    // True when the bill was taken for booking (accepted once booked).
    bool handleEscrow(quint8 code);
    // True when the note was accepted.
    bool finishEscrow(const CashCredit::Booking &booking, bool written, const QString &error);
    void handlePowerUp();
    void handlePortLoss(const QString &reason);
    void adoptDetectedPort(const QString &name);
    void setScanning(bool value);
    bool sendByte(char byte);
    void setConnected(bool value);
    void setRunning(bool value);
    void setReconnecting(bool value);
    void resumeInterruptedSession();
    void completePayment();
    void bookLeftCash();
    // The ports a scan round probes: the last port, then the lister's (or the USB serial
    // adapters'), never an excluded one. Lists devices, so it runs on the scan's worker.
    static QStringList scanCandidates(const QString &lastPort, const QStringList &excluded, const PortLister &lister);

    QSerialPort *portHandle = nullptr;
    QTimer *pollTimer = nullptr;
    QTimer *reconnectTimer = nullptr;
    QTimer *scanTimer = nullptr;
    std::atomic<int> scanBusy{0};
    QFuture<void> scanFuture;
    QFuture<void> bookingFuture;
    bool bookingNote = false; // a note in escrow waits for its booking
    bool connected = false;
    bool running = false;
    bool reconnecting = false;
    bool scanning = false;
    bool userClosed = false;
    bool powerUpAcknowledged = false;
    bool resumeAfterReconnect = false;
    bool escrowArmed = true; // a bill may be taken: no bill since the device's last status answer
    QString portName;
    int receivedAmount = 0;
    int overpaidAmount = 0;
    int requiredAmount = 0;
    int writeFailureCount = 0;
    int reconnectAttempts = 0;
    int readFailureCount = 0;
    QElapsedTimer lastDataTime; // last bytes from the line (also set at open and session start)
    CashCredit credit;
    CashCredit::RecordWriter recordWriter;
    PortLister portLister;
    QStringList excludedPorts;
    QStringList lastLoggedCandidates;
    int injectedWriteFailures = 0;
    int injectedReadFailures = 0;
    std::function<void(bool)> acceptHook;
};
