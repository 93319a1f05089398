/*
 * Carries one guest print through its life. begin stores the request in the printer manager's
 * record before any overlay is drawn; send turns that record into the print in flight and starts a
 * stuck timer. onPrintFinished settles the print, after at most one fallback printer search. If
 * the timer fires first, onStuck moves the job to a stuck list that blocks new prints until its
 * late printFinished arrives and settleLate counts it. Prints resumed from the record after a
 * restart come back through onRecordedPrintResumed, and finishOverlays draws a stored request's
 * overlays from the JSON alone.
 */
#include "events/sessionprintrecorder.h"

#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "media/collagemaker.h"
#include "media/cutsheetmaker.h"
#include "media/datetimeoverlay.h"
#include "media/qrmaker.h"
#include "media/sessionmedia.h"
#include "imaging/layoutanalyzer.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>

SessionPrintRecorder::SessionPrintRecorder(EventManager* events, QObject* parent)
    : QObject(parent)
    , m_events(events)
{
    // Single shot: each send restarts it with that print's own timeout, and settle stops it.
    m_stuckTimer.setSingleShot(true);
    connect(&m_stuckTimer, &QTimer::timeout, this, &SessionPrintRecorder::onStuck);
}

QString SessionPrintRecorder::stuckGuestText()
{
    return QStringLiteral("Máy in chưa xong bản in trước. Vui lòng gọi nhân viên hỗ trợ.");
}

void SessionPrintRecorder::setRefusal(const QString& text)
{
    // Emits only on a real change, so clearing an already empty refusal at every begin and send is
    // silent.
    if (text == m_refusal)
        return;
    m_refusal = text;
    emit refusalChanged();
}

// A new job would only queue behind one the spooler still holds: the guest is told so at once,
// and the operator is reminded which job it is.
bool SessionPrintRecorder::refuseWhileStuck()
{
    if (m_stuck.isEmpty())
        return false;
    // Only the oldest stuck job is named in the log; the guest gets the fixed text however many
    // jobs are stuck.
    qWarning().noquote() << "[SessionPrint] print refused: the spooler still holds job" << m_stuck.first().jobId;
    setRefusal(stuckGuestText());
    return true;
}

void SessionPrintRecorder::updateStuckText()
{
    QStringList lines;
    for (const StuckJob& job : std::as_const(m_stuck))
        lines << job.text;
    // One operator line per stuck job, oldest first; an empty list gives an empty text.
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == m_stuckText)
        return;
    m_stuckText = text;
    emit stuckJobChanged();
}

void SessionPrintRecorder::setPrinterManager(PrinterManager* printer)
{
    // Cuts every connection from the old manager to this object, so its printFinished can no
    // longer settle or count prints here.
    if (m_printer)
        disconnect(m_printer, nullptr, this, nullptr);
    m_printer = printer;
    if (!printer)
        return;
    connect(printer, &PrinterManager::printFinished, this, &SessionPrintRecorder::onPrintFinished);
    connect(printer, &PrinterManager::recordedPrintResumed, this, &SessionPrintRecorder::onRecordedPrintResumed);
    printer->setOverlayFinisher(&SessionPrintRecorder::finishOverlays);
}

bool SessionPrintRecorder::begin(int eventId, const QString& sessionId, const QString& sourcePath, int photos,
                                 bool cutMode, const QString& paperSize, int quality, const QVariantMap& overlays)
{
    // Busy or without a manager, it returns false and leaves the refusal untouched; only a stuck
    // job sets a refusal text.
    if (!m_printer || m_busy || refuseWhileStuck())
        return false;
    setRefusal(QString());
    // At most one unsent record exists: a second begin without a send drops the first before
    // recording its own.
    abandon();
    // The owner block is what onRecordedPrintResumed reads back after a restart to save the
    // printed photo and count the copies.
    QJsonObject pending{
        {"source", EventManager::toLocalPath(sourcePath)},
        {"copies", photos},
        {"cut", cutMode},
        {"quality", quality},
        {"paper", paperSize},
        {"owner", QJsonObject{{"event", eventId}, {"session", sessionId}, {"photos", photos}, {"cut", cutMode}}},
    };
    QJsonObject qr = QJsonObject::fromVariantMap(overlays.value("qr").toMap());
    if (!qr.isEmpty()) {
        qr.insert("image", EventManager::toLocalPath(qr.value("image").toString()));
        // The cut-canvas inputs are read from the event and the collage maker now, so the static
        // finishOverlays can compose without touching any manager.
        if (qr.value("mode").toString() == QLatin1String("qw410cut")) {
            // What the cut canvas is made with, as the normal path makes it now.
            const EventRecord e = m_events->database() ? m_events->database()->getEvent(eventId) : EventRecord();
            CollageMaker* collages = m_events->media() ? m_events->media()->collages() : nullptr;
            qr.insert("cut_folder", e.id > 0 ? e.finalPath : QString());
            qr.insert("qw410", collages && LayoutAnalyzer::isQw410Printer(collages->printerName()));
            qr.insert("cut_shift", collages ? collages->cutShiftPx() : 0);
            qr.insert("cut_kerf", collages ? collages->cutKerfPx() : 0);
        }
        pending.insert("qr", qr);
    }
    const QJsonObject dateTime = QJsonObject::fromVariantMap(overlays.value("datetime").toMap());
    if (!dateTime.isEmpty())
        pending.insert("datetime", dateTime);
    // An empty id means nothing was recorded; send then prints without a record.
    m_pendingId = m_printer->recordPrint(pending);
    return !m_pendingId.isEmpty();
}

void SessionPrintRecorder::abandon()
{
    if (m_pendingId.isEmpty() || !m_printer)
        return;
    qInfo().noquote() << "[SessionPrint] recorded print" << m_pendingId << "not sent; dropped";
    m_printer->forgetPrint(m_pendingId);
    m_pendingId.clear();
}

// Draws the QR first, then the date stamp on the QR result. Each step that fails leaves the image
// it was given, so a failed QR still gets a stamped plain collage.
QString SessionPrintRecorder::finishOverlays(const QJsonObject& pending)
{
    const QString source = pending.value("source").toString();
    QString image = source;
    const QJsonObject qr = pending.value("qr").toObject();
    if (!qr.isEmpty()) {
        const QString mode = qr.value("mode").toString();
        // A request with no separate image puts the QR on the source.
        const QString on = qr.value("image").toString().isEmpty() ? source : qr.value("image").toString();
        const QString url = qr.value("url").toString();
        const double x = qr.value("x").toDouble(), y = qr.value("y").toDouble(), size = qr.value("size").toDouble();
        QString result;
        // The 2h and 2v modes pass a strip count of two, with vertical true only for 2v.
        if (mode == QLatin1String("2h") || mode == QLatin1String("2v"))
            result = QrMaker::applyQrOverlayForNStrips(on, url, x, y, size, 2, mode == QLatin1String("2v"));
        else
            result = QrMaker::applyQrOverlay(on, url, x, y, size);
        result = EventManager::toLocalPath(result);
        // The cut canvas is composed only on a finished QR image; if composing returns empty, the
        // check below falls back to the source.
        if (!result.isEmpty() && result != on && mode == QLatin1String("qw410cut"))
            result = CutSheetMaker::composeCutCanvas(result, qr.value("cut_folder").toString(),
                                                     qr.value("qw410").toBool(), qr.value("cut_shift").toInt(),
                                                     qr.value("cut_kerf").toInt());
        // As the normal path: a failed QR overlay prints the collage without it.
        if (!result.isEmpty() && result != on)
            image = EventManager::toLocalPath(result);
        else
            qWarning().noquote() << "[SessionPrint] QR overlay of a cut-off print failed; printed without it";
    }
    const QJsonObject dt = pending.value("datetime").toObject();
    if (!dt.isEmpty()) {
        DateTimeOverlay::Spec spec;
        spec.xNorm = dt.value("x").toDouble();
        spec.yNorm = dt.value("y").toDouble();
        spec.fontSizeNorm = dt.value("font").toDouble();
        spec.colorTime = spec.colorDay = spec.colorMonth = spec.colorYear = dt.value("color").toString();
        spec.separator = dt.value("separator").toString();
        spec.timeStr = dt.value("time").toString();
        spec.dayStr = dt.value("day").toString();
        spec.monthStr = dt.value("month").toString();
        spec.yearStr = dt.value("year").toString();
        spec.numStrips = qMax(1, dt.value("n").toInt());
        spec.stripsVertical = dt.value("vertical").toBool();
        const QString result = EventManager::toLocalPath(DateTimeOverlay::apply(image, spec));
        if (!result.isEmpty())
            image = result;
        else
            qWarning().noquote() << "[SessionPrint] date stamp of a cut-off print failed; printed without it";
    }
    return image;
}

// After a restart, a resumed print is counted once under its record id, and its record is
// forgotten whether it printed or not.
void SessionPrintRecorder::onRecordedPrintResumed(const QString& journalId, const QJsonObject& request, bool success)
{
    const QJsonObject owner = request.value("owner").toObject();
    const int eventId = owner.value("event").toInt();
    const int photos = owner.value("photos").toInt();
    // Without a valid owner (event id and photo count above zero), nothing is saved or counted.
    if (success && eventId > 0 && photos > 0) {
        const QString sessionId = owner.value("session").toString();
        if (!sessionId.isEmpty())
            m_events->savePrintedPhoto(eventId, sessionId, request.value("image").toString());
        m_events->incrementPrintCountOnce(journalId, eventId, photos, owner.value("cut").toBool());
    }
    if (m_printer)
        m_printer->forgetPrint(journalId);
}

bool SessionPrintRecorder::send(int eventId, const QString& sessionId, const QString& imagePath, int photos,
                                bool cutMode, const QString& paperSize, int quality, int searchSheets)
{
    if (!m_printer) {
        qWarning() << "[SessionPrint] no printer manager, print not sent";
        return false;
    }
    if (m_busy) {
        qWarning() << "[SessionPrint] a print is still running, request ignored";
        return false;
    }
    if (refuseWhileStuck()) {
        abandon(); // recorded by begin just now: a restart must not print what the guest was refused
        return false;
    }
    setRefusal(QString());
    // Kept for the fallback search and for the operator's stuck text, which shows its file name.
    m_path = EventManager::toLocalPath(imagePath);
    m_eventId = eventId;
    m_photos = photos;
    m_cutMode = cutMode;
    m_quality = quality;
    m_searchSheets = qMax(1, searchSheets);
    m_searched = false;
    m_busy = true;
    emit busyChanged();
    // Recorded before printing, so a gallery reprint uses this very file with its overlays.
    if (!sessionId.isEmpty())
        m_events->savePrintedPhoto(eventId, sessionId, m_path);
    // A missing file is answered inside the call, so the id is taken before it.
    m_jobId = m_printer->nextJobId();
    // The pending record becomes the print in flight; clearing m_pendingId keeps a later abandon
    // or begin from dropping it.
    m_journalId = m_pendingId;
    m_pendingId.clear();
    m_sentAt = QDateTime::currentDateTime();
    // Started before the job: a missing file settles it inside the call, which stops the timer.
    m_stuckTimer.start(m_stuckAfterMs + 20000 * qMax(0, photos - 1));
    // Without a begin there is no record, so the plain path prints and nothing is kept for a
    // restart.
    if (m_journalId.isEmpty())
        m_printer->printImageWithSettings(m_path, photos, paperSize, quality, cutMode, false);
    else
        m_printer->printRecorded(m_journalId, m_path, photos, paperSize, quality, cutMode);
    return true;
}

void SessionPrintRecorder::onStuck()
{
    if (!m_busy)
        return;
    // The record id travels with the stuck job, so a late finish can count it once and forget the
    // record.
    StuckJob job{m_jobId, m_eventId, m_photos, m_cutMode, m_journalId, QString()};
    const PrinterConfig* config = m_printer ? m_printer->config() : nullptr;
    const QString printer = config ? config->selectedPrinter() : QString();
    // The two-string arg fills %4 with the send time and %5 with the printer name.
    job.text = QStringLiteral("⚠ Lệnh in #%1 (%2, %3 ảnh, gửi lúc %4) chưa xong trên máy in \"%5\" — "
                              "khách sau chưa in được cho tới khi lệnh này xong. Kiểm tra máy in, hoặc "
                              "khởi động lại ứng dụng: bản in được giữ lại và in tiếp.")
                   .arg(m_jobId)
                   .arg(QFileInfo(m_path).fileName())
                   .arg(m_photos)
                   .arg(m_sentAt.toString(QStringLiteral("HH:mm:ss")), printer);
    qCritical().noquote() << "[SessionPrint] job" << m_jobId << "not finished after"
                          << m_sentAt.secsTo(QDateTime::currentDateTime()) << "s:" << m_path << "on" << printer
                          << "- given up on for the guest, kept for a restart";
    m_stuck.append(job);
    updateStuckText();
    // The guest hears the truth now; the record stays, so a restart prints the job if it never
    // comes back.
    m_busy = false;
    // The record is not forgotten here; a late printFinished for this job is matched in m_stuck
    // before the current print is checked.
    m_jobId = 0;
    m_journalId.clear();
    emit busyChanged();
    emit outcome(false, stuckGuestText());
}

void SessionPrintRecorder::settleLate(const StuckJob& job, bool success, const QString& message)
{
    qWarning().noquote() << "[SessionPrint] stuck job" << job.jobId << "came back:" << (success ? "printed" : "failed")
                         << message;
    // A late failure is not counted, but its record is still forgotten, so a restart will not
    // print it either.
    if (success)
        count(job.eventId, job.photos, job.cutMode, job.journalId);
    if (!job.journalId.isEmpty() && m_printer)
        m_printer->forgetPrint(job.journalId);
    for (qsizetype i = 0; i < m_stuck.size(); ++i) {
        if (m_stuck.at(i).jobId == job.jobId) {
            m_stuck.removeAt(i);
            break;
        }
    }
    updateStuckText();
    // New prints are allowed again only when no stuck job is left.
    if (m_stuck.isEmpty())
        setRefusal(QString());
}

void SessionPrintRecorder::count(int eventId, int photos, bool cutMode, const QString& journalId)
{
    // Counted under the print's record id, so a start that finds the record again (a kill came
    // before it was dropped) does not count it twice.
    if (eventId <= 0 || photos <= 0)
        return;
    // Without a record id there is nothing to count once by, so the plain count is used.
    if (journalId.isEmpty())
        m_events->incrementPrintCount(eventId, photos, cutMode);
    else
        m_events->incrementPrintCountOnce(journalId, eventId, photos, cutMode);
}

void SessionPrintRecorder::onPrintFinished(bool success, const QString& message, int jobId)
{
    for (const StuckJob& job : std::as_const(m_stuck)) {
        if (job.jobId == jobId) {
            // Passes a copy, since settleLate removes this entry from m_stuck while still reading
            // the job.
            settleLate(StuckJob(job), success, message);
            return;
        }
    }
    if (!m_busy || jobId != m_jobId)
        return; // another caller's print (gallery, QR sheet, test sheet)
    // One fallback search per print: its job id replaces m_jobId, so its finish settles the print.
    // The stuck timer is not restarted, so the search runs within what is left of the first
    // timeout.
    if (!success && !m_searched) {
        m_searched = true;
        qWarning() << "[SessionPrint] print failed, searching for a printer:" << message;
        m_jobId = m_printer->autoFindAndPrint(m_path, m_searchSheets, m_cutMode, m_quality);
        // A search already running for someone else answers nothing for this print.
        if (m_jobId == 0)
            settle(false, message);
        return;
    }
    settle(success, message);
}

// Counts only a success but forgets the record either way, so a failed print is not reprinted at
// the next start. busyChanged goes out before outcome, so outcome listeners already see busy as
// false.
void SessionPrintRecorder::settle(bool success, const QString& message)
{
    m_stuckTimer.stop();
    m_busy = false;
    m_jobId = 0;
    const QString journalId = std::exchange(m_journalId, QString());
    if (success)
        count(m_eventId, m_photos, m_cutMode, journalId);
    if (!journalId.isEmpty() && m_printer)
        m_printer->forgetPrint(journalId);
    emit busyChanged();
    emit outcome(success, message);
}
