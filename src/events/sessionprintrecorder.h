#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class EventManager;
class PrinterManager;

// Owns a guest session's print from the moment it is sent until its outcome is settled: the
// printed-file record, the one fallback printer search after a first failure and the print
// count. It lives with the event manager, so a guest leaving the result screen while the job is
// still running loses neither the print nor its record. One print at a time; the screen that
// sent it listens to `outcome` while it exists. Only its own job's printFinished settles it:
// other screens' prints and the printer's status errors do not.
//
// A job the spooler never finishes (a hung driver) would hold every later guest's print: after
// stuckAfterMs it is given up on for the guest (a failed outcome that says so), named to the
// operator (stuckJob), and kept in the print record so that a restart prints it. While it is
// still inside the spooler a new print would only wait behind it, so it is refused with that
// reason (refusal); once the job comes back, late, it is counted and new prints go again.
class SessionPrintRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString stuckJob READ stuckJob NOTIFY stuckJobChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)

public:
    SessionPrintRecorder(EventManager* events, QObject* parent = nullptr);

    void setPrinterManager(PrinterManager* printer);
    bool busy() const { return m_busy; }
    // For the operator: the job the spooler has not finished, empty when there is none.
    QString stuckJob() const { return m_stuckText; }
    // For the guest: why the last begin or send was refused, empty when it was not.
    QString refusal() const { return m_refusal; }
    // How long a one-copy job may stay unfinished before it counts as stuck; each further copy
    // adds 20 s.
    void setStuckAfterMs(int ms) { m_stuckAfterMs = ms; }
    static QString stuckGuestText();

    // Records the guest's print the moment it is asked for, before its overlays are drawn, so a
    // kill while they are drawn loses nothing: the next start draws them and prints. `overlays`
    // holds "qr" {url, mode, x, y, size, image} and "datetime" (the stamp's inputs), each optional.
    // An earlier recorded print that was never sent is dropped. True when recorded.
    Q_INVOKABLE bool begin(int eventId, const QString& sessionId, const QString& sourcePath, int photos,
                           bool cutMode, const QString& paperSize, int quality, const QVariantMap& overlays);
    // The recorded print will not be sent (the screen gave it up): the next start must not print it.
    Q_INVOKABLE void abandon();

    // Draws the overlays of a recorded print cut off before they were drawn (any thread): the
    // finished image's path, or empty when nothing could be drawn.
    static QString finishOverlays(const QJsonObject& pending);

    // Records `imagePath` as the session's printed photo and sends `photos` photos of it.
    // `searchSheets` is what the fallback printer search prints when the first attempt fails.
    // False (and nothing sent, the reason in refusal) while another print is unsettled, while a
    // stuck job is still inside the spooler, or without a printer manager.
    Q_INVOKABLE bool send(int eventId, const QString& sessionId, const QString& imagePath, int photos,
                          bool cutMode, const QString& paperSize, int quality, int searchSheets);

signals:
    void busyChanged();
    void stuckJobChanged();
    void refusalChanged();
    // The settled result: after the first attempt, or after the fallback search when that ran.
    void outcome(bool success, const QString& message);

private:
    struct StuckJob
    {
        int jobId = 0;
        int eventId = -1;
        int photos = 0;
        bool cutMode = false;
        QString journalId;
        QString text; // for the operator
    };
    void onPrintFinished(bool success, const QString& message, int jobId);
    void settle(bool success, const QString& message);
    void onStuck();
    void settleLate(const StuckJob& job, bool success, const QString& message);
    void count(int eventId, int photos, bool cutMode, const QString& journalId);
    bool refuseWhileStuck();
    void setRefusal(const QString& text);
    void updateStuckText();
    void onRecordedPrintResumed(const QString& journalId, const QJsonObject& request, bool success);

    EventManager* m_events;
    QPointer<PrinterManager> m_printer;
    bool m_busy = false;
    bool m_searched = false;
    int m_jobId = 0; // the job whose outcome settles this print
    int m_eventId = -1;
    int m_photos = 0;
    bool m_cutMode = false;
    int m_quality = 600;
    int m_searchSheets = 1;
    QString m_path;
    QString m_pendingId; // recorded by begin, not yet sent
    QString m_journalId; // the record of the print in flight; dropped once it is counted
    QDateTime m_sentAt;
    QTimer m_stuckTimer;
    int m_stuckAfterMs = 180000;
    QList<StuckJob> m_stuck; // given up on, still inside the spooler
    QString m_stuckText;
    QString m_refusal;
};
