#pragma once

#include "platform/spooler/printspooler.h"

#include <QPageSize>

class QPrinterInfo;

// The spooler on Linux: CUPS queues through Qt PrintSupport.
class CupsSpooler : public PrintSpooler
{
public:
    QStringList printerNames() override;
    SpoolerPrinterInfo printerInfo(const QString &printerName) override;
    std::unique_ptr<PrintDevice> openPrinter(const QString &printerName) override;
    QStringList paperNames(const QString &printerName) override;
    QList<quint16> paperIds(const QString &printerName) override;
    QList<QSize> paperSizesTenthMm(const QString &printerName) override;

    // CUPS has no paper numbers: standard sizes keep their Windows number, the others are
    // numbered from 256 by their place in the queue's list.
    static quint16 paperIdFor(const QPrinterInfo &info, const QPageSize &size);
    static QPageSize pageSizeFor(const QPrinterInfo &info, quint16 paperId);
};
