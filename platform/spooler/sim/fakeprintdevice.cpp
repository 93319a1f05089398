/*
 * Simulates a driver's print device for tests on top of FakeSpooler's shared state. Each step
 * first asks the spooler whether it should fail and with which value, then acts on a configured
 * Printer. The record comes from the printer's bytes, createContext computes metrics from paper,
 * dpi and orientation, and documents are appended to the spooler's document list, with events
 * written to its log. The device counts itself among the spooler's open devices for its lifetime
 * and reaches its document by index, taking the spooler's mutex wherever shared lists change.
 */
#include "platform/spooler/sim/fakeprintdevice.h"

#include "platform/spooler/devicerecord.h"

#include <QMutexLocker>

#include <cmath>
#include <cstring>

FakePrintDevice::FakePrintDevice(FakeSpooler *spooler, const FakeSpooler::Printer &printer)
    : m_spooler(spooler)
    , m_printer(printer)
{
    // The count lives in the spooler and is shared by every device, so it changes only under its
    // mutex.
    QMutexLocker lock(&m_spooler->m_mutex);
    ++m_spooler->m_openDevices;
}

FakePrintDevice::~FakePrintDevice()
{
    // A document still open is left as it is, as a real spooler would keep it: tests see it.
    QMutexLocker lock(&m_spooler->m_mutex);
    --m_spooler->m_openDevices;
    m_spooler->m_log << QStringLiteral("close");
}

FakeSpooler::Document *FakePrintDevice::currentDocument()
{
    // Null outside a document (index -1) or when the index no longer fits the list; the pointer
    // stays valid only while the caller holds the mutex, since an append can move the list.
    if (m_documentIndex < 0 || m_documentIndex >= m_spooler->m_documents.size())
        return nullptr;
    return &m_spooler->m_documents[m_documentIndex];
}

int FakePrintDevice::recordSize()
{
    // When the step is set to fail, this value is returned, -1 unless shouldFail writes another.
    int value = -1;
    if (m_spooler->shouldFail(FakeSpooler::Step::RecordSize, &value))
        return value;
    return int(m_printer.record.size());
}

bool FakePrintDevice::allocateRecord(int size)
{
    // The injected failure is checked before the size, so even a valid size can be refused.
    if (m_spooler->shouldFail(FakeSpooler::Step::Allocate) || size < 1)
        return false;
    m_memory = QByteArray(size, '\0');
    m_allocated = true;
    return true;
}

uchar *FakePrintDevice::lockRecord()
{
    if (m_spooler->shouldFail(FakeSpooler::Step::Lock) || !m_allocated)
        return nullptr;
    return reinterpret_cast<uchar *>(m_memory.data());
}

void FakePrintDevice::unlockRecord() {}

void FakePrintDevice::freeRecord()
{
    m_memory.clear();
    m_allocated = false;
}

int FakePrintDevice::readRecord(uchar *out)
{
    int value = -1;
    if (m_spooler->shouldFail(FakeSpooler::Step::ReadRecord, &value))
        return value;
    if (!out)
        return -1;
    // The whole configured record is copied, so `out` must hold at least recordSize() bytes.
    std::memcpy(out, m_printer.record.constData(), size_t(m_printer.record.size()));
    return int(m_printer.record.size());
}

int FakePrintDevice::mergeRecord(const QByteArray &in, uchar *out)
{
    {
        QMutexLocker lock(&m_spooler->m_mutex);
        // The input is kept before any failure check, so tests see what was offered even to a
        // failing merge.
        m_spooler->m_lastMergeInput = in;
    }
    int value = -1;
    if (m_spooler->shouldFail(FakeSpooler::Step::MergeRecord, &value)) {
        // A driver that gives up half-way has already written part of the buffer.
        if (out)
            std::memset(out, 0xEE, size_t(qMin(in.size(), m_printer.record.size())) / 2);
        return value;
    }
    // Only an input of exactly the record's size is accepted.
    if (!out || in.size() != m_printer.record.size())
        return -1;
    std::memcpy(out, in.constData(), size_t(in.size()));
    return int(in.size());
}

bool FakePrintDevice::createContext(const uchar *record)
{
    {
        QMutexLocker lock(&m_spooler->m_mutex);
        // Stored before the failure check; a null record is stored as an empty array.
        m_spooler->m_lastContextRecord =
            record ? QByteArray(reinterpret_cast<const char *>(record), m_printer.record.size())
                   : QByteArray();
    }
    if (m_spooler->shouldFail(FakeSpooler::Step::CreateContext) || !record)
        return false;

    const quint32 fields = DeviceRecord::fields(record);
    int dpi = m_printer.dpi;
    // A quality of 0 or below keeps the printer's configured dpi.
    if ((fields & DeviceRecord::PrintQualityField) && DeviceRecord::printQuality(record) > 0)
        dpi = DeviceRecord::printQuality(record);
    QSize paper = m_printer.defaultPaperTenthMm;
    if (fields & DeviceRecord::PaperSizeField) {
        // The paper id's place in paperIds selects the entry in paperSizesTenthMm; an unknown id
        // or a shorter size list keeps the default paper.
        const int i = m_printer.paperIds.indexOf(DeviceRecord::paperSize(record));
        if (i >= 0 && i < m_printer.paperSizesTenthMm.size())
            paper = m_printer.paperSizesTenthMm.at(i);
    }
    bool landscape = (fields & DeviceRecord::OrientationField)
                     && DeviceRecord::orientation(record) == DeviceRecord::Landscape;
    // A printer set to invert swaps portrait and landscape, like a driver that reads the
    // orientation the other way round.
    if (m_printer.invertedOrientation)
        landscape = !landscape;
    // Tenths of a millimetre to pixels: 1524 (6 in) at 300 dpi is 1524 / 254 × 300 = 1800.
    const auto px = [dpi](int tenthMm) { return int(std::lround(tenthMm / 254.0 * dpi)); };
    const int shortSide = px(qMin(paper.width(), paper.height()));
    const int longSide = px(qMax(paper.width(), paper.height()));

    m_metrics = {};
    m_metrics.physicalWidth = landscape ? longSide : shortSide;
    m_metrics.physicalHeight = landscape ? shortSide : longSide;
    m_metrics.physicalOffsetX = m_printer.physicalOffset.x();
    m_metrics.physicalOffsetY = m_printer.physicalOffset.y();
    // A declared dpi above 0 is reported in place of the one used for the pixel sizes, so the two
    // can disagree.
    m_metrics.logPixelsX = m_metrics.logPixelsY = m_printer.declaredDpi > 0 ? m_printer.declaredDpi : dpi;
    m_metrics.horzRes = m_metrics.physicalWidth - 2 * m_metrics.physicalOffsetX;
    m_metrics.vertRes = m_metrics.physicalHeight - 2 * m_metrics.physicalOffsetY;
    // Rounded to whole millimetres: 1524 tenths gives 152 mm.
    m_metrics.horzSizeMm = int(std::lround((landscape ? qMax(paper.width(), paper.height())
                                                      : qMin(paper.width(), paper.height())) / 10.0));
    m_metrics.vertSizeMm = int(std::lround((landscape ? qMin(paper.width(), paper.height())
                                                      : qMax(paper.width(), paper.height())) / 10.0));
    m_context = true;
    return true;
}

DeviceMetrics FakePrintDevice::metrics()
{
    // Zeroed metrics without a context.
    return m_context ? m_metrics : DeviceMetrics{};
}

void FakePrintDevice::releaseContext()
{
    // The metrics stay stored, but metrics() hides them until the next context.
    m_context = false;
}

int FakePrintDevice::startDocument(const QString &name)
{
    int value = 0;
    // The injected failure comes before the context check, so a device without a context still
    // returns the configured value.
    if (m_spooler->shouldFail(FakeSpooler::Step::StartDocument, &value))
        return value;
    if (!m_context)
        return 0;
    QMutexLocker lock(&m_spooler->m_mutex);
    FakeSpooler::Document doc;
    doc.printer = m_printer.name;
    doc.name = name;
    // The document records the page size the metrics had when it started.
    doc.page = QSize(m_metrics.physicalWidth, m_metrics.physicalHeight);
    m_spooler->m_documents.append(doc);
    // The document is remembered by index rather than by pointer, since later appends can move
    // list elements.
    m_documentIndex = int(m_spooler->m_documents.size()) - 1;
    m_spooler->m_log << QStringLiteral("startDocument %1").arg(name);
    return 1;
}

int FakePrintDevice::startPage()
{
    int value = 0;
    if (m_spooler->shouldFail(FakeSpooler::Step::StartPage, &value))
        return value;
    QMutexLocker lock(&m_spooler->m_mutex);
    FakeSpooler::Document *doc = currentDocument();
    if (!doc)
        return 0;
    // Only counted: startPage succeeds any number of times inside a document.
    ++doc->pages;
    return 1;
}

int FakePrintDevice::blit(const QImage &image, int x, int y)
{
    int value = 0;
    if (m_spooler->shouldFail(FakeSpooler::Step::Blit, &value))
        return value;
    QMutexLocker lock(&m_spooler->m_mutex);
    FakeSpooler::Document *doc = currentDocument();
    if (!doc || image.isNull())
        return 0;
    // Only the last image and its position are kept; the position is stored as given, relative to
    // the printable area.
    doc->image = image;
    doc->at = QPoint(x, y);
    return image.height();
}

int FakePrintDevice::endPage()
{
    int value = 0;
    if (m_spooler->shouldFail(FakeSpooler::Step::EndPage, &value))
        return value;
    // No document check: endPage succeeds even outside a document.
    return 1;
}

int FakePrintDevice::endDocument()
{
    int value = 0;
    if (m_spooler->shouldFail(FakeSpooler::Step::EndDocument, &value))
        return value;
    QMutexLocker lock(&m_spooler->m_mutex);
    FakeSpooler::Document *doc = currentDocument();
    if (!doc)
        return 0;
    doc->ended = true;
    // The document stays in the list, marked ended; only this device lets go of it.
    m_documentIndex = -1;
    m_spooler->m_log << QStringLiteral("endDocument");
    return 1;
}

bool FakePrintDevice::abortDocument()
{
    // No failure can be injected here; the document is marked aborted, not removed.
    QMutexLocker lock(&m_spooler->m_mutex);
    FakeSpooler::Document *doc = currentDocument();
    if (!doc)
        return false;
    doc->aborted = true;
    m_documentIndex = -1;
    m_spooler->m_log << QStringLiteral("abortDocument");
    return true;
}
