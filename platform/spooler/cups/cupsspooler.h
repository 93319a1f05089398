#pragma once

#include "platform/spooler/printspooler.h"

#include <QPageSize>

class QPrinterInfo;

// The spooler on Linux: the scheduler's local queues and their state through libcups, printing
// and paper through Qt PrintSupport.
class CupsSpooler : public PrintSpooler
{
public:
    QStringList printerNames() override;
    SpoolerPrinterInfo printerInfo(const QString &printerName) override;
    std::unique_ptr<PrintDevice> openPrinter(const QString &printerName) override;
    QStringList paperNames(const QString &printerName) override;
    QList<quint16> paperIds(const QString &printerName) override;
    QList<QSize> paperSizesTenthMm(const QString &printerName) override;
    bool printFitted(const QString &printerName, const QImage &image, int copies,
                     const QPageSize &pageSize) override;
    // The queue's job list (all users, finished jobs included) by job name; a job whose document
    // never arrived whole (created, then its sender died) is not counted.
    std::optional<QStringList> receivedDocuments(const QString &printerName) override;

    // CUPS has no paper numbers: standard sizes keep their Windows number, the others are
    // numbered from 256 by their place in the queue's list.
    static quint16 paperIdFor(const QPrinterInfo &info, const QPageSize &size);
    static QPageSize pageSizeFor(const QPrinterInfo &info, quint16 paperId);

    // What the scheduler says about one queue.
    struct QueueState
    {
        QString name;
        int state = 3;            // printer-state: 3 idle, 4 processing, 5 stopped
        bool accepting = true;    // printer-is-accepting-jobs
        QStringList reasons;      // printer-state-reasons, "none" left out
        QString deviceUri;
        QString makeAndModel;
    };
    // The scheduler's local queues in its order; empty when it cannot be reached.
    static QList<QueueState> queues();
    // The status and attribute bits a queue's state stands for: processing is printing; stopped,
    // an "-error" reason or an offline report is an error; a queue that refuses jobs works
    // offline, whatever its state says.
    static SpoolerPrinterInfo infoFor(const QueueState &queue);

    // The device a USB URI names (scheme, make, model and serial number), so that two queues on
    // one printer share it; empty for other URIs. "gutenprint53+usb://..." counts as USB.
    static QString usbDevice(const QString &deviceUri);
    // The port name the printer-status library and the logs know a printer by: "USB001" for the
    // first of `usbDevices` (sorted device keys), "IP_<host>" for a network printer, "LPT1:",
    // "COM1:", "FILE:"; empty for queues without a port (PDF writers and the like). A "beh:"
    // wrapper is looked through.
    static QString portName(const QString &deviceUri, const QStringList &usbDevices);
};
