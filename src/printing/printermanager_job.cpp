// The print job: one prepared image, one document of one page per copy, through the spooler.
#include "printing/printermanager.h"
#include "printing/printjournal.h"

#include "platform/spooler/devicerecord.h"
#include "platform/spooler/printspooler.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <memory>

namespace {
// Inches per millimetre, that is 1/25.4.
constexpr double kOneMmInInches = 0.03937007874015748;

// What the job holds of the spooler, released in reverse order of acquisition. A document that
// was started and not ended is aborted, so no half-written job stays in the spooler.
class HeldDevice
{
public:
    // Running on every exit from the job, including early returns and exceptions, so whatever was
    // acquired is always given back.
    ~HeldDevice() { release(); }

    // Each step is guarded by its flag, so only what was acquired is undone; once device is reset,
    // a second call returns at once.
    void release()
    {
        if (!device)
            return;
        if (documentOpen) {
            // The open document is aborted before its context is released, so the spooler drops
            // the unfinished job.
            device->abortDocument();
            documentOpen = false;
        }
        if (context)
            device->releaseContext();
        if (locked)
            device->unlockRecord();
        if (allocated)
            device->freeRecord();
        context = locked = allocated = false;
        record = nullptr;
        device.reset();
    }

    std::unique_ptr<PrintDevice> device;
    // Points into the locked record and is valid only while locked is true.
    uchar *record = nullptr;
    int recordSize = 0;
    bool allocated = false;
    bool locked = false;
    bool context = false;
    bool documentOpen = false;
};

struct JobFailure
{
    QString reason;
};

// Current local time in the given Qt date format.
QString now(const char *format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}

QString sizeText(const QImage &image)
{
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// Margins, horizontal offset and bleed of the canvas in device pixels. Margins and offset count
// at the requested dpi; a QW410 gets no margins but a 1 mm bleed at the device's real dpi.
struct Placement
{
    // All values are in device pixels; deviceDpi is the dpi the bleed is reckoned from.
    int left = 0, right = 0, top = 0, bottom = 0, offset = 0, bleed = 0, deviceDpi = 0;
};

// Margins are converted at the requested quality and a negative quality counts as 0; a QW410
// returns early with a bleed only.
Placement placementFor(const QString &printerName, const DeviceMetrics &m, quint16 paperId, int quality,
                       bool qw410, bool hiti, const PrinterManager::JobSettings &settings, const char *hitiDpiLine)
{
    Placement p;
    p.deviceDpi = m.logPixelsX;
    if (hiti) {
        // HiTi drivers may declare a resolution the page size does not bear out.
        const double longSide = PrinterManager::paperLongSideMm(printerName, paperId);
        if (longSide > 1.0) {
            // The real dpi is the long physical side in pixels over the paper's long side in
            // inches: 1844 px on 152.4 mm (6 in) gives 307.
            const double real = qMax(m.physicalWidth, m.physicalHeight) / (longSide / 25.4);
            // Outside 100 to 1200 dpi the reckoned value is set aside and the driver's figure
            // stays.
            if (real >= 100 && real <= 1200) {
                p.deviceDpi = int(real + 0.5);
                qInfo().noquote() << hitiDpiLine << p.deviceDpi << "(driver khai"
                                  << m.logPixelsX << ") | cạnh dài khổ giấy" << longSide << "mm";
            }
        }
    }
    if (qw410) {
        // One millimetre at the device dpi: round(300 / 25.4) = 12 pixels at 300 dpi.
        p.bleed = int(std::lround(p.deviceDpi * kOneMmInInches));
        return p;
    }
    const int dpi = qMax(quality, 0);
    p.left = PrinterManager::mmToPx(settings.marginLeftMm, dpi);
    p.right = PrinterManager::mmToPx(settings.marginRightMm, dpi);
    p.top = PrinterManager::mmToPx(settings.marginTopMm, dpi);
    p.bottom = PrinterManager::mmToPx(settings.marginBottomMm, dpi);
    // HiTi printers get no horizontal offset; the other printers get the configured one at the
    // requested dpi.
    p.offset = hiti ? 0 : PrinterManager::mmToPx(PrinterManager::horizontalPrintOffsetMm(), dpi);
    return p;
}

// Marks both fields present in the record, then writes the same value as print quality and as Y
// resolution.
void setQuality(uchar *dm, int quality)
{
    DeviceRecord::setFields(dm, DeviceRecord::fields(dm) | DeviceRecord::PrintQualityField
                                    | DeviceRecord::YResolutionField);
    DeviceRecord::setPrintQuality(dm, qint16(quality));
    DeviceRecord::setYResolution(dm, qint16(quality));
}

// Positive degrees turn clockwise in Qt's y-down image space; the result is put back to BGR888
// because the transform can return another format.
QImage rotatedClockwise(const QImage &image, int degrees, Qt::TransformationMode mode)
{
    QImage turned = image.transformed(QTransform().rotate(degrees), mode);
    if (turned.format() != QImage::Format_BGR888)
        turned.convertTo(QImage::Format_BGR888);
    return turned;
}
}

// The steps run in order: prepare the image, rotate it, save a record of it, open the printer,
// edit its device record, create a context, render the page canvas, then send one document per
// copy.
bool PrinterManager::printJobWithDevmode(const QString &imagePath, int copies, bool cutMode, bool matteFinish,
                                         int rotationDegrees, int quality, const QString &printerName,
                                         const QString &paperSize, bool blackWhite, int jobId,
                                         const QString &recordBase, const QString &journalId, int firstCopy)
{
    Q_UNUSED(matteFinish)
    qInfo() << "====== WINDOWS API DEVMODE PRINTING ======";
    qInfo().noquote() << "Image:" << imagePath;
    qInfo() << "Copies:" << copies;
    qInfo() << "Cut Mode:" << (cutMode ? "ON (Cắt)" : "OFF (Không cắt)");
    qInfo() << "Quality:" << quality << "DPI";

    HeldDevice held;
    const JobSettings settings = jobSettings();
    const QDateTime started = QDateTime::currentDateTime();
    // Every failure goes through here: it logs, frees the printer, emits the failure with the job
    // id and returns false.
    const auto fail = [&](const QString &reason) {
        const QString border(62, QChar(0x2550));
        qWarning().noquote() << QStringLiteral("╔") + border + QStringLiteral("╗");
        qWarning().noquote() << "║              PRINT JOB FAILED                               ║";
        qWarning().noquote() << "║ Error:" << reason;
        qWarning().noquote() << "║ Timestamp:" << now("yyyy-MM-dd HH:mm:ss.zzz");
        qWarning().noquote() << "║ Image:" << imagePath;
        qWarning().noquote() << QStringLiteral("╚") + border + QStringLiteral("╝");
        // Released before the answer, so a fallback started by the receiver finds the
        // printer free.
        held.release();
        emit printFinished(false, QStringLiteral("Print failed: %1").arg(reason), jobId);
        return false;
    };

    // Any exception is caught below and also ends as a failed job with the printer freed.
    try {
        if (!QFileInfo::exists(imagePath))
            return fail(QStringLiteral("File not found: %1").arg(imagePath));
        // Nothing spooled is not a print; callers must not count it as one.
        if (copies < 1)
            return fail(QStringLiteral("Invalid number of copies: %1").arg(copies));

        qInfo().noquote() << "[PrinterManager] Loading image to determine settings... | Đen trắng:"
                          << (blackWhite ? "true" : "false") << "| Khổ:" << paperSize;
        QImage image = prepareImageForPrint(imagePath, blackWhite, settings.gamma, paperSize);
        if (image.isNull())
            return fail(QStringLiteral("Failed to load image"));
        qInfo().noquote() << "[PrinterManager] Image loaded. Format:" << int(image.format()) << "| Size:"
                          << sizeText(image);

        // The image is in BGR888 from here on, so the rotations, the saved record and the canvas
        // share one layout.
        image.convertTo(QImage::Format_BGR888);
        qInfo() << "[PrinterManager] Converted to BGR layout for Windows API. Format:" << int(image.format());

        // Only a positive rotation is applied; zero and negative values leave the image as it is.
        if (rotationDegrees > 0) {
            qInfo() << "[PrinterManager] Applying user-specified rotation:" << rotationDegrees << "degrees";
            image = rotatedClockwise(image, rotationDegrees, Qt::FastTransformation);
            qInfo().noquote() << "[PrinterManager] ✓ Image manually rotated. New dimensions:" << sizeText(image);
        }

        const QString identity = printerIdentity(printerName);
        const bool qw410 = isQW410Name(identity);
        const bool l8050 = isL8050Name(identity);
        const bool hiti = isHiTiName(identity);
        // A QW410 without cut turns a landscape image to portrait; an L8050 is always turned 90
        // degrees, smoothly; other printers are not turned here.
        if (qw410 && !cutMode) {
            if (image.width() > image.height()) {
                qInfo() << "[PrinterManager] QW410 no-cut: landscape image — auto-rotating 90° CW to fit portrait paper";
                image = rotatedClockwise(image, 90, Qt::FastTransformation);
                qInfo().noquote() << "[PrinterManager] ✓ QW410 auto-rotation done. New dimensions:" << sizeText(image);
            } else {
                qInfo() << "[PrinterManager] QW410 no-cut: portrait image — no rotation needed";
            }
        } else if (qw410) {
            qInfo() << "[PrinterManager] QW410 cut mode: canvas already portrait after 90° rotation in compositor — no further rotation needed";
        } else if (l8050) {
            qInfo() << "[PrinterManager] L8050: rotating image 90° CW before sending to printer";
            image = rotatedClockwise(image, 90, Qt::SmoothTransformation);
            qInfo().noquote() << "[PrinterManager] ✓ L8050 rotation done. New dimensions:" << sizeText(image);
        }

        // Print record: the image as it goes to the paper, beside the event's Final folder.
        {
            // The record folder is recordBase when given, else the parent of a folder named Final,
            // else the image's own folder.
            QDir folder = QFileInfo(imagePath).absoluteDir();
            if (!recordBase.isEmpty())
                folder = QDir(recordBase);
            else if (folder.dirName().compare(QLatin1String("Final"), Qt::CaseInsensitive) == 0)
                folder.cdUp();
            const QString printout = folder.absoluteFilePath(QStringLiteral("printout"));
            QDir().mkpath(printout);
            const QString kind = qw410 ? QStringLiteral("QW410") : (cutMode ? QStringLiteral("CUT") : QStringLiteral("NOCUT"));
            // The name holds the kind, a millisecond timestamp and the copy count, so repeated
            // prints do not overwrite each other; a failed save is only logged.
            const QString path = QStringLiteral("%1/print_%2_%3_%4copies.jpg").arg(printout, kind, now("yyyyMMdd_HHmmss_zzz")).arg(copies);
            if (image.save(path, "JPG", 95))
                qInfo().noquote() << "[PrinterManager] ✓ Print image saved to printout:" << path;
            else
                qWarning().noquote() << "[PrinterManager] Failed to save print image to printout:" << path;
        }

        // The size after every rotation, which the orientation and the job options below are based
        // on.
        const int imageWidth = image.width();
        const int imageHeight = image.height();
        const bool imageLandscape = imageWidth > imageHeight;
        qInfo().noquote() << "[PrinterManager] Image orientation:" << (imageLandscape ? "Landscape" : "Portrait")
                          << "(" << imageWidth << "x" << imageHeight << ")";
        qInfo().noquote() << "[PrinterManager] Detected image as:"
                          << (imageLandscape ? "LANDSCAPE (ngang)" : "PORTRAIT (dọc)");

        // An empty printer name falls back to DS-RX1.
        const QString name = printerName.isEmpty() ? QStringLiteral("DS-RX1") : printerName;
        qInfo().noquote() << "[PrinterManager] Opening printer:" << name;
        held.device = PrintSpooler::system()->openPrinter(name);
        if (!held.device)
            return fail(QStringLiteral("Failed to open printer"));

        // The record is acquired in steps, and each flag in held is set only after its step
        // succeeds, so release undoes exactly what was taken.
        const int size = held.device->recordSize();
        if (size < 1)
            return fail(QStringLiteral("Failed to get DEVMODE size: %1").arg(size));
        if (!held.device->allocateRecord(size))
            return fail(QStringLiteral("Failed to allocate DEVMODE memory"));
        held.allocated = true;
        held.record = held.device->lockRecord();
        if (!held.record)
            return fail(QStringLiteral("Failed to lock DEVMODE memory"));
        held.locked = true;
        held.recordSize = size;
        // The driver's current settings are read into the locked buffer; all edits below change
        // this buffer in place.
        const int read = held.device->readRecord(held.record);
        if (read < 0)
            return fail(QStringLiteral("Failed to get DEVMODE: %1").arg(read));
        uchar *dm = held.record;

        // A quality of 0 or below leaves the driver's own resolution.
        if (quality > 0) {
            setQuality(dm, quality);
            qInfo() << "[PrinterManager] Set print quality to" << quality << "DPI";
        }

        if (!hiti) {
            if (modifyDevmodeCut(dm, size, cutMode))
                qInfo() << "[PrinterManager] ✓ DEVMODE cut mode set";
        } else {
            qInfo() << "[PrinterManager] HiTi: bỏ qua DEVMODE cut của DNP — chế độ cắt chọn bằng khổ giấy";
        }
        // For HiTi, QW410 and L8050 the flag follows the image; for other drivers it is inverted,
        // so a 1800x1200 image sets landscape on the former and portrait on the latter, and a
        // square image the reverse.
        const bool normalDriver = hiti || qw410 || l8050;
        const bool landscapeFlag = normalDriver ? imageWidth > imageHeight : imageWidth <= imageHeight;
        if (modifyDevmodeOrientation(dm, size, landscapeFlag)) {
            const char *label = !normalDriver ? "(inverted driver: RX1/620S)"
                                : l8050       ? "(normal driver: L8050)"
                                : hiti        ? "(normal driver: HiTi)"
                                              : "(normal driver: QW410)";
            qInfo() << "[PrinterManager] ✓ DEVMODE orientation set to:" << (landscapeFlag ? "LANDSCAPE" : "PORTRAIT")
                    << label << "→ image is" << (imageLandscape ? "landscape" : "portrait");
        }

        if (hiti) {
            if (cutMode) {
                const quint16 form = chooseHiTiCutForm(name);
                // A form of 0 means no cut form was found; the paper size is then left unchanged
                // and the print is not cut.
                if (form == 0) {
                    qWarning() << "[PrinterManager] HiTi: driver không có khổ cắt nào nhận ra"
                               << "— giữ khổ mặc định, bản in sẽ KHÔNG được cắt";
                } else {
                    DeviceRecord::setFields(dm, DeviceRecord::fields(dm) | DeviceRecord::PaperSizeField);
                    DeviceRecord::setPaperSize(dm, form);
                    qInfo() << "[PrinterManager] HiTi: đặt khổ giấy cắt →" << form;
                }
            }
            // The record is copied before the driver merge, so a failed merge can restore the
            // bytes that were set here.
            const QByteArray input(reinterpret_cast<const char *>(dm), size);
            const int merged = held.device->mergeRecord(input, dm);
            if (merged < 0) {
                qWarning() << "[PrinterManager] HiTi: DocumentProperties round-trip lỗi" << merged
                           << "— dùng DEVMODE chưa qua driver";
                // The driver may have written part of the buffer: go on with our own record.
                std::memcpy(dm, input.constData(), size_t(size));
            } else {
                qInfo() << "[PrinterManager] HiTi: driver đã nhận DEVMODE | khổ =" << DeviceRecord::paperSize(dm)
                        << "| dpi =" << DeviceRecord::printQuality(dm) << "| hướng ="
                        << (DeviceRecord::orientation(dm) == DeviceRecord::Landscape ? "LANDSCAPE" : "PORTRAIT");
            }
        }

        held.device->setJobOptions({!imageLandscape, cutMode, paperSize});
        // The context is created from the edited record, and the metrics are read after it, so
        // they reflect the chosen paper and orientation.
        if (!held.device->createContext(dm))
            return fail(QStringLiteral("Failed to create printer device context"));
        held.context = true;
        const DeviceMetrics m = held.device->metrics();
        if (cutMode)
            qInfo().noquote() << "[PrinterManager] Cut mode: printing pre-composed 4x6 composite | Image:"
                              << sizeText(image) << "| Canvas:"
                              << QStringLiteral("%1x%2").arg(m.physicalWidth).arg(m.physicalHeight)
                              << "| Printer will auto-cut in center";

        // A zero height gives a ratio of 0 instead of a division by zero; the ratios feed only the
        // diagnostic log.
        const double imageRatio = imageHeight == 0 ? 0.0 : double(imageWidth) / imageHeight;
        const double pageRatio = m.physicalHeight == 0 ? 0.0 : double(m.physicalWidth) / m.physicalHeight;

        const Placement place = placementFor(name, m, DeviceRecord::paperSize(dm), quality, qw410, hiti,
                                             settings, "[PrinterManager] HiTi: DPI thật của canvas =");
        const int left = place.left, right = place.right, top = place.top, bottom = place.bottom;
        const int offset = place.offset, bleed = place.bleed;

        const QString before = sizeText(image);
        // The page is the physical page plus the bleed on every side, matching the canvas rendered
        // and blitted below.
        const QSize page(m.physicalWidth + 2 * bleed, m.physicalHeight + 2 * bleed);
        const QRect area = pictureRectOnPage(image.size(), page);
        if (area.size() != page)
            qInfo().noquote() << "[PrinterManager] Page shape differs from the picture: fitted into"
                              << QStringLiteral("%1x%2 at %3,%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y())
                              << "of the" << QStringLiteral("%1x%2").arg(page.width()).arg(page.height()) << "page";
        QImage canvas = renderPrintPage(image, m.physicalWidth + 2 * bleed, m.physicalHeight + 2 * bleed, left,
                                        right, top, bottom, offset);
        // The canvas is forced to BGR888 before it is handed to blit.
        if (canvas.format() != QImage::Format_BGR888)
            canvas.convertTo(QImage::Format_BGR888);
        qInfo().noquote() << "[PrinterManager] renderPrintCanvas:" << before << "→" << sizeText(canvas)
                          << "| lề nguồn trái:" << left << "phải:" << right << "trên:" << top << "dưới:" << bottom
                          << "px | bù ngang:" << offset << "px | bleed:" << bleed << "px";

        {
            const QString border(62, QChar(0x2550));
            // This is a plain difference of ratios, unlike the relative one-percent test in
            // pictureRectOnPage.
            const double ratioDiff = std::abs(imageRatio - pageRatio);
            qInfo().noquote() << QStringLiteral("╔") + border + QStringLiteral("╗");
            qInfo().noquote() << "║              PRINT JOB DIAGNOSTIC LOG                       ║";
            qInfo().noquote() << "║ Started:" << started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            qInfo().noquote() << "║ Image:" << imagePath;
            qInfo().noquote() << "║ IMAGE (Software): canvas" << sizeText(canvas) << "| ratio"
                              << QString::number(imageRatio, 'f', 4) << "|" << (imageLandscape ? "Landscape" : "Portrait")
                              << "|" << quality << "DPI";
            qInfo().noquote() << "║ PRINTER (Hardware): page" << m.physicalWidth << "x" << m.physicalHeight << "| ratio"
                              << QString::number(pageRatio, 'f', 4) << "| printable" << m.horzRes << "x" << m.vertRes
                              << "px," << m.horzSizeMm << "x" << m.vertSizeMm << "mm | offset" << m.physicalOffsetX
                              << "," << m.physicalOffsetY << "| dpi" << m.logPixelsX << "/" << m.logPixelsY
                              << "| DEVMODE dpi" << DeviceRecord::printQuality(dm) << "/" << DeviceRecord::yResolution(dm)
                              << "| orientation" << DeviceRecord::orientation(dm) << "| cut" << (cutMode ? "ON" : "OFF")
                              << "| copies" << copies;
            qInfo().noquote() << "║ STRETCH MAPPING:"
                              << "║ Blit 1:1 — buffer" << sizeText(canvas) << "lên trang, tràn lề" << bleed
                              << "px mỗi cạnh (GDI không lấy mẫu lại)";
            if (ratioDiff <= 0.01)
                qInfo().noquote() << "║ ✓ Aspect ratios match (diff:" << ratioDiff << ")";
            else
                qWarning().noquote() << "║ ⚠ ASPECT RATIO MISMATCH! Diff:" << ratioDiff
                                     << "- Image may be stretched/distorted!";
            qInfo().noquote() << QStringLiteral("╚") + border + QStringLiteral("╝");
        }

        // firstCopy lets a job start at a later copy, with values below 1 starting at 1; when it
        // exceeds copies no document is sent and the job still reports success.
        for (int copy = qMax(1, firstCopy); copy <= copies; ++copy) {
            qInfo() << "[PrinterManager] Printing copy" << copy << "of" << copies;
            // With a journal id the document name comes from PrintJournal; otherwise it is a
            // numbered name.
            const QString document = journalId.isEmpty() ? QStringLiteral("APP Print - Copy %1").arg(copy)
                                                         : PrintJournal::documentName(copy, journalId);
            if (held.device->startDocument(document) <= 0)
                return fail(QStringLiteral("Failed to start print document"));
            // Set right after the start, so a failure before endDocument aborts the document
            // instead of leaving it open.
            held.documentOpen = true;
            if (held.device->startPage() <= 0)
                return fail(QStringLiteral("Failed to start print page"));
            // A failed blit would print a blank sheet: the document is aborted, not ended.
            if (held.device->blit(canvas, -(m.physicalOffsetX + bleed), -(m.physicalOffsetY + bleed)) <= 0)
                return fail(QStringLiteral("StretchDIBits failed (blank print)"));
            if (held.device->endPage() <= 0)
                return fail(QStringLiteral("EndPage failed"));
            if (held.device->endDocument() <= 0)
                return fail(QStringLiteral("EndDoc failed"));
            held.documentOpen = false;
            qInfo().noquote() << "[PrinterManager] ✓ Copy" << copy << "sent at" << now("HH:mm:ss.zzz");
        }

        const QDateTime finished = QDateTime::currentDateTime();
        const QString border(62, QChar(0x2550));
        qInfo().noquote() << QStringLiteral("╔") + border + QStringLiteral("╗");
        qInfo().noquote() << "║              PRINT JOB COMPLETED                            ║";
        qInfo().noquote() << "║ Status: SUCCESS";
        qInfo().noquote() << "║ Copies Sent:" << copies;
        qInfo().noquote() << "║ Started:" << started.toString(QStringLiteral("HH:mm:ss.zzz"));
        qInfo().noquote() << "║ Finished:" << finished.toString(QStringLiteral("HH:mm:ss.zzz"));
        qInfo().noquote() << "║ Duration:" << started.msecsTo(finished) << "ms";
        qInfo().noquote() << QStringLiteral("╚") + border + QStringLiteral("╝");
        // The printer is freed before success is announced, for the same reason as in fail.
        held.release();
        emit printFinished(true, QStringLiteral("Print job sent: %1 copies").arg(copies), jobId);
        return true;
    } catch (...) {
        qWarning().noquote() << "[PrinterManager] Unknown error at" << now("yyyy-MM-dd HH:mm:ss.zzz");
        held.release();
        emit printFinished(false, QStringLiteral("Unknown print error"), jobId);
        return false;
    }
}

// The same sequence as printJobWithDevmode, reporting only true or false: no signal, no saved
// record, no user rotation and no resumed copies.
bool PrinterManager::tryPrintOnePrinterSilent(const QString &imagePath, int copies, bool cutMode, int quality,
                                              const QString &printerName, bool blackWhite)
{
    HeldDevice held;
    const JobSettings settings = jobSettings();
    try {
        if (!QFileInfo::exists(imagePath))
            return false;
        if (copies < 1)
            return false;

        held.device = PrintSpooler::system()->openPrinter(printerName);
        if (!held.device)
            return false;
        // The record size is checked before the image is prepared, so a printer that cannot give a
        // record is turned down before the image work.
        const int size = held.device->recordSize();
        if (size < 1)
            return false;

        // An empty paper size makes the reduction target MinimumTargetLongSide.
        QImage image = prepareImageForPrint(imagePath, blackWhite, settings.gamma, QString());
        if (image.isNull())
            return false;
        image.convertTo(QImage::Format_BGR888);

        const QString identity = printerIdentity(printerName);
        const bool qw410 = isQW410Name(identity);
        const bool l8050 = isL8050Name(identity);
        const bool hiti = isHiTiName(identity);
        // The QW410 turns only landscape images and only without cut; the L8050 always turns 90
        // degrees, as in the main job.
        if (!cutMode && qw410 && image.width() > image.height())
            image = rotatedClockwise(image, 90, Qt::FastTransformation);
        else if (l8050)
            image = rotatedClockwise(image, 90, Qt::SmoothTransformation);

        const int imageWidth = image.width();
        const int imageHeight = image.height();

        if (!held.device->allocateRecord(size))
            return false;
        held.allocated = true;
        held.record = held.device->lockRecord();
        if (!held.record)
            return false;
        held.locked = true;
        if (held.device->readRecord(held.record) < 0)
            return false;
        uchar *dm = held.record;
        if (quality > 0)
            setQuality(dm, quality);
        if (!hiti)
            modifyDevmodeCut(dm, size, cutMode);
        const bool normalDriver = hiti || qw410 || l8050;
        modifyDevmodeOrientation(dm, size, normalDriver ? imageWidth > imageHeight : imageWidth <= imageHeight);
        if (hiti) {
            if (cutMode) {
                const quint16 form = chooseHiTiCutForm(printerName);
                if (form == 0) {
                    qWarning() << "[tryPrintOnePrinterSilent] HiTi: không có khổ cắt — bản in sẽ không được cắt";
                } else {
                    DeviceRecord::setFields(dm, DeviceRecord::fields(dm) | DeviceRecord::PaperSizeField);
                    DeviceRecord::setPaperSize(dm, form);
                    qInfo() << "[tryPrintOnePrinterSilent] HiTi: đặt khổ giấy cắt →" << form;
                }
            }
            // Kept so that a failed driver merge can put back the record as set here.
            const QByteArray input(reinterpret_cast<const char *>(dm), size);
            const int merged = held.device->mergeRecord(input, dm);
            if (merged < 0) {
                qWarning() << "[tryPrintOnePrinterSilent] HiTi: round-trip DEVMODE lỗi" << merged;
                std::memcpy(dm, input.constData(), size_t(size));
            } else {
                qInfo() << "[tryPrintOnePrinterSilent] HiTi: driver đã nhận DEVMODE | khổ ="
                        << DeviceRecord::paperSize(dm) << "| dpi =" << DeviceRecord::printQuality(dm);
            }
        }

        // The first option is true for a portrait or square image, the same value as
        // !imageLandscape in the main job.
        held.device->setJobOptions({imageWidth <= imageHeight, cutMode, QString()});
        if (!held.device->createContext(dm))
            return false;
        held.context = true;
        const DeviceMetrics m = held.device->metrics();
        qInfo().noquote() << "[tryPrintOnePrinterSilent] Printer:" << printerName << "| Canvas:"
                          << QStringLiteral("%1x%2").arg(m.physicalWidth).arg(m.physicalHeight) << "| Driver DPI:"
                          << QStringLiteral("%1x%2").arg(m.logPixelsX).arg(m.logPixelsY) << "| Image:"
                          << sizeText(image) << "| Requested DPI:" << quality;
        qInfo().noquote() << "[tryPrintOnePrinterSilent] PHYSICALOFFSET:" << m.physicalOffsetX << ","
                          << m.physicalOffsetY << "| HORZRES x VERTRES:" << m.horzRes << "x" << m.vertRes;

        const Placement place = placementFor(printerName, m, DeviceRecord::paperSize(dm), quality, qw410,
                                             hiti, settings, "[tryPrintOnePrinterSilent] HiTi: DPI thật của canvas =");
        const int left = place.left, right = place.right, top = place.top, bottom = place.bottom;
        const int offset = place.offset, bleed = place.bleed;
        QImage canvas = renderPrintPage(image, m.physicalWidth + 2 * bleed, m.physicalHeight + 2 * bleed, left,
                                        right, top, bottom, offset);
        if (canvas.format() != QImage::Format_BGR888)
            canvas.convertTo(QImage::Format_BGR888);

        // Every copy from 1 is sent as its own document; any failure returns false and held aborts
        // the open document.
        for (int copy = 1; copy <= copies; ++copy) {
            if (held.device->startDocument(QStringLiteral("AutoScan Print %1").arg(copy)) <= 0)
                return false;
            held.documentOpen = true;
            if (held.device->startPage() <= 0)
                return false;
            if (held.device->blit(canvas, -(m.physicalOffsetX + bleed), -(m.physicalOffsetY + bleed)) <= 0) {
                qWarning().noquote() << "[tryPrintOnePrinterSilent] StretchDIBits that bai (ban in trang) tren"
                                     << printerName;
                return false;
            }
            if (held.device->endPage() <= 0)
                return false;
            if (held.device->endDocument() <= 0)
                return false;
            held.documentOpen = false;
        }
        return true;
    } catch (...) {
        return false;
    }
}
