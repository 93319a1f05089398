#include "events/sessionprintrecorder.h"

#include "events/eventmanager.h"
#include "printing/printermanager.h"

#include <QDebug>

SessionPrintRecorder::SessionPrintRecorder(EventManager* events, QObject* parent)
    : QObject(parent)
    , m_events(events)
{
}

void SessionPrintRecorder::setPrinterManager(PrinterManager* printer)
{
    if (m_printer)
        disconnect(m_printer, nullptr, this, nullptr);
    m_printer = printer;
    if (!printer)
        return;
    connect(printer, &PrinterManager::printFinished, this, &SessionPrintRecorder::onPrintFinished);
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
    m_printer->printImageWithSettings(m_path, photos, paperSize, quality, cutMode, false);
    return true;
}

void SessionPrintRecorder::onPrintFinished(bool success, const QString& message, int jobId)
{
    if (!m_busy || jobId != m_jobId)
        return; // another caller's print (gallery, QR sheet, test sheet)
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

void SessionPrintRecorder::settle(bool success, const QString& message)
{
    m_busy = false;
    m_jobId = 0;
    if (success && m_eventId > 0 && m_photos > 0)
        m_events->incrementPrintCount(m_eventId, m_photos, m_cutMode);
    emit busyChanged();
    emit outcome(success, message);
}
