/*
 * Turns print requests into spooler jobs. Each request is built from the printer selected in
 * PrinterConfig, written to the print journal, and run on a single-thread job pool, so jobs and
 * the resume pass run one at a time. A separate four-thread pool handles status-library calls
 * under libraryMutex. The gamma and margins a job needs are copied from the config into
 * m_jobSettings under settingsMutex for the job thread to read. Journal entries left by an
 * interrupted run are resumed by comparing the sheets recorded with the copies the spooler already
 * holds. Helpers patch DEVMODE buffers and read the driver's paper forms.
 */
#include "printing/printermanager.h"
#include "printing/printjournal.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "imaging/layoutanalyzer.h"
#include "platform/spooler/devicerecord.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {
constexpr quint32 kDnpSignature = 0x4D534654; // "TFSM" as bytes 54 46 53 4D
constexpr double kHorizontalOffsetMm = -0.25;

// The test is case-insensitive and returns true at the first word found anywhere in the text; an
// empty word list gives false.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Same 0..10 mm rule as PrinterConfig, with negatives and NaN mapped to 0. setHiTiMarginsMm
// applies it to each side.
double clampMarginMm(double mm)
{
    if (mm > 10.0)
        return 10.0;
    if (mm > 0.0)
        return mm;
    return 0.0;
}

// What is wrong with a DEVMODE buffer no driver hands out: none, or a negative size.
const char *unusableRecord(const uchar *devmode, int sizeBytes)
{
    if (!devmode)
        return "no DEVMODE buffer";
    if (sizeBytes < 0)
        return "negative DEVMODE size";
    // A null result means the buffer may be scanned.
    return nullptr;
}
}

PrinterManager::PrinterManager(QObject *parent)
    : QObject(parent)
    , statusText(QStringLiteral("Initializing..."))
{
    // With a single thread, queued prints and resumeInterruptedPrints run one after another, never
    // side by side.
    jobPool.setMaxThreadCount(1);
    jobPool.setObjectName(QStringLiteral("PrinterManager.jobPool"));

    // Status work may run four tasks at once; the firmware read below takes libraryMutex around
    // its library calls.
    statusPool.setMaxThreadCount(4);
    statusPool.setObjectName(QStringLiteral("PrinterManager.statusPool"));

    loadStatusLibrary();
    if (libraryLoaded) {
        // When the port opens, firmware and serial number are read 300 ms later on the status pool
        // and stored on the GUI thread; otherwise reconnect() is tried.
        if (initializePort(QStringLiteral("USB002"))) {
            // Firmware and serial number once the printer has settled on its new port.
            const int port = portNumber;
            QTimer::singleShot(300, this, [this, port] {
                ThreadUtils::runThenMain(
                    &statusPool, this,
                    [this, port] {
                        QMutexLocker lock(&libraryMutex);
                        return std::pair(readText(statusFunctions.getFirmwVersion, port),
                                         readText(statusFunctions.getSerialNo, port));
                    },
                    [this](const std::pair<QString, QString> &texts) {
                        firmwareVersionCache = texts.first;
                        serialNumberCache = texts.second;
                    });
            });
        } else {
            reconnect();
        }
    }

    // Status is polled every 3 s for the object's whole life; the timer is a child of this object.
    auto *statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &PrinterManager::checkStatus);
    statusTimer->start(3000);
}

PrinterManager::~PrinterManager()
{
    // Queued and running jobs use this object's members; they finish before any member goes.
    jobPool.waitForDone();
    // Every task that calls into the status library ends before it is unloaded, and the unload
    // itself holds the library's lock.
    statusPool.waitForDone();
    QMutexLocker lock(&libraryMutex);
    // The function pointers are cleared under the lock before the library is unloaded.
    statusFunctions = {};
    libraryLoaded = false;
    if (statusLibrary.isLoaded())
        statusLibrary.unload();
}

QString PrinterManager::status() const
{
    return statusText;
}

bool PrinterManager::isConnected() const
{
    return connected;
}

// Replaces the watched config. It drops every connection from the old one, wires the new one's
// gamma, margin and load signals to takeJobSettings, and copies the values at once. Passing null
// leaves the last copied settings in place.
void PrinterManager::setConfig(PrinterConfig *config)
{
    if (m_config == config)
        return;
    if (m_config)
        disconnect(m_config, nullptr, this, nullptr);
    m_config = config;
    if (!config)
        return;
    // Every change of the gamma or the margins ends in one of these signals; loading ends in
    // settingsLoaded, also when it took the margins quietly.
    connect(config, &PrinterConfig::printGammaChanged, this, &PrinterManager::takeJobSettings);
    connect(config, &PrinterConfig::hitiMarginLChanged, this, &PrinterManager::takeJobSettings);
    connect(config, &PrinterConfig::hitiMarginRChanged, this, &PrinterManager::takeJobSettings);
    connect(config, &PrinterConfig::hitiMarginTChanged, this, &PrinterManager::takeJobSettings);
    connect(config, &PrinterConfig::hitiMarginBChanged, this, &PrinterManager::takeJobSettings);
    connect(config, &PrinterConfig::settingsLoaded, this, &PrinterManager::takeJobSettings);
    // Direct: the settings are going now, on this thread.
    connect(config, &QObject::destroyed, this, &PrinterManager::settingsDestroyed, Qt::DirectConnection);
    takeJobSettings();
}

PrinterConfig *PrinterManager::config() const
{
    return m_config;
}

// Returns a copy taken under the lock; its four margins always come from one setHiTiMarginsMm
// call.
PrinterManager::JobSettings PrinterManager::jobSettings() const
{
    QMutexLocker lock(&settingsMutex);
    return m_jobSettings;
}

// Runs on the GUI thread. Margins go through setHiTiMarginsMm, which clamps and stores them, and
// gamma is stored afterwards under a separate lock.
void PrinterManager::takeJobSettings()
{
    if (!m_config)
        return;
    setHiTiMarginsMm(m_config->hitiMarginL(), m_config->hitiMarginR(), m_config->hitiMarginT(),
                     m_config->hitiMarginB());
    QMutexLocker lock(&settingsMutex);
    m_jobSettings.gamma = m_config->printGamma();
}

// Runs during the config's destruction and blocks the GUI thread until the job pool drains. After
// that, gamma returns to the neutral 1.0 while the margins keep their last values.
void PrinterManager::settingsDestroyed()
{
    // Shutdown order: the settings go first, after the jobs that were asked for under them.
    jobPool.waitForDone();
    QMutexLocker lock(&settingsMutex);
    m_jobSettings.gamma = 1.0;
}

// Falls back to DS-RX1 when there is no config or its printer is empty, the same name
// PrinterConfig starts with.
QString PrinterManager::selectedPrinterOrDefault() const
{
    if (m_config && !m_config->selectedPrinter().isEmpty())
        return m_config->selectedPrinter();
    return QStringLiteral("DS-RX1");
}

// With no config the mode counts as colour.
bool PrinterManager::isBlackWhiteMode() const
{
    return m_config && m_config->printMode() == QLatin1String("BlackWhite");
}

// ---- Request rules --------------------------------------------------------------------------

bool PrinterManager::isQW410Name(const QString &printerName)
{
    // One rule for the whole program: frame analysis and composition ask the same question.
    return LayoutAnalyzer::isQw410Printer(printerName);
}

// Case-insensitive; for example, "X-8050 Photo" matches through "8050".
bool PrinterManager::isL8050Name(const QString &printerName)
{
    return containsAny(printerName, {"L8050", "L-8050", "8050"});
}

// Copies are photos. In cut mode two fit on a sheet, or three on a QW410, rounded up: 5 copies
// give 3 sheets, or (5+2)/3 = 2 on a QW410, and 0 copies give 0 sheets.
int PrinterManager::sheetCount(int copies, bool cutMode, bool qw410)
{
    if (!cutMode)
        return copies;
    return qw410 ? (copies + 2) / 3 : (copies + 1) / 2;
}

// An image in a folder named Final records under its parent: /ev/Final/a.jpg gives /ev, while
// /ev/pics/a.jpg gives /ev/pics. The suffix test ignores case but the cdUp needs exactly "Final",
// so /ev/final/a.jpg yields /ev/final.
QString PrinterManager::recordBaseFolder(const QString &imagePath)
{
    const QFileInfo image(imagePath);
    const QString folder = image.path();
    if (folder.endsWith(QLatin1String("/Final"), Qt::CaseInsensitive)) {
        QDir dir(QFileInfo(folder).absoluteFilePath());
        if (dir.dirName() == QLatin1String("Final"))
            dir.cdUp();
        return dir.absolutePath();
    }
    return image.absolutePath();
}

namespace {
// Copies the printed file into <base>/printout, where base is recordBase or is derived from the
// image path. A failure to create the folder or copy the file is only logged, and only when logIt
// is set. QFile::copy does not overwrite, so the millisecond timestamp in the name keeps records
// apart.
void copyPrintRecord(const QString &localPath, const QString &recordBase, const QString &fileName, bool logIt)
{
    const QString base = recordBase.isEmpty() ? PrinterManager::recordBaseFolder(localPath) : recordBase;
    const QString printout = base + QStringLiteral("/printout");
    if (logIt) {
        qDebug() << "[PrinterManager] Saving image for printing record...";
        qDebug().noquote() << "[PrinterManager] Event path:" << base;
        qDebug().noquote() << "[PrinterManager] Printout directory:" << printout;
    }
    if (!QFileInfo(printout).isDir()) {
        const bool made = QDir().mkpath(printout);
        if (logIt) {
            if (made)
                qDebug().noquote() << "[PrinterManager] Created printout directory:" << printout;
            else
                qWarning().noquote() << "[PrinterManager] Failed to create printout directory:" << printout;
        }
    }
    const QString target = printout + QLatin1Char('/') + fileName;
    const bool copied = QFile::copy(localPath, target);
    if (logIt) {
        if (copied)
            qDebug().noquote() << "[PrinterManager] ✓ Saved print record:" << target;
        else
            qWarning().noquote() << "[PrinterManager] ⚠ Failed to save print record to:" << target;
    }
}

// Local time down to milliseconds, used in printout record names.
QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
}
}

int PrinterManager::printImageWithSettings(const QString &imagePath, int copies, const QString &paperSize,
                                           int quality, bool cutMode, bool matteFinish)
{
    return printImage(imagePath, copies, paperSize, quality, cutMode, matteFinish, QString());
}

// Prints a request recorded earlier by recordPrint; the journal id lets journal() rewrite that
// entry instead of adding another.
int PrinterManager::printRecorded(const QString &journalId, const QString &imagePath, int copies,
                                  const QString &paperSize, int quality, bool cutMode)
{
    return printImage(imagePath, copies, paperSize, quality, cutMode, false, journalId);
}

// Writes a pending entry before the image is finished, so a print cut off before its overlays were
// drawn can still be completed by resumeInterruptedPrints. Sheets are counted from the requested
// copies and the printer selected now. The owner object is held in memory until printImage takes
// it. Returns empty when there is no journal or the add fails.
QString PrinterManager::recordPrint(const QJsonObject &pending)
{
    if (!m_journal)
        return QString();
    QJsonObject record = pending;
    const QString printer = selectedPrinterOrDefault();
    const bool cut = pending.value("cut").toBool();
    record.insert("pending", true);
    record.insert("printer", printer);
    record.insert("sheets", sheetCount(pending.value("copies").toInt(), cut, isQW410Name(printer)));
    record.insert("black_white", isBlackWhiteMode());
    record.insert("rotation", 0);
    record.insert("record_base", QString());
    const QString id = m_journal->add(record);
    if (id.isEmpty())
        return id;
    m_recordedOwners.insert(id, pending.value("owner").toObject());
    // A kill needs only the write; a power cut needs it on the disk, which is not the GUI's to wait for.
    const std::shared_ptr<PrintJournal> journal = m_journal;
    // The shared_ptr copy keeps the journal alive for the background sync even if setPrintJournal
    // replaces it meanwhile.
    QThreadPool::globalInstance()->start([journal, id] { journal->sync(id); });
    return id;
}

// Drops both the in-memory owner and the journal entry, whether called by the owner after its
// completion or by printImage when the image is missing.
void PrinterManager::forgetPrint(const QString &journalId)
{
    m_recordedOwners.remove(journalId);
    if (m_journal)
        m_journal->remove(journalId);
}

// Used by resumeInterruptedPrints to draw the overlays of pending entries; it is copied at the
// start of a resume pass.
void PrinterManager::setOverlayFinisher(std::function<QString(const QJsonObject &)> finisher)
{
    m_overlayFinisher = std::move(finisher);
}

// Shared path of both print entry points. It returns the job id at once, and the outcome arrives
// later through printFinished with that id. The file check happens on the calling thread, and the
// job itself runs on the job pool.
int PrinterManager::printImage(const QString &imagePath, int copies, const QString &paperSize, int quality,
                               bool cutMode, bool matteFinish, const QString &journalId)
{
    // The id is taken first, so even a missing-file failure carries one.
    const int jobId = takeJobId();
    qInfo() << "====== PRINT REQUEST ======";
    qInfo().noquote() << "Image:" << imagePath;
    qInfo() << "User Requested Copies:" << copies;
    qInfo().noquote() << "Paper:" << paperSize;
    qInfo() << "Quality:" << quality << "dpi";
    qInfo() << "Cut Mode:" << (cutMode ? "Yes (Auto-detected)" : "No");
    qInfo() << "Matte:" << (matteFinish ? "Yes" : "No");

    const QString localPath = FileUrl::toLocalPath(imagePath);
    if (!QFileInfo::exists(localPath)) {
        // A recorded print that fails here is answered now; the next start must not print it.
        if (!journalId.isEmpty())
            forgetPrint(journalId);
        emit printFinished(false, QStringLiteral("Image file not found: ") + localPath, jobId);
        return jobId;
    }
    PrintRequest request = makeRequest(localPath, copies, cutMode, quality, paperSize);
    request.blackWhite = isBlackWhiteMode();
    request.jobId = jobId;
    request.journalId = journalId;
    // take removes the owner from the map. recordPrint never stores one under an empty id, so
    // unrecorded prints get none.
    request.owner = m_recordedOwners.take(journalId);
    // Journalled before queueing, so the entry names the finished image before the job thread
    // syncs it.
    journal(request, sheetCount(request.copies, request.cutMode, request.qw410));
    queuePrint(request);
    return jobId;
}

void PrinterManager::setPrintJournal(std::shared_ptr<PrintJournal> journal)
{
    m_journal = std::move(journal);
}

// When the replace succeeds, the request keeps its id. After a failed replace, or when there is no
// id, a fresh entry is added and request.journalId becomes its id, or empty if the add fails;
// runRequest syncs and removes it.
void PrinterManager::journal(PrintRequest &request, int sheets)
{
    if (!m_journal)
        return;
    QJsonObject record{
        {"image", request.imagePath},
        {"printer", request.printerName},
        {"sheets", sheets},
        {"cut", request.cutMode},
        {"quality", request.quality},
        {"paper", request.paperSize},
        {"black_white", request.blackWhite},
        {"rotation", request.rotation},
        {"record_base", request.recordBase},
    };
    if (!request.owner.isEmpty())
        record.insert("owner", request.owner);
    // A recorded print's record now names the finished image; when it cannot be rewritten it
    // goes, so that the next start never prints the unfinished one beside this job.
    if (!request.journalId.isEmpty() && m_journal->replace(request.journalId, record))
        return;
    if (!request.journalId.isEmpty())
        m_journal->remove(request.journalId);
    request.journalId = m_journal->add(record);
}

// Runs as a single task on the one job thread, so prints queued after it wait until every entry
// has been handled. Pending entries are finished first. Then the spooler's received documents
// decide how many copies remain, and entries the spooler cannot answer for are kept for the next
// start.
void PrinterManager::resumeInterruptedPrints()
{
    const std::shared_ptr<PrintJournal> journal = m_journal;
    if (!journal)
        return;
    // Copied so the task uses the finisher set when the resume started.
    const auto finisher = m_overlayFinisher;
    jobPool.start([this, journal, finisher] {
        for (const PrintJournal::Entry &entry : journal->entries()) {
            QJsonObject r = entry.request;
            const bool owned = !r.value("owner").toObject().isEmpty();
            // The owner writes the completion and then drops the record; a failure is not counted.
            const auto settle = [&](bool success) {
                // Owned entries go back to the GUI thread through recordedPrintResumed and stay in
                // the journal; all others are removed here.
                if (owned)
                    QMetaObject::invokeMethod(this, [this, id = entry.id, r, success] {
                        emit recordedPrintResumed(id, r, success);
                    }, Qt::QueuedConnection);
                else
                    journal->remove(entry.id);
            };
            if (r.value("pending").toBool()) {
                // Cut off before its overlays were drawn: drawn now (or printed without them, as
                // the normal path does when an overlay fails), then recorded as a finished print.
                const QString source = r.value("source").toString();
                QString image = finisher ? finisher(r) : QString();
                if (image.isEmpty())
                    image = source;
                qWarning().noquote() << "[PrintJournal] print" << entry.id << "cut off before its overlays were"
                                     << "drawn; finished as" << image;
                r.remove("pending");
                r.insert("image", image);
                // If the rewrite fails, the entry is skipped and stays pending for the next start.
                if (!journal->replace(entry.id, r))
                    continue;
            }
            const QString printer = r.value("printer").toString();
            const QString image = r.value("image").toString();
            const int sheets = r.value("sheets").toInt();
            const std::optional<QStringList> received = PrintSpooler::system()->receivedDocuments(printer);
            if (!received) {
                qWarning().noquote() << "[PrintJournal] print" << entry.id << "cut off by the last run: the spooler"
                                     << "cannot say what it has of it; kept for the next start";
                continue;
            }
            // For example, with 3 sheets and 1 received, copies 2 to 3 are sent below.
            const int done = PrintJournal::copiesReceived(*received, entry.id);
            // Nothing is sent when every sheet arrived, when sheets is below 1, or when the image
            // is gone. The entry is settled as a success only when sheets is at least 1 and all of
            // them arrived.
            if (done >= sheets || sheets < 1 || !QFileInfo::exists(image)) {
                qInfo().noquote() << "[PrintJournal] print" << entry.id << "cut off by the last run: the spooler has"
                                  << done << "of" << sheets << "copies" << (QFileInfo::exists(image) ? "" : "(image gone)")
                                  << "- nothing more to send";
                settle(sheets >= 1 && done >= sheets);
                continue;
            }
            qWarning().noquote() << "[PrintJournal] print" << entry.id << "cut off by the last run: the spooler has"
                                 << done << "of" << sheets << "copies; sending copies" << done + 1 << "to" << sheets
                                 << "of" << image;
            // Synced before sending, so the record is on disk while the spooler receives copies.
            journal->sync(entry.id);
            // Job id 0 because no caller waits for this job; done + 1 is the first copy still to
            // send.
            const bool sent = printJobWithDevmode(image, sheets, r.value("cut").toBool(), false,
                                                  r.value("rotation").toInt(), r.value("quality").toInt(), printer,
                                                  r.value("paper").toString(), r.value("black_white").toBool(), 0,
                                                  r.value("record_base").toString(), entry.id, done + 1);
            settle(sent);
        }
    });
}

void PrinterManager::queuePrint(const PrintRequest &request)
{
    jobPool.start([this, request] { printQueued(request); });
}

// Job-thread half of printImage: it counts sheets, stores the printout record copy and runs the
// request.
void PrinterManager::printQueued(const PrintRequest &request)
{
    const int sheets = sheetCount(request.copies, request.cutMode, request.qw410);
    if (request.cutMode && request.qw410)
        qInfo() << "[PrinterManager] QW410 cut mode - User wants" << request.copies << "photos ->" << sheets
                << "sheets (3/sheet)";
    else if (request.cutMode)
        qInfo() << "[PrinterManager] Cut mode ON - User wants" << request.copies << "photos ->" << sheets
                << "sheets";
    else
        qInfo() << "[PrinterManager] Cut mode OFF - Will print" << request.copies << "copies";
    // For example, cut mode with 3 sheets gives print_CUT_<time>_3sheets.jpg, and uncut names
    // count copies instead.
    const QString name = request.cutMode
                             ? QStringLiteral("print_CUT_%1_%2sheets.jpg").arg(timeStamp()).arg(sheets)
                             : QStringLiteral("print_NOCUT_%1_%2copies.jpg").arg(timeStamp()).arg(request.copies);
    // The record copy is silent here, unlike in printImageWithSettingsAndRotation.
    copyPrintRecord(request.imagePath, request.recordBase, name, false);
    runRequest(request, sheets);
}

// Like printImage, but it carries a rotation, makes the printout copy on the calling thread, and
// never has a recorded journal id or owner; a missing file therefore has no journal entry to drop.
int PrinterManager::printImageWithSettingsAndRotation(const QString &imagePath, int copies,
                                                      const QString &paperSize, int quality, bool cutMode,
                                                      bool matteFinish, int imageRotation)
{
    const int jobId = takeJobId();
    const QString border(62, QChar(0x2550));
    qInfo().noquote() << QStringLiteral("╔") + border + QStringLiteral("╗");
    qInfo().noquote() << "║              PRINT REQUEST RECEIVED                         ║";
    qInfo().noquote() << QStringLiteral("╠") + border + QStringLiteral("╣");
    qInfo().noquote() << "║ Timestamp:"
                      << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    qInfo().noquote() << "║ Image:" << imagePath;
    qInfo().noquote() << "║ Copies:" << copies;
    qInfo().noquote() << "║ Paper:" << paperSize;
    qInfo().noquote() << "║ Quality:" << quality << "DPI";
    qInfo().noquote() << "║ Cut Mode:" << (cutMode ? "ON" : "OFF");
    qInfo().noquote() << "║ Matte Finish:" << (matteFinish ? "ON" : "OFF");
    qInfo().noquote() << "║ Image Rotation:" << imageRotation << "degrees";
    qInfo().noquote() << QStringLiteral("╚") + border + QStringLiteral("╝");

    const QString localPath = FileUrl::toLocalPath(imagePath);
    if (!QFileInfo::exists(localPath)) {
        emit printFinished(false, QStringLiteral("Image file not found: ") + localPath, jobId);
        return jobId;
    }
    // Only the image header is read for the size; an unreadable file just skips this log.
    const QSize size = QImageReader(localPath).size();
    if (size.isValid()) {
        // A zero height gives aspect 0 instead of dividing by zero.
        const double aspect = size.height() < 1 ? 0.0 : double(size.width()) / size.height();
        qInfo().noquote() << "[PrinterManager] Source image:" << size.width() << "x" << size.height()
                          << "pixels | Aspect:" << QString::number(aspect, 'f', 4) << "| Orientation:"
                          << (size.width() > size.height() ? "Landscape" : "Portrait");
    }

    PrintRequest request = makeRequest(localPath, copies, cutMode, quality, paperSize);
    request.rotation = imageRotation;

    const int sheets = sheetCount(copies, cutMode, request.qw410);
    if (cutMode) {
        qInfo() << (request.qw410 ? "[PrinterManager] QW410 cut mode - 15x10 composite pre-built"
                                  : "[PrinterManager] Cut mode ON - 4x6 composite pre-built");
        qInfo() << "[PrinterManager] User wants" << copies << "photos";
        qInfo() << "[PrinterManager] Will print" << sheets
                << (request.qw410 ? "sheets (each 15x10, cut to 3x 5x10)" : "sheets (each 4x6, cut to 2x 2x6)");
    } else {
        qInfo() << "[PrinterManager] Cut mode OFF - Printing original image as-is";
        qInfo() << "[PrinterManager] Will print" << copies << "copies";
    }
    const QString name =
        cutMode ? QStringLiteral("print_CUT_%1_duplicated_%2x%3.jpg").arg(timeStamp()).arg(sheets).arg(QStringLiteral("2photos_per_sheet"))
                : QStringLiteral("print_NOCUT_%1_%2x%3.jpg").arg(timeStamp()).arg(copies).arg(QStringLiteral("copies"));
    copyPrintRecord(localPath, QString(), name, true);

    qInfo() << "[PrinterManager] Orientation auto-handled (Defaults to PORTRAIT, auto-rotates landscape images)";
    qInfo().noquote() << "[PrinterManager] Using Windows API DEVMODE approach with rotation. Printer:"
                      << request.printerName;
    request.blackWhite = isBlackWhiteMode();
    request.jobId = jobId;
    journal(request, sheets);

    // Calls runRequest directly, since the printout copy was already made above.
    jobPool.start([this, request, sheets] { runRequest(request, sheets); });
    return jobId;
}

// Fills the fields shared by both entry points; rotation, black-and-white, job and journal ids are
// set by the caller. The QW410 flag follows the printer actually used, including the DS-RX1
// fallback.
PrinterManager::PrintRequest PrinterManager::makeRequest(const QString &localPath, int copies, bool cutMode,
                                                      int quality, const QString &paperSize) const
{
    PrintRequest request;
    request.imagePath = localPath;
    request.printerName = selectedPrinterOrDefault();
    request.copies = copies;
    request.cutMode = cutMode;
    request.quality = quality;
    request.qw410 = isQW410Name(request.printerName);
    request.paperSize = paperSize;
    return request;
}

void PrinterManager::runRequest(const PrintRequest &request, int sheets)
{
    // Its record reaches the disk before the spooler gets anything; it goes once the job has
    // ended either way (a failure is the caller's to answer, not the next start's).
    const std::shared_ptr<PrintJournal> journal = request.journalId.isEmpty() ? nullptr : m_journal;
    if (journal)
        journal->sync(request.journalId);
    // Only NotFound, Unreadable and Offline stop the job; NoDetails and Online go ahead.
    const SpoolerState state = spoolerOnlineCheck(request.printerName);
    if (state == SpoolerState::NotFound || state == SpoolerState::Unreadable || state == SpoolerState::Offline) {
        if (journal)
            journal->remove(request.journalId);
        const QString message = QStringLiteral("Máy in '%1' không sẵn sàng (offline)").arg(request.printerName);
        const int jobId = request.jobId;
        // This runs on the job thread, so printFinished is queued to the object's own thread.
        QMetaObject::invokeMethod(this, [this, message, jobId] { emit printFinished(false, message, jobId); },
                                  Qt::QueuedConnection);
        return;
    }
    const bool sent = printJobWithDevmode(request.imagePath, sheets, request.cutMode, false, request.rotation,
                                          request.quality, request.printerName, request.paperSize,
                                          request.blackWhite, request.jobId, request.recordBase, request.journalId);
    // An owner's print stays recorded until the owner has written its completion (forgetPrint).
    if (journal && !(sent && !request.owner.isEmpty()))
        journal->remove(request.journalId);
}

// Maps the spooler lookup: NoDetails counts as usable, and Ok becomes Online or Offline according
// to info.offline().
PrinterManager::SpoolerState PrinterManager::spoolerOnlineCheck(const QString &printerName)
{
    const SpoolerPrinterInfo info = PrintSpooler::system()->printerInfo(printerName);
    switch (info.result) {
    case SpoolerPrinterInfo::NotFound:
        qWarning().noquote() << "[PrinterManager] OpenPrinterW FAILED for:" << printerName
                             << "→ printer not found in spooler";
        return SpoolerState::NotFound;
    case SpoolerPrinterInfo::NoDetails:
        qInfo() << "[PrinterManager] Spooler check: GetPrinterW returned needed=0, assuming ONLINE";
        return SpoolerState::NoDetails;
    case SpoolerPrinterInfo::Unreadable:
        return SpoolerState::Unreadable;
    case SpoolerPrinterInfo::Ok:
        break;
    }
    const bool offline = info.offline();
    qInfo().noquote() << "[PrinterManager] Spooler check:" << printerName
                      << QStringLiteral("Status=0x%1").arg(info.status, 0, 16)
                      << QStringLiteral("Attrs=0x%1").arg(info.attributes, 0, 16)
                      << (offline ? "→ OFFLINE/ERROR" : "→ ONLINE");
    return offline ? SpoolerState::Offline : SpoolerState::Online;
}

// ---- Driver settings ------------------------------------------------------------------------

bool PrinterManager::findExDevTop(const uchar *devmode, int sizeBytes, int *exDevTop)
{
    // Scans whole 32-bit little-endian words from the start. The word before the first match is
    // returned, so a match at word 0 gives -1.
    if (const char *why = unusableRecord(devmode, sizeBytes)) {
        qWarning() << "[PrinterManager] Exception in findExDevTop:" << why << sizeBytes;
        return false;
    }
    // Trailing bytes beyond a whole word are not scanned; for example, 10 bytes give 2 words.
    const int words = sizeBytes / 4;
    for (int i = 0; i < words; ++i) {
        if (qFromLittleEndian<quint32>(devmode + 4 * i) == kDnpSignature) {
            if (exDevTop)
                *exDevTop = i - 1;
            qDebug() << "[PrinterManager] Found ExDevTop at index:" << i - 1;
            return true;
        }
    }
    qWarning() << "[PrinterManager] Could not find ExDevTop (MSFT signature)";
    return false;
}

bool PrinterManager::modifyDevmodeCut(uchar *devmode, int sizeBytes, bool cut)
{
    if (const char *why = unusableRecord(devmode, sizeBytes)) {
        qWarning() << "[PrinterManager] Exception in modifyDevmodeCut:" << why << sizeBytes;
        return false;
    }
    int exDevTop = -1;
    if (!findExDevTop(devmode, sizeBytes, &exDevTop)) {
        qWarning() << "[PrinterManager] Failed to find ExDevTop";
        return false;
    }
    // The target word is checked to lie inside the buffer: exDevTop 5 writes word 35, which needs
    // at least 144 bytes.
    const int index = exDevTop + 30;
    if (index < 0 || index >= sizeBytes / 4) {
        qWarning() << "[PrinterManager] ExCut2inch position ngoai vung DEVMODE:" << index << "/" << sizeBytes / 4;
        return false;
    }
    qToLittleEndian<quint32>(cut ? 1u : 0u, devmode + 4 * index);
    qDebug() << "[PrinterManager] Set cut mode:" << (cut ? "ON (2 images/sheet)" : "OFF (full sheet)")
             << "at position" << index;
    return true;
}

bool PrinterManager::modifyDevmodeOrientation(uchar *devmode, int sizeBytes, bool landscape)
{
    // The public part must be there to be written.
    if (!devmode || sizeBytes < DeviceRecord::PublicSize) {
        qWarning() << "[PrinterManager] Exception in modifyDevmodeOrientation:" << "record too small";
        return false;
    }
    // The orientation bit is added to the existing fields mask before the value is written,
    // keeping the other bits.
    const quint32 fields = DeviceRecord::fields(devmode) | DeviceRecord::OrientationField;
    DeviceRecord::setFields(devmode, fields);
    DeviceRecord::setOrientation(devmode, landscape ? DeviceRecord::Landscape : DeviceRecord::Portrait);
    qDebug().nospace() << "[PrinterManager] Set orientation: "
                       << (landscape ? "LANDSCAPE (ngang/no-cut)" : "PORTRAIT (dọc/cut)")
                       << " at dmOrientation offset (Fields: " << fields << ")";
    return true;
}

// Forms are returned only when names and ids line up one to one. Sizes that do not line up are
// replaced with 0x0 rather than failing, and names are cut at 64 characters and at the first NUL.
QList<DriverPaperForm> PrinterManager::driverPaperForms(const QString &printerName)
{
    const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
    const QStringList names = spooler->paperNames(printerName);
    const qsizetype n = names.size();
    if (n < 1)
        return {};
    const QList<quint16> ids = spooler->paperIds(printerName);
    if (ids.size() != n)
        return {};
    QList<QSize> sizes = spooler->paperSizesTenthMm(printerName);
    if (sizes.size() != n)
        sizes = QList<QSize>(n, QSize(0, 0));
    QList<DriverPaperForm> forms;
    forms.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        QString name = names.at(i).left(64);
        const qsizetype nul = name.indexOf(QChar(0));
        if (nul >= 0)
            name.truncate(nul);
        forms.append({name, ids.at(i), sizes.at(i)});
    }
    return forms;
}

// Long side in mm from tenths, so 1524 x 1016 gives 152.4; 0 when the id is not listed or no forms
// can be read.
double PrinterManager::paperLongSideMm(const QString &printerName, quint16 paperId)
{
    const auto forms = driverPaperForms(printerName);
    for (const DriverPaperForm &form : forms) {
        if (form.paperId == paperId)
            return qMax(form.sizeTenthMm.width(), form.sizeTenthMm.height()) / 10.0;
    }
    return 0.0;
}

// Prefers the first form whose name has both "split" and "6x2", then the first with "6x4" and "2
// split", else 0, ignoring case. For forms "6x4 2 split" and "6x2 split", the second is chosen,
// because the first rule wins regardless of list order.
quint16 PrinterManager::chooseHiTiCutForm(const QString &printerName)
{
    const auto forms = driverPaperForms(printerName);
    if (forms.isEmpty()) {
        qWarning() << "[PrinterManager] HiTi: không hỏi được danh sách khổ giấy của driver";
        return 0;
    }
    quint16 first = 0;
    quint16 second = 0;
    bool haveFirst = false;
    bool haveSecond = false;
    QStringList listed;
    for (const DriverPaperForm &form : forms) {
        const QString lower = form.name.toLower();
        if (!haveFirst && lower.contains(QLatin1String("split")) && lower.contains(QLatin1String("6x2"))) {
            first = form.paperId;
            haveFirst = true;
        }
        if (!haveSecond && lower.contains(QLatin1String("6x4")) && lower.contains(QLatin1String("2 split"))) {
            second = form.paperId;
            haveSecond = true;
        }
        listed << QStringLiteral("%1[%2]").arg(form.name).arg(form.paperId);
    }
    qDebug().noquote() << "[PrinterManager] HiTi khổ giấy driver có:" << listed.join(QStringLiteral(", "));
    const quint16 result = haveFirst ? first : (haveSecond ? second : 0);
    const char *label = haveFirst ? "(ribbon 6x4)" : (haveSecond ? "(ribbon 6x8)" : "(KHÔNG CÓ)");
    qDebug().noquote() << "[PrinterManager] HiTi khổ cắt chọn:" << result << label;
    return result;
}

// Each side is clamped, then all four are stored under one lock, so jobSettings never returns a
// half-updated set of margins.
void PrinterManager::setHiTiMarginsMm(double left, double right, double top, double bottom)
{
    left = clampMarginMm(left);
    right = clampMarginMm(right);
    top = clampMarginMm(top);
    bottom = clampMarginMm(bottom);
    {
        QMutexLocker lock(&settingsMutex);
        m_jobSettings.marginLeftMm = left;
        m_jobSettings.marginRightMm = right;
        m_jobSettings.marginTopMm = top;
        m_jobSettings.marginBottomMm = bottom;
    }
    qDebug() << "[PrinterManager] Lề HiTi → trái" << left << "phải" << right << "trên" << top << "dưới" << bottom
             << "mm";
}

// Null pointers are skipped; the values come from one locked copy.
void PrinterManager::hiTiMarginsMm(double *left, double *right, double *top, double *bottom) const
{
    const JobSettings settings = jobSettings();
    if (left)
        *left = settings.marginLeftMm;
    if (right)
        *right = settings.marginRightMm;
    if (top)
        *top = settings.marginTopMm;
    if (bottom)
        *bottom = settings.marginBottomMm;
}

double PrinterManager::horizontalPrintOffsetMm()
{
    return kHorizontalOffsetMm;
}

int PrinterManager::cutKerfForPrinter(const QString &)
{
    return 0;
}

// Rounds half away from zero: 1.7 mm at 300 dpi is 20.08, giving 20 px, and 2 mm at 600 dpi is
// 47.24, giving 47 px.
int PrinterManager::mmToPx(double mm, double dpi)
{
    return int(std::lround(mm / 25.4 * dpi));
}
