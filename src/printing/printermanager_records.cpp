// Automatic fallback printing and the small print tools the screens call.
#include "printing/printermanager.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTransform>
#include <QUrl>

#include <exception>

// ---- Automatic fallback printing --------------------------------------------------------------

int PrinterManager::autoFindAndPrint(const QString &imagePath, int copies, bool cutMode, int quality)
{
    // The compare-and-set lets only one scan run at a time; a second call while one is in flight
    // logs, emits nothing and returns 0 rather than a job id, so callers must treat 0 as "not
    // started".
    if (!autoFindBusy.testAndSetOrdered(0, 1)) {
        qInfo() << "[PrinterManager] autoFindAndPrint already running";
        return 0;
    }
    const int jobId = takeJobId();
    qInfo() << "[PrinterManager] autoFindAndPrint started | copies=" << copies << "cutMode="
            << (cutMode ? "true" : "false") << "quality=" << quality;
    emit autoPrintScanStarted();
    // Read here on the calling thread and captured by value, so the worker never touches this
    // setting itself.
    const bool blackWhite = isBlackWhiteMode();

    enum Outcome { Printed, SendFailed, NoneReady, NoneInstalled };
    // Every outcome of the worker funnels through this: it queues the reporting onto this object's
    // thread, so the slots of the three signals below never run on the pool thread.
    auto post = [this, jobId](Outcome outcome, const QString &name) {
        QMetaObject::invokeMethod(
            this,
            [this, outcome, name, jobId] {
                if (outcome == Printed)
                    qWarning().noquote() << "[PrinterManager] In chữa cháy qua" << name
                                         << "— GIỮ NGUYÊN máy in đã chọn:"
                                         << (m_config ? m_config->selectedPrinter() : QString());
                // The busy flag is cleared before any signal fires, so a slot that reacts to the
                // finish signals can start a new scan straight away instead of being turned away
                // with 0.
                autoFindBusy.storeRelease(0);
                emit autoPrintScanFinished(outcome == Printed, outcome == Printed ? name : QString());
                // Each of the four outcomes ends in exactly one printFinished carrying the id
                // returned to the caller; only Printed passes a printer name to
                // autoPrintScanFinished.
                switch (outcome) {
                case Printed:
                    emit printFinished(true, QStringLiteral("Đã in thành công qua máy: %1").arg(name), jobId);
                    break;
                case SendFailed:
                    emit printFinished(false, QStringLiteral("Không thể gửi lệnh in. Vui lòng kiểm tra máy in và thử lại."), jobId);
                    break;
                case NoneReady:
                    emit printFinished(false, QStringLiteral("Không thể kết nối với bất kỳ máy in nào."), jobId);
                    break;
                case NoneInstalled:
                    emit printFinished(false, QStringLiteral("Không tìm thấy driver máy in nào được cài đặt."), jobId);
                    break;
                }
            },
            Qt::QueuedConnection);
    };
    // Progress text is also queued to this object's thread, in the same order the worker produces
    // it.
    auto progress = [this](const QString &message) {
        QMetaObject::invokeMethod(this, [this, message] { emit autoPrintScanProgress(message); },
                                  Qt::QueuedConnection);
    };

    // Everything else runs on the pool; the lambda copies the arguments, blackWhite, jobId and
    // both helpers, so nothing refers back to this call's stack after it returns.
    jobPool.start([=, this] {
        const QStringList printers = enumerateLocalPrinters();
        qInfo().noquote() << "[PrinterManager] autoFindAndPrint: Windows printers found:" << printers;
        // post returns void, so returning its call both reports and ends the job.
        if (printers.isEmpty())
            return post(NoneInstalled, QString());
        QString candidate;
        for (const QString &name : printers) {
            progress(QStringLiteral("Đang kiểm tra: ") + name);
            const SpoolerPrinterInfo info = PrintSpooler::system()->printerInfo(name);
            // A printer that cannot be opened is skipped and the scan moves on to the next name.
            if (info.result == SpoolerPrinterInfo::NotFound) {
                qInfo().noquote() << "[PrinterManager] autoFindAndPrint:" << name << "→ OpenPrinterW FAILED";
                continue;
            }
            // Any other non-Ok result means the printer opened but its state could not be read; it
            // is taken as the candidate rather than skipped, and the scan stops there.
            if (info.result != SpoolerPrinterInfo::Ok) {
                candidate = name;
                break;
            }
            const bool offline = info.offline();
            qInfo().noquote() << "[PrinterManager] autoFindAndPrint:" << name
                              << QStringLiteral("Status=0x%1").arg(info.status, 0, 16)
                              << QStringLiteral("Attrs=0x%1").arg(info.attributes, 0, 16)
                              << (offline ? "→ OFFLINE/ERROR, skip" : "→ ONLINE");
            // The first printer reported online wins; offline or error printers are passed over,
            // so only one candidate is ever tried.
            if (!offline) {
                candidate = name;
                break;
            }
        }
        if (candidate.isEmpty())
            return post(NoneReady, QString());
        qInfo().noquote() << "[PrinterManager] autoFindAndPrint: candidate →" << candidate;
        progress(QStringLiteral("Đang gửi lệnh in tới: ") + candidate);
        // A failed send does not fall back to the next printer in the list; it ends the job as
        // SendFailed.
        if (tryPrintOnePrinterSilent(imagePath, copies, cutMode, quality, candidate, blackWhite)) {
            qInfo().noquote() << "[PrinterManager] autoFindAndPrint:" << candidate << "→ PRINTED";
            post(Printed, candidate);
        } else {
            qInfo().noquote() << "[PrinterManager] autoFindAndPrint:" << candidate << "→ SEND FAILED";
            post(SendFailed, QString());
        }
    });
    return jobId;
}

// ---- Direct print -----------------------------------------------------------------------------

int PrinterManager::printImage(const QString &imagePath, int copies, const QString &pageSize)
{
    // Unlike the automatic path this runs synchronously: every printFinished below is emitted from
    // within this call, before the job id is returned.
    const int jobId = takeJobId();
    qInfo().noquote() << "Requesting Print:" << imagePath << "Copies:" << copies << "Size:" << pageSize;
    const QString local = FileUrl::toLocalPath(imagePath);
    if (!QFileInfo::exists(local)) {
        emit printFinished(false, QStringLiteral("Image file not found: ") + local, jobId);
        return jobId;
    }
    // The configured printer is used when there is one with a non-empty name; otherwise a fixed
    // default driver name is tried.
    const QString name = m_config && !m_config->selectedPrinter().isEmpty() ? m_config->selectedPrinter()
                                                                           : QStringLiteral("DNP DS-RX1");
    const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
    // Captured by reference, so it is only valid inside this call; both the missing-printer and
    // failed-send cases share its message and log the names the spooler does know.
    const auto printerFailed = [&] {
        emit printFinished(false, QStringLiteral("Failed to open printer '%1' (Check Driver Name in Settings)").arg(name), jobId);
        qWarning().noquote() << "Printer Init Failed. Available Printers:" << spooler->printerNames();
    };
    // The name must match a spooler entry exactly, so a driver name with different spelling fails
    // here before any image is read.
    if (!spooler->printerNames().contains(name)) {
        printerFailed();
        return jobId;
    }
    // Read before anything reaches the queue: an unreadable file must not cost a blank sheet.
    const QImage image(local);
    if (image.isNull()) {
        emit printFinished(false, QStringLiteral("Failed to load image data"), jobId);
        return jobId;
    }
    // Only the exact string "6x8" selects 6x8 inches; anything else, for example "6X8" or an empty
    // string, falls back to 4x6.
    const QPageSize size = pageSize == QLatin1String("6x8") ? QPageSize(QSizeF(6, 8), QPageSize::Inch)
                                                            : QPageSize(QSizeF(4, 6), QPageSize::Inch);
    if (!spooler->printFitted(name, image, copies, size)) {
        printerFailed();
        return jobId;
    }
    emit printFinished(true, QStringLiteral("Sent to Printer"), jobId);
    return jobId;
}

QString PrinterManager::browseForImage()
{
    // With no chooser installed the dialog is never shown and the call behaves as if the user
    // cancelled.
    const QString file = m_fileChooser
        ? m_fileChooser(QStringLiteral("Select Image to Print"),
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        QStringLiteral("Image Files (*.jpg *.jpeg *.png *.bmp *.tiff *.tif);;All Files (*.*)"))
        : QString();
    if (file.isEmpty()) {
        qInfo() << "No image selected";
        return QString();
    }
    const QString url = QUrl::fromLocalFile(file).toString();
    qInfo().noquote() << "Selected image:" << file << "Converted to URL:" << url;
    return url;
}

// ---- Rotated copy ----------------------------------------------------------------------------

QString PrinterManager::rotateAndSaveImage(const QString &imagePath, int degrees)
{
    // An empty collage path sends the rotated copy to the system temporary folder.
    return rotateAndSaveImage(imagePath, degrees, QString());
}

QString PrinterManager::rotateAndSaveImage(const QString &imagePath, int degrees, const QString &collageImagePath)
{
    // An exception yields the same empty string as a load or save failure, so callers cannot tell
    // the two apart.
    try {
        return rotateAndSave(imagePath, degrees, collageImagePath);
    } catch (const std::exception &e) {
        // A picture too large for memory, for one.
        qWarning() << "[PrinterManager] Exception in rotateAndSaveImage:" << e.what();
        return QString();
    }
}

QString PrinterManager::rotateAndSave(const QString &imagePath, int degrees, const QString &collageImagePath)
{
    qInfo().noquote() << "[PrinterManager] Rotating image:" << imagePath << "by" << degrees << "degrees";
    const QString local = FileUrl::toLocalPath(imagePath);
    const QImage image(local);
    if (image.isNull()) {
        qWarning().noquote() << "[PrinterManager] Failed to load image:" << local;
        return QString();
    }
    qInfo() << "[PrinterManager] Original image size:" << image.width() << "x" << image.height();
    // Any angle is accepted; angles that are not multiples of 90 give a larger bounding image than
    // the original.
    const QImage rotated = image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);

    QString folder;
    // Without a collage the copy goes to the temporary folder; with one it goes to the collage's
    // record base folder.
    if (collageImagePath.isEmpty())
        folder = QDir::tempPath();
    else
        folder = recordBaseFolder(FileUrl::toLocalPath(collageImagePath));
    // When the collage sits directly in a folder whose path ends in "/Final", in any letter case,
    // a "printout" subfolder of the record base is used instead.
    if (!collageImagePath.isEmpty()
        && QFileInfo(FileUrl::toLocalPath(collageImagePath)).path().endsWith(QLatin1String("/Final"), Qt::CaseInsensitive))
        folder += QStringLiteral("/printout");
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "[PrinterManager] Failed to create directory:" << folder;
        return QString();
    }
    // The two-argument arg fills %1 and %2, then the last arg fills %3, giving for example
    // "rotated_image_<stamp>_90deg.jpg" or "_-90deg.jpg"; the millisecond stamp keeps rapid
    // repeated rotations from overwriting one another.
    const QString path = QStringLiteral("%1/rotated_image_%2_%3deg.jpg")
                             .arg(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")))
                             .arg(degrees);
    // Saved as JPEG at quality 95 whatever the source format was.
    if (!rotated.save(path, "JPG", 95)) {
        qWarning().noquote() << "[PrinterManager] Failed to save rotated image to:" << path;
        return QString();
    }
    qInfo().noquote() << "[PrinterManager] ✓ Rotated image saved to:" << path;
    qInfo() << "[PrinterManager] Rotated image size:" << rotated.width() << "x" << rotated.height();
    qInfo().noquote() << "[PrinterManager] Save directory:" << folder;
    // Returned as a file URL, like browseForImage, so the screens can feed it straight back into
    // the print calls.
    return QUrl::fromLocalFile(path).toString();
}

// ---- Numbered copies -------------------------------------------------------------------------

bool PrinterManager::saveToPrintoutFolder(const QString &imagePath, int copies)
{
    qInfo().noquote() << "[PrinterManager] Saving to printout folder:" << "Image:" << imagePath << "Copies:" << copies;
    const int jobId = takeJobId();
    auto fail = [this, jobId](const QString &error) {
        qWarning().noquote() << "[PrinterManager] Save to folder failed:" << error;
        emit printFinished(false, QStringLiteral("Save failed: %1").arg(error), jobId);
        return false;
    };
    // A relative name, so the folder is created under the process's current working directory.
    const QString folder = QStringLiteral("printout");
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("Failed to create directory: %1").arg(folder));
        qInfo() << "[PrinterManager] Created printout directory";
    }
    // imagePath is checked as a plain local path here, without URL conversion.
    if (!QFileInfo(imagePath).isFile())
        return fail(QStringLiteral("Source image not found: %1").arg(imagePath));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    int saved = 0;
    for (int n = 1; n <= copies; ++n) {
        // Copy 1 is named "print_<stamp>.png" and copy 3 "print_<stamp>_copy3.png"; a clash adds
        // "-2", "-3" and so on before the extension.
        const QString base = n == 1 ? QStringLiteral("print_%1").arg(stamp)
                                    : QStringLiteral("print_%1_copy%2").arg(stamp).arg(n);
        // A second call within the same second takes the next free name instead of losing its copy.
        QString path = QStringLiteral("%1/%2.png").arg(folder, base);
        for (int k = 2; QFileInfo::exists(path); ++k)
            path = QStringLiteral("%1/%2-%3.png").arg(folder, base).arg(k);
        if (QFile::copy(imagePath, path)) {
            ++saved;
            qInfo().noquote() << "[PrinterManager] Saved:" << path;
        } else {
            qWarning().noquote() << "[PrinterManager] Failed to save copy" << n << "to" << path;
        }
    }
    // With copies = 3 and one failed copy the call reports "1 of 3 copies could not be saved" and
    // returns false, while the two copies that succeeded stay on disk.
    if (copies > 0 && saved < copies)
        return fail(QStringLiteral("%1 of %2 copies could not be saved").arg(copies - saved).arg(copies));
    const QString message = QStringLiteral("Saved %1 copies to %2 folder").arg(copies).arg(folder);
    qInfo().noquote() << "[PrinterManager]" << message;
    emit printFinished(true, message, jobId);
    return true;
}

bool PrinterManager::printImageWithDevmode(const QString &imagePath, PrinterConfig *config)
{
    const int jobId = takeJobId();
    // A null config is reported through printFinished as well as the false return, so the screen
    // hears about it either way.
    if (!config) {
        qWarning() << "[PrinterManager] PrinterConfig is null";
        emit printFinished(false, QStringLiteral("Invalid printer configuration"), jobId);
        return false;
    }
    qInfo().noquote() << "[PrinterManager] printImageWithDevmode with config:" << config->toString() << imagePath;
    // This older entry never drew the image; it says so instead of pretending to print.
    qInfo() << "[PrinterManager] printImageWithDevmode: ham legacy khong ve anh — bao that bai";
    emit printFinished(false, QStringLiteral("Chức năng in này chưa hoàn thiện — vui lòng dùng máy in đã cấu hình."), jobId);
    return false;
}

// ---- Test sheet -------------------------------------------------------------------------------

QString PrinterManager::testSheetPath()
{
    // Drawn fresh each time into the private folder: a fixed name in the shared temporary folder
    // could be a link planted by another user, or another user's file.
    const QString folder = AppPaths::privateTempDir();
    // With no private folder nothing is drawn and the empty string signals failure to the caller.
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("/test_sheet.png");
    // A 4x6 sheet at 300 dpi with colour bars and corner marks, so margins and colours show.
    QImage sheet(1200, 1800, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    const QColor bars[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::black};
    // Seven bars 143 pixels wide starting at x = 100 span up to x = 1101, inside the 1200-pixel
    // width.
    for (int i = 0; i < 7; ++i)
        p.fillRect(100 + i * 143, 300, 143, 600, bars[i]);
    // Steps of 8 give 32 grey patches; patch i starts at 100 + i*1000/256 in integer pixels, so i
    // = 8 starts at 131 and the last, i = 248, starts at 1068 and ends at 1100.
    for (int i = 0; i < 256; i += 8)
        p.fillRect(100 + i * 1000 / 256, 1000, 32, 200, QColor(i, i, i));
    p.setPen(QPen(Qt::black, 6));
    // The 6-pixel pen is centred on the rectangle's edges, so inset by 3 with width minus 7 keeps
    // the whole stroke on the sheet from pixel 0 to the last column and row.
    p.drawRect(3, 3, sheet.width() - 7, sheet.height() - 7);
    QFont font = p.font();
    font.setPixelSize(80);
    p.setFont(font);
    p.drawText(QRect(0, 1350, sheet.width(), 200), Qt::AlignCenter, QStringLiteral("Marquelan — In test"));
    p.end();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // open, encode or commit leaves no half-written sheet; the checks short-circuit in that order.
    if (!file.open(QIODevice::WriteOnly) || !sheet.save(&file, "PNG") || !file.commit()) {
        qWarning().noquote() << "[PrinterManager] Test sheet could not be written:" << path;
        return QString();
    }
    return path;
}

bool PrinterManager::printTestSheet(const QString &eventFinalFolder, int copies, const QString &paperSize, int quality)
{
    const int jobId = takeJobId();
    // Checked up front so a missing private folder fails synchronously with a false return; the
    // same failure found later on the job thread can only be reported through the signal.
    if (AppPaths::privateTempDir().isEmpty()) {
        emit printFinished(false, QStringLiteral("Image file not found: test sheet"), jobId);
        return false;
    }
    // The image path is left empty here and filled on the job thread once the sheet exists; cut
    // mode is always off for the test sheet.
    PrintRequest request = makeRequest(QString(), copies, false, quality, paperSize);
    request.blackWhite = isBlackWhiteMode();
    request.jobId = jobId;
    const QString finals = FileUrl::toLocalPath(eventFinalFolder);
    // Records follow the event only when the given folder exists; otherwise recordBase stays empty
    // and the log shows the sheet's own folder instead.
    if (!finals.isEmpty() && QFileInfo(finals).isDir())
        request.recordBase = recordBaseFolder(QDir(finals).filePath(QStringLiteral("test_sheet.png")));
    // Drawn and encoded on the job thread, like every print.
    jobPool.start([this, request, jobId]() mutable {
        // The lambda is mutable because it writes the sheet path into its own copy of the request
        // before handing it to printQueued.
        request.imagePath = testSheetPath();
        if (request.imagePath.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this, jobId] { emit printFinished(false, QStringLiteral("Image file not found: test sheet"), jobId); },
                Qt::QueuedConnection);
            return;
        }
        qInfo().noquote() << "[PrinterManager] Test sheet:" << request.imagePath << "| records in"
                          << (request.recordBase.isEmpty() ? QFileInfo(request.imagePath).absolutePath()
                                                           : request.recordBase);
        printQueued(request);
    });
    // True only means the job was queued; the print's outcome arrives later through printFinished
    // with this jobId.
    return true;
}
