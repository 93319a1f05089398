/*
 * Answers spooler queries for CUPS queues through QPrinterInfo and opens queues as CupsPrintDevice
 * objects. Paper forms come from the queue's supported page size list, which is fetched again on
 * every call. idAt numbers each entry, so that paperIds, paperIdFor and pageSizeFor agree for as
 * long as the queue lists its sizes in the same order.
 */
#include "platform/spooler/cupsspooler.h"

#include "platform/spooler/cupsprintdevice.h"

#include <QPrinterInfo>

namespace {
// A size with a Windows number from 1 to 255 keeps it; any other gets 256 plus its index, so the
// entry at index 2 without one becomes 258. No id is ever 0.
quint16 idAt(const QList<QPageSize> &sizes, int index)
{
    const int windowsId = sizes.at(index).windowsId();
    if (windowsId > 0 && windowsId < 256)
        return quint16(windowsId);
    return quint16(256 + index);
}
}

QStringList CupsSpooler::printerNames()
{
    return QPrinterInfo::availablePrinterNames();
}

SpoolerPrinterInfo CupsSpooler::printerInfo(const QString &printerName)
{
    SpoolerPrinterInfo result;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    // An empty name or an unknown queue returns the default result rather than any queue's data.
    if (printerName.isEmpty() || info.isNull())
        return result;
    result.result = SpoolerPrinterInfo::Ok;
    // Idle adds no status bit; Aborted and Error both count as an error.
    switch (info.state()) {
    case QPrinter::Idle:
        break;
    case QPrinter::Active:
        result.status |= SpoolerPrinterInfo::StatusPrinting;
        break;
    case QPrinter::Aborted:
    case QPrinter::Error:
        result.status |= SpoolerPrinterInfo::StatusError;
        break;
    }
    result.driverName = info.makeAndModel();
    return result;
}

std::unique_ptr<PrintDevice> CupsSpooler::openPrinter(const QString &printerName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (printerName.isEmpty() || info.isNull())
        return nullptr;
    return std::make_unique<CupsPrintDevice>(info);
}

QStringList CupsSpooler::paperNames(const QString &printerName)
{
    QStringList names;
    const auto sizes = QPrinterInfo::printerInfo(printerName).supportedPageSizes();
    for (const QPageSize &size : sizes)
        names << size.name();
    return names;
}

QList<quint16> CupsSpooler::paperIds(const QString &printerName)
{
    QList<quint16> ids;
    const auto sizes = QPrinterInfo::printerInfo(printerName).supportedPageSizes();
    for (int i = 0; i < sizes.size(); ++i)
        ids << idAt(sizes, i);
    return ids;
}

QList<QSize> CupsSpooler::paperSizesTenthMm(const QString &printerName)
{
    QList<QSize> result;
    const auto sizes = QPrinterInfo::printerInfo(printerName).supportedPageSizes();
    // Millimetres times ten, rounded by toSize: A4's 210 × 297 mm becomes 2100 × 2970.
    for (const QPageSize &size : sizes)
        result << (size.size(QPageSize::Millimeter) * 10).toSize();
    return result;
}

quint16 CupsSpooler::paperIdFor(const QPrinterInfo &info, const QPageSize &size)
{
    const auto sizes = info.supportedPageSizes();
    for (int i = 0; i < sizes.size(); ++i) {
        // isEquivalentTo compares dimensions, so a size with a different name but the same
        // measurements still matches.
        if (sizes.at(i).isEquivalentTo(size))
            return idAt(sizes, i);
    }
    // The queue's default may be a custom size that is not in its list.
    return 0;
}

QPageSize CupsSpooler::pageSizeFor(const QPrinterInfo &info, quint16 paperId)
{
    const auto sizes = info.supportedPageSizes();
    for (int i = 0; i < sizes.size(); ++i) {
        if (idAt(sizes, i) == paperId)
            return sizes.at(i);
    }
    // An invalid size, which createContext treats as no paper wish.
    return QPageSize();
}
