#include "platform/spooler/cups/cupsprintdevice.h"

#include "platform/spooler/cups/cupsspooler.h"
#include "platform/spooler/devicerecord.h"

#include <QAtomicInt>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

namespace {
QAtomicInt g_lastJobId = 0;

// Paper named by a request, in inches; invalid when the text names none.
QSizeF requestedInches(const QString &paperSize)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*[xX×]\\s*(\\d+(?:\\.\\d+)?)"));
    const auto m = form.match(paperSize);
    if (!m.hasMatch())
        return {};
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

// A size of its own, portrait as paper is defined, never matched to a named size: CUPS must be
// told exactly this sheet.
QPageSize customPaper(const QSizeF &inches)
{
    const QSizeF portrait(qMin(inches.width(), inches.height()), qMax(inches.width(), inches.height()));
    return QPageSize(portrait, QPageSize::Inch, QString(), QPageSize::ExactMatch);
}

// The PageSize choice CUPS takes for a custom sheet, in points.
QByteArray customPaperChoice(const QPageSize &paper)
{
    const QSizeF points = paper.size(QPageSize::Point);
    return "Custom." + QByteArray::number(points.width(), 'g', 8) + 'x' + QByteArray::number(points.height(), 'g', 8);
}

bool sameSheet(const QSizeF &a, const QSizeF &b)
{
    // Either way round, within a millimetre or so.
    const double tol = 0.05;
    return (qAbs(a.width() - b.width()) < tol && qAbs(a.height() - b.height()) < tol)
           || (qAbs(a.width() - b.height()) < tol && qAbs(a.height() - b.width()) < tol);
}

// The queue's cut option and the choice for `cut`, when its driver offers one.
std::pair<QByteArray, QByteArray> cutOption(const QString &queue, bool cut)
{
    // The PPD interface is the one place CUPS publishes a driver's own options.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::pair<QByteArray, QByteArray> result;
    const char *ppdPath = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData());
    if (!ppdPath)
        return result;
    if (ppd_file_t *ppd = ppdOpenFile(ppdPath)) {
        for (const char *name : {"CutMode", "Cutter", "Cut", "DNPCut", "CutPaper"}) {
            ppd_option_t *option = ppdFindOption(ppd, name);
            if (!option)
                continue;
            static const QStringList onWords = {"2inch", "2in", "On", "True", "Yes", "Enable", "Cut", "Split"};
            static const QStringList offWords = {"None", "Off", "False", "No", "Normal", "Disable", "Full"};
            for (int i = 0; i < option->num_choices; ++i) {
                const QString choice = QString::fromUtf8(option->choices[i].choice);
                const QStringList &words = cut ? onWords : offWords;
                bool match = false;
                for (const QString &w : words)
                    match = match || choice.contains(w, Qt::CaseInsensitive);
                if (cut && (choice.startsWith(QLatin1String("No"), Qt::CaseInsensitive)
                            || choice.startsWith(QLatin1String("Off"), Qt::CaseInsensitive)))
                    match = false;
                if (match) {
                    result = {QByteArray(name), choice.toUtf8()};
                    break;
                }
            }
            break;
        }
        ppdClose(ppd);
    }
    unlink(ppdPath);
#pragma GCC diagnostic pop
    return result;
}

void noteUncontrolledCut(const QString &queue)
{
    static QMutex mutex;
    static QSet<QString> told;
    QMutexLocker lock(&mutex);
    if (told.contains(queue))
        return;
    told.insert(queue);
    qInfo().noquote() << "[CUPS] Queue" << queue << "offers no cut option: cut mode is not controlled there";
}
}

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
    const QByteArray fresh = DeviceRecord::create(0);
    std::memcpy(out, fresh.constData(), size_t(fresh.size()));
    const QPrinter probe(m_info, QPrinter::HighResolution);
    DeviceRecord::setFields(out, DeviceRecord::OrientationField | DeviceRecord::PaperSizeField
                                     | DeviceRecord::PrintQualityField | DeviceRecord::YResolutionField);
    DeviceRecord::setOrientation(out, DeviceRecord::Portrait);
    DeviceRecord::setPaperSize(out, CupsSpooler::paperIdFor(m_info, m_info.defaultPageSize()));
    DeviceRecord::setPrintQuality(out, qint16(probe.resolution()));
    DeviceRecord::setYResolution(out, qint16(probe.resolution()));
    return recordSize();
}

int CupsPrintDevice::mergeRecord(const QByteArray &in, uchar *out)
{
    if (!out || in.size() < DeviceRecord::PublicSize)
        return -1;
    std::memcpy(out, in.constData(), size_t(DeviceRecord::PublicSize));
    return recordSize();
}

void CupsPrintDevice::setJobOptions(const PrintJobOptions &options)
{
    m_options = options;
}

QPageLayout CupsPrintDevice::pageFor(const QPrinterInfo &info, const QPageSize &recordPaper,
                                     const PrintJobOptions &options)
{
    QPageSize paper = recordPaper.isValid() ? recordPaper : info.defaultPageSize();
    const QSizeF wanted = requestedInches(options.paperSize);
    if (wanted.isValid() && wanted.width() > 0 && wanted.height() > 0) {
        bool listed = false;
        auto sizes = info.supportedPageSizes();
        // The queue's default may be a custom size of its own that is not in its list.
        sizes.prepend(info.defaultPageSize());
        for (const QPageSize &size : sizes) {
            if (size.isValid() && sameSheet(size.size(QPageSize::Inch), wanted)) {
                paper = size;
                listed = true;
                break;
            }
        }
        // A photo printer's queue lists its paper; a queue that takes any size gets the named
        // one as a custom size, so the page has the photo's shape instead of the queue's default.
        if (!listed && info.supportsCustomPageSizes())
            paper = customPaper(wanted);
    }
    if (!paper.isValid())
        paper = QPageSize(QPageSize::A4);
    // The orientation the driver record asks for is a Windows driver's convention: on CUPS the page
    // simply takes the canvas's shape, whichever way round the queue defines its paper.
    const QSizeF points = paper.size(QPageSize::Point);
    const bool paperPortrait = points.width() <= points.height();
    const QPageLayout::Orientation orientation =
        paperPortrait == options.portraitCanvas ? QPageLayout::Portrait : QPageLayout::Landscape;
    return QPageLayout(paper, orientation, QMarginsF(0, 0, 0, 0));
}

int CupsPrintDevice::lastJobId()
{
    return g_lastJobId.loadAcquire();
}

bool CupsPrintDevice::createContext(const uchar *record)
{
    releaseContext();
    if (!record || m_info.isNull())
        return false;
    const quint32 fields = DeviceRecord::fields(record);
    QPageSize recordPaper;
    if (fields & DeviceRecord::PaperSizeField)
        recordPaper = CupsSpooler::pageSizeFor(m_info, DeviceRecord::paperSize(record));
    m_dpi = 300;
    if ((fields & DeviceRecord::PrintQualityField) && DeviceRecord::printQuality(record) > 0)
        m_dpi = DeviceRecord::printQuality(record);
    m_layout = pageFor(m_info, recordPaper, m_options);
    m_context = true;
    return true;
}

DeviceMetrics CupsPrintDevice::metrics()
{
    DeviceMetrics m;
    if (!m_context)
        return m;
    const QRect paper = m_layout.fullRectPixels(m_dpi);
    const QSizeF paperMm = m_layout.fullRect(QPageLayout::Millimeter).size();
    m.physicalWidth = paper.width();
    m.physicalHeight = paper.height();
    m.logPixelsX = m.logPixelsY = m_dpi;
    m.horzRes = paper.width();
    m.vertRes = paper.height();
    m.horzSizeMm = qRound(paperMm.width());
    m.vertSizeMm = qRound(paperMm.height());
    return m;
}

void CupsPrintDevice::releaseContext()
{
    if (m_documentOpen)
        abortDocument();
    m_context = false;
}

int CupsPrintDevice::startDocument(const QString &name)
{
    if (!m_context || m_documentOpen)
        return 0;
    m_documentName = name;
    m_blits.clear();
    m_documentOpen = true;
    return 1;
}

int CupsPrintDevice::startPage()
{
    if (!m_documentOpen || m_pageOpen || !m_blits.isEmpty())
        return 0;
    m_pageOpen = true;
    return 1;
}

int CupsPrintDevice::blit(const QImage &image, int x, int y)
{
    if (!m_pageOpen || image.isNull())
        return 0;
    m_blits.append({image, QPoint(x, y)});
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
    const QList<Blit> blits = std::exchange(m_blits, {});

    QTemporaryFile pdf(QDir::tempPath() + QStringLiteral("/marquelan-print-XXXXXX.pdf"));
    if (!pdf.open())
        return 0;
    {
        QPdfWriter writer(&pdf);
        writer.setTitle(m_documentName);
        writer.setCreator(QStringLiteral("Marquelan"));
        writer.setResolution(m_dpi);
        if (!writer.setPageLayout(m_layout))
            return 0;
        QPainter painter;
        if (!painter.begin(&writer))
            return 0;
        // The canvas is already at the page's pixels: keep them exactly, no JPEG round trip.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        for (const Blit &b : blits)
            painter.drawImage(b.at, b.image);
        if (!painter.end())
            return 0;
    }
    pdf.close();

    const QString queue = m_info.printerName();
    cups_option_t *options = nullptr;
    int count = 0;
    const QPageSize &paper = m_layout.pageSize();
    const QByteArray media = paper.key().toUtf8();
    if (!media.isEmpty() && m_info.supportedPageSizes().contains(paper))
        count = cupsAddOption("PageSize", media.constData(), count, &options);
    else if (paper.id() == QPageSize::Custom && m_info.supportsCustomPageSizes())
        count = cupsAddOption("PageSize", customPaperChoice(paper).constData(), count, &options);
    count = cupsAddOption("print-scaling", "none", count, &options);
    const auto cut = cutOption(queue, m_options.cutMode);
    if (!cut.first.isEmpty())
        count = cupsAddOption(cut.first.constData(), cut.second.constData(), count, &options);
    else if (m_options.cutMode)
        noteUncontrolledCut(queue);

    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), QFile::encodeName(pdf.fileName()).constData(),
                                   m_documentName.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
        qWarning().noquote() << "[CUPS] Queue" << queue << "refused the job:" << cupsLastErrorString();
        return 0;
    }
    g_lastJobId.storeRelease(job);
    qInfo().noquote() << "[CUPS] Queue" << queue << "accepted job" << job;
    return 1;
}

bool CupsPrintDevice::abortDocument()
{
    if (!m_documentOpen)
        return false;
    m_documentOpen = false;
    m_pageOpen = false;
    m_blits.clear();
    return true;
}
