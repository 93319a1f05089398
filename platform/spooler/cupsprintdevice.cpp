/*
 * Adapts a CUPS queue to the device protocol by holding a QPrinter for the queue and buffering
 * every blit until the document ends. The record is only the 32-byte public part: readRecord fills
 * it from the queue's defaults, mergeRecord copies it back, and createContext turns its paper,
 * orientation and resolution into QPrinter settings. startDocument, startPage, blit and endPage
 * only change flags and collect images. endDocument paints the collected images on the printer so
 * that Qt submits the job, while abortDocument and releaseContext just drop the buffer.
 */
#include "platform/spooler/cupsprintdevice.h"

#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/devicerecord.h"

#include <QPainter>
#include <QPrinter>

#include <cstring>
#include <new>
#include <utility>

CupsPrintDevice::CupsPrintDevice(const QPrinterInfo &info)
    : m_info(info)
{
}

CupsPrintDevice::~CupsPrintDevice()
{
    releaseContext();
}

int CupsPrintDevice::recordSize()
{
    return DeviceRecord::PublicSize;
}

// A size below 1 or a failed allocation returns false and leaves the previous memory and flag as
// they were; a success replaces any earlier memory.
bool CupsPrintDevice::allocateRecord(int size)
{
    if (size < 1)
        return false;
    try {
        m_record = QByteArray(size, '\0');
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_allocated = true;
    return true;
}

uchar *CupsPrintDevice::lockRecord()
{
    // Null until allocateRecord has succeeded, so callers cannot write into memory that was never
    // sized.
    return m_allocated ? reinterpret_cast<uchar *>(m_record.data()) : nullptr;
}

void CupsPrintDevice::unlockRecord() {}

void CupsPrintDevice::freeRecord()
{
    m_record.clear();
    m_allocated = false;
}

int CupsPrintDevice::readRecord(uchar *out)
{
    if (!out)
        return -1;
    // Starts from a zeroed record with no private part and both size words set; `out` must hold at
    // least PublicSize bytes.
    const QByteArray fresh = DeviceRecord::create(0);
    std::memcpy(out, fresh.constData(), size_t(fresh.size()));
    // A throwaway printer for the queue, used only to learn the resolution Qt picks in
    // high-resolution mode, which is written as both quality and y resolution.
    const QPrinter probe(m_info, QPrinter::HighResolution);
    DeviceRecord::setFields(out, DeviceRecord::OrientationField | DeviceRecord::PaperSizeField
                                     | DeviceRecord::PrintQualityField | DeviceRecord::YResolutionField);
    DeviceRecord::setOrientation(out, DeviceRecord::Portrait);
    // A default size missing from the queue's list gives paper id 0, which matches no id, so
    // createContext later keeps the queue's own paper.
    DeviceRecord::setPaperSize(out, CupsSpooler::paperIdFor(m_info, m_info.defaultPageSize()));
    DeviceRecord::setPrintQuality(out, qint16(probe.resolution()));
    DeviceRecord::setYResolution(out, qint16(probe.resolution()));
    return recordSize();
}

int CupsPrintDevice::mergeRecord(const QByteArray &in, uchar *out)
{
    // Only the public part is taken: extra bytes in `in` are ignored, and a shorter input is
    // refused with -1.
    if (!out || in.size() < DeviceRecord::PublicSize)
        return -1;
    std::memcpy(out, in.constData(), size_t(DeviceRecord::PublicSize));
    return recordSize();
}

bool CupsPrintDevice::createContext(const uchar *record)
{
    // An earlier context, and any document open on it, is dropped first, so a failed call leaves
    // no context behind.
    releaseContext();
    if (!record)
        return false;
    auto printer = std::make_unique<QPrinter>(m_info, QPrinter::HighResolution);
    if (!printer->isValid())
        return false;
    // Full page puts the painter's origin at the sheet's corner, which blit makes up for by adding
    // the printable origin.
    printer->setFullPage(true);
    const quint32 fields = DeviceRecord::fields(record);
    // A quality of 0 or below keeps the resolution Qt chose.
    if ((fields & DeviceRecord::PrintQualityField) && DeviceRecord::printQuality(record) > 0)
        printer->setResolution(DeviceRecord::printQuality(record));
    if (fields & DeviceRecord::PaperSizeField) {
        // An unknown id gives an invalid size, and the queue's default paper stays.
        const QPageSize size = CupsSpooler::pageSizeFor(m_info, DeviceRecord::paperSize(record));
        if (size.isValid())
            printer->setPageSize(size);
    }
    if (fields & DeviceRecord::OrientationField) {
        printer->setPageOrientation(DeviceRecord::orientation(record) == DeviceRecord::Landscape
                                        ? QPageLayout::Landscape
                                        : QPageLayout::Portrait);
    }
    m_printer = std::move(printer);
    return true;
}

QPoint CupsPrintDevice::printableOrigin() const
{
    if (!m_printer)
        return {};
    const QMarginsF margins = m_printer->pageLayout().minimumMargins();
    // Margins are in points: at 600 dpi a 12 pt margin is 12 × 600 / 72 = 100 pixels.
    const double perPoint = m_printer->resolution() / 72.0;
    return QPoint(qRound(margins.left() * perPoint), qRound(margins.top() * perPoint));
}

DeviceMetrics CupsPrintDevice::metrics()
{
    DeviceMetrics m;
    if (!m_printer)
        return m;
    const QRect paper = m_printer->paperRect(QPrinter::DevicePixel).toRect();
    const QPoint origin = printableOrigin();
    const QSizeF paperMm = m_printer->paperRect(QPrinter::Millimeter).size();
    m.physicalWidth = paper.width();
    m.physicalHeight = paper.height();
    m.physicalOffsetX = origin.x();
    m.physicalOffsetY = origin.y();
    m.logPixelsX = m.logPixelsY = m_printer->resolution();
    // The right and bottom margins are taken as equal to the left and top: a 5100-pixel sheet with
    // a 100-pixel left margin gives 4900.
    m.horzRes = paper.width() - 2 * origin.x();
    m.vertRes = paper.height() - 2 * origin.y();
    m.horzSizeMm = qRound(paperMm.width());
    m.vertSizeMm = qRound(paperMm.height());
    return m;
}

void CupsPrintDevice::releaseContext()
{
    // Aborting first discards images that were meant for the printer about to be released.
    if (m_documentOpen)
        abortDocument();
    m_printer.reset();
}

int CupsPrintDevice::startDocument(const QString &name)
{
    if (!m_printer || m_documentOpen)
        return 0;
    m_documentName = name;
    m_blits.clear();
    m_documentOpen = true;
    return 1;
}

int CupsPrintDevice::startPage()
{
    // Refused while images are buffered, which keeps each document to the single page the protocol
    // expects.
    if (!m_documentOpen || m_pageOpen || !m_blits.isEmpty())
        return 0;
    m_pageOpen = true;
    return 1;
}

int CupsPrintDevice::blit(const QImage &image, int x, int y)
{
    if (!m_pageOpen || image.isNull())
        return 0;
    // The painter's origin will be the sheet's corner (full page); the caller's is the
    // printable area.
    m_blits.append({image, QPoint(x, y) + printableOrigin()});
    // Reports the image's height as the scan lines drawn, although nothing reaches the printer
    // before endDocument.
    return image.height();
}

int CupsPrintDevice::endPage()
{
    if (!m_pageOpen)
        return 0;
    m_pageOpen = false;
    return 1;
}

int CupsPrintDevice::endDocument()
{
    if (!m_documentOpen || m_pageOpen)
        return 0;
    m_documentOpen = false;
    // The buffer is taken out first, so it is empty however the print ends.
    const QList<Blit> blits = std::exchange(m_blits, {});
    m_printer->setDocName(m_documentName);
    QPainter painter;
    // When the painter cannot start on the printer, 0 is returned and the buffered images are
    // already gone.
    if (!painter.begin(m_printer.get()))
        return 0;
    for (const Blit &b : blits)
        painter.drawImage(b.at, b.image);
    // Ending the painter finishes Qt's print job; its result decides whether the document counts
    // as taken.
    return painter.end() ? 1 : 0;
}

bool CupsPrintDevice::abortDocument()
{
    // False when no document is open; a page still open is closed along with it.
    if (!m_documentOpen)
        return false;
    m_documentOpen = false;
    m_pageOpen = false;
    m_blits.clear();
    return true;
}
