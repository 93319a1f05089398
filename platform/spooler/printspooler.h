#pragma once

#include "platform/spooler/printdevice.h"
#include "platform/spooler/spoolerprinterinfo.h"

#include <QImage>
#include <QList>
#include <QPageSize>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>

// The system print spooler: queues, their state and driver, paper forms, and opening a queue
// for a print. One instance serves the process; tests install the simulator with setSystem().
// Every member may be called from any thread.
class PrintSpooler
{
public:
    virtual ~PrintSpooler() = default;

    virtual QStringList printerNames() = 0;
    virtual SpoolerPrinterInfo printerInfo(const QString &printerName) = 0;
    // Null when the spooler cannot open the queue.
    virtual std::unique_ptr<PrintDevice> openPrinter(const QString &printerName) = 0;

    // The driver's paper forms as three parallel lists; an empty list means none or an error.
    // Drivers do not always answer the three consistently, so callers check the counts.
    virtual QStringList paperNames(const QString &printerName) = 0;
    virtual QList<quint16> paperIds(const QString &printerName) = 0;
    virtual QList<QSize> paperSizesTenthMm(const QString &printerName) = 0;

    // Prints `image` `copies` times on pages of `pageSize`, scaled to fit the printable area and
    // centred, without a device record. False when the queue could not take the job.
    virtual bool printFitted(const QString &printerName, const QImage &image, int copies,
                             const QPageSize &pageSize) = 0;

    // The names of the documents the queue received whole: waiting, printing, done (its job
    // history), stopped or cancelled later. A restart asks it which documents of an interrupted
    // print the spooler already has, so that none is printed twice. Nothing when the spooler
    // cannot answer (then nothing can be known and nothing may be sent again).
    virtual std::optional<QStringList> receivedDocuments(const QString &printerName)
    {
        Q_UNUSED(printerName)
        return std::nullopt;
    }

    // The process-wide spooler: the platform's own unless one was installed. The platform's own
    // lives in a module loaded on the first call, so that the program does not load the print
    // system's libraries before it prints; when the module cannot be loaded, a spooler without
    // printers stands in and the reason is logged.
    static std::shared_ptr<PrintSpooler> system();
    // Installs `spooler` for the process; null goes back to the platform's own.
    static void setSystem(std::shared_ptr<PrintSpooler> spooler);
};
