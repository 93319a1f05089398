// Upload, listing, rename, delete and the sidecar queries of the frame library.
#include "frames/framelibrary.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "frames/framefolder.h"
#include "frames/framefolderqueue.h"
#include "frames/framelocks.h"
#include "frames/framerules.h"
#include "frames/framesidecar.h"
#include "frames/frameupload.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QThreadPool>

#include <exception>
#include <memory>

// The queue is parented to the library, so Qt deletes it together with the library.
FrameLibrary::FrameLibrary(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_queue(new FrameFolderQueue(this))
{
}

FrameLibrary::~FrameLibrary()
{
    // Uploads still waiting for their frame folder will never run.
    for (const QString& staged : std::as_const(m_stagedUploads))
        QFile::remove(staged);
}

void FrameLibrary::setPrinterSource(std::function<QString()> printerName, std::function<QString()> resolution)
{
    m_printerName = std::move(printerName);
    m_resolution = std::move(resolution);
}

QString FrameLibrary::printerName() const
{
    // Without a source the printer name is empty.
    return m_printerName ? m_printerName() : QString();
}

QString FrameLibrary::uploadResolution() const
{
    // Without a source, uploads and rebuild starts use "300dpi".
    return m_resolution ? m_resolution() : QStringLiteral("300dpi");
}

QString FrameLibrary::eventFramesFolder(int eventId) const
{
    if (!m_db)
        return QString();
    const EventRecord e = m_db->getEvent(eventId);
    // An id of 0 from getEvent is taken to mean the event does not exist.
    if (e.id == 0)
        return QString();
    // The folder derived from the event's raw path wins; the layouts dir named after the event is
    // used only when that derivation is empty.
    const QString fromRaw = FrameRules::framesFolderForRawPath(e.rawPath);
    return fromRaw.isEmpty() ? AppPaths::instance()->layoutsDir(e.name) : fromRaw;
}

QString FrameLibrary::knownFramesFolder(int eventId)
{
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty())
        emit error(QStringLiteral("Event not found"));
    return folder;
}

bool FrameLibrary::uploadLayout(int eventId, const QString& filePath)
{
    // The folder that listing reads, so that uploads after a rename are still listed.
    const QString folder = knownFramesFolder(eventId);
    if (folder.isEmpty())
        return false;
    QString err;
    if (!AppPaths::ensureDirectory(folder, &err))
        qWarning() << "Failed to ensure Layouts directory:" << err;

    // filePath may be a file URL; all checks and names below use the local path.
    const QString source = FileUrl::toLocalPath(filePath);
    // Taken before the existence check so that the failure signal can still name the file.
    const QString fileName = QFileInfo(source).fileName();
    if (!QFileInfo(source).isFile()) {
        emit error(QStringLiteral("Source file not found: ") + source);
        emit layoutUploadFailed(eventId, fileName, QStringLiteral("Không tìm thấy file (USB đã rút hoặc file đã bị xóa)."));
        return false;
    }
    // dest is only the name the analysed frame will get; the file itself is first copied to a
    // staging path.
    const QString dest = QDir(folder).filePath(fileName);
    const QString staged = FrameUpload::stageCopy(source, folder);
    if (staged.isEmpty()) {
        emit error(QStringLiteral("Failed to copy file to event folder"));
        emit layoutUploadFailed(eventId, fileName,
                                QStringLiteral("Không chép được file vào thư mục sự kiện (ổ đĩa đầy hoặc không có quyền ghi)."));
        return false;
    }

    // Read now, on the GUI thread, and captured by value, so the worker never calls the source
    // functions.
    const QString resolution = uploadResolution();
    const QString printer = printerName();
    const QString jsonPath = LayoutMetadata::sidecarPathFor(dest);
    qInfo() << "[EventManager] uploadLayout: starting async normalisation for event" << eventId
            << "dpi=" << resolution << "printer=" << printer;

    // Recorded so the destructor deletes the staged copy if the library dies before the job's done
    // callback removes it.
    m_stagedUploads.insert(staged);
    // Shared by the worker, which fills it, and the GUI callback, which reads it only after the
    // worker returned.
    auto result = std::make_shared<FrameUpload::Result>();
    // Queued behind any other upload, rebuild or hole-punch commit of the same folder.
    m_queue->run(
        folder,
        [=] { *result = FrameUpload::analyse(staged, dest, jsonPath, resolution, printer); },
        [=, this] {
            m_stagedUploads.remove(staged);
            switch (result->kind) {
            case FrameUpload::Result::ReplaceFailed:
                emit error(QStringLiteral("Failed to copy file to event folder"));
                emit layoutUploadFailed(eventId, fileName,
                                        QStringLiteral("Không chép được file vào thư mục sự kiện (ổ đĩa đầy hoặc không có quyền ghi)."));
                break;
            case FrameUpload::Result::Unreadable:
                emit error(result->message);
                emit layoutUploadFailed(eventId, fileName, result->message);
                break;
            // The frame needs its photo holes punched by the operator; the GUI gets the png path
            // and the sidecar path to write.
            case FrameUpload::Result::NeedsHolePunch:
                emit layoutNeedsHolePunch(eventId, dest, jsonPath);
                break;
            case FrameUpload::Result::Analysed:
                // An analysed frame can still be refused; an empty message falls back to a generic
                // text in English for error and in Vietnamese for the operator.
                if (result->ok) {
                    emit layoutUploaded(eventId);
                    // A success is said by layoutUploaded; the error signal carries failures only.
                    qInfo() << "[EventManager] Layout uploaded and processed successfully!";
                    if (!result->warning.isEmpty())
                        emit layoutLowResolutionWarning(eventId, result->warning);
                } else {
                    emit error(result->message.isEmpty()
                                   ? QStringLiteral("Failed to analyse layout slots. Ensure transparency exists.")
                                   : result->message);
                    emit layoutUploadFailed(eventId, fileName,
                                            result->message.isEmpty()
                                                ? QStringLiteral("Không nhận ra ô ảnh nào trong khung (cần vùng trong suốt).")
                                                : result->message);
                }
                break;
            }
        });
    // True means the job was queued, not that it succeeded; the outcome arrives through the
    // signals above.
    return true;
}

QVariantList FrameLibrary::getLayouts(int eventId) const
{
    return FrameFolder::list(eventFramesFolder(eventId));
}

QVariantList FrameLibrary::getFailedLayouts(int eventId) const
{
    return FrameFolder::failed(eventFramesFolder(eventId));
}

QVariantList FrameLibrary::getLayoutsAwaitingHolePunch(int eventId) const
{
    return FrameFolder::awaitingHolePunch(eventFramesFolder(eventId));
}

void FrameLibrary::requestLayouts(int eventId)
{
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty()) {
        // An unknown event is answered at once with an empty list, so a caller waiting for
        // layoutsReady still gets an answer.
        emit layoutsReady(eventId, {});
        return;
    }
    // Listing goes straight to the pool, not through the folder queue, so it does not wait for
    // jobs of the folder.
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this, [folder] { return FrameFolder::list(folder); },
        [this, eventId](QVariantList list) { emit layoutsReady(eventId, list); });
}

bool FrameLibrary::renameLayout(int eventId, const QString& oldPath, const QString& newName)
{
    const QString folder = knownFramesFolder(eventId);
    if (folder.isEmpty())
        return false;
    QString why;
    // FrameFolder refuses any path outside the folder and any new name containing a separator,
    // with the reason in why.
    if (!FrameFolder::rename(folder, oldPath, newName, &why)) {
        emit error(why);
        return false;
    }
    // layoutUploaded also serves as the "frame list changed" signal after a rename or delete.
    emit layoutUploaded(eventId);
    return true;
}

bool FrameLibrary::deleteLayout(int eventId, const QString& layoutPath)
{
    const QString folder = knownFramesFolder(eventId);
    if (folder.isEmpty())
        return false;
    QString why;
    if (!FrameFolder::remove(folder, layoutPath, &why)) {
        emit error(why);
        return false;
    }
    emit layoutUploaded(eventId);
    return true;
}

double FrameLibrary::getLayoutAspect(const QString& layoutPath)
{
    if (layoutPath.isEmpty())
        return 1.0;
    // Only the image header is read; a missing or unreadable file gives an invalid size, caught
    // below as 1.0.
    const QSize size = QImageReader(FileUrl::toLocalPath(layoutPath)).size();
    if (size.width() < 0 || size.height() <= 0)
        return 1.0;
    // For example 1800x1200 gives 1.5; a zero width passes the check and gives 0.
    return double(size.width()) / double(size.height());
}

int FrameLibrary::getLayoutSlotCount(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qInfo() << "EventManager: No layout selected, using default 3 photos";
        return 3;
    }
    const QString json = FrameSidecar::pathFor(layoutPath);
    bool opened = false;
    const QJsonObject meta = FrameSidecar::read(json, &opened);
    if (!opened) {
        qWarning() << "EventManager: Could not open layout metadata at:" << json << "- Using default 3";
        return 3;
    }
    // A sidecar with no "slots" array, or an empty one, gives 0 and thus the default 3.
    const int n = int(meta.value(QStringLiteral("slots")).toArray().size());
    qInfo() << "EventManager: Layout" << layoutPath << "has" << n << "slots";
    return n < 1 ? 3 : n;
}

int FrameLibrary::getLayoutWidth(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qInfo() << "[EventManager] No layout selected, defaulting width to -1 (auto_cut = false)";
        return -1;
    }
    const QString json = FrameSidecar::pathFor(layoutPath);
    bool opened = false;
    const QJsonObject meta = FrameSidecar::read(json, &opened);
    if (!opened) {
        qWarning() << "[EventManager] Could not open layout metadata at:" << json << "- Defaulting width to -1";
        return -1;
    }
    // Only sidecars that could be opened get here; the width key is read through wholeNumber.
    const int w = FrameSidecar::wholeNumber(meta.value(QStringLiteral("width")));
    qInfo() << "[EventManager] Layout" << layoutPath << "has width:" << w << "px";
    return w;
}

int FrameLibrary::getLayoutHeight(const QString& layoutPath)
{
    if (layoutPath.isEmpty())
        return -1;
    const QString json = FrameSidecar::pathFor(layoutPath);
    bool opened = false;
    const QJsonObject meta = FrameSidecar::read(json, &opened);
    if (!opened) {
        qWarning() << "[EventManager] Could not open layout metadata at:" << json;
        return -1;
    }
    const int h = FrameSidecar::wholeNumber(meta.value(QStringLiteral("height")));
    qInfo() << "[EventManager] Layout" << layoutPath << "has height:" << h << "px";
    return h;
}

bool FrameLibrary::getLayoutIsLandscape(const QString& layoutPath)
{
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // Both sizes must be positive: 1800x1200 is landscape, while a missing sidecar (-1) or a
    // square frame counts as portrait.
    const bool landscape = w > 0 && h > 0 && h < w;
    qInfo() << "[EventManager] Layout" << w << "x" << h << "-> Orientation:" << (landscape ? "LANDSCAPE" : "PORTRAIT");
    return landscape;
}

QString FrameLibrary::getPaperSizeFromLayout(const QString& layoutPath)
{
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // paperSizeFor gets the sizes even when they are -1; the branch below only changes what is
    // logged.
    const QString paper = FrameRules::paperSizeFor(w, h);
    if (w <= 0 || h <= 0)
        qInfo() << "[EventManager] No layout dimensions, defaulting to 6x4";
    else
        qInfo() << "[EventManager] Layout" << w << "x" << h << "aspect" << double(w) / h << "-> paper:" << paper;
    return paper;
}

QVariantMap FrameLibrary::loadLayoutMetadata(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qWarning() << "[EventManager] loadLayoutMetadata: Empty layout path";
        return {};
    }
    const QString json = FrameSidecar::pathFor(layoutPath);
    bool opened = false;
    bool valid = false;
    // opened and valid tell a missing file apart from one whose JSON does not parse; both give an
    // empty map.
    const QJsonObject meta = FrameSidecar::read(json, &opened, &valid);
    if (!opened) {
        qWarning() << "[EventManager] loadLayoutMetadata: Could not open JSON file:" << json;
        return {};
    }
    if (!valid) {
        qWarning() << "[EventManager] loadLayoutMetadata: Invalid JSON in file:" << json;
        return {};
    }
    qInfo() << "[EventManager] loadLayoutMetadata: Loaded metadata with"
            << meta.value(QStringLiteral("slot_count")).toInt() << "slots";
    return meta.toVariantMap();
}

bool FrameLibrary::saveLayoutDefaultPositions(const QString& layoutPath, bool hasQrDefault, double qrX, double qrY,
                                              double qrSize, bool hasDtDefault, double dtX, double dtY,
                                              double dtFontSize, const QString& dtColor)
{
    if (layoutPath.isEmpty()) {
        qWarning() << "[EventManager] saveLayoutDefaultPositions: Empty layout path";
        return false;
    }
    try {
        const QString json = FrameSidecar::pathFor(layoutPath);
        // Held while the sidecar is read and written, so an analysis of this frame cannot rewrite it
        // meanwhile.
        const auto lock = FrameLocks::forFrame(FileUrl::toLocalPath(layoutPath));
        // The lock spans read, edit and write, so the other keys of the sidecar come through
        // unchanged.
        QMutexLocker locker(lock.get());
        QJsonObject meta = FrameSidecar::read(json);
        // Each default is written whole or removed, so clearing the flag erases its stored
        // position.
        if (hasQrDefault)
            meta.insert(QStringLiteral("qrDefault"),
                        QJsonObject{{QStringLiteral("x"), qrX}, {QStringLiteral("y"), qrY}, {QStringLiteral("size"), qrSize}});
        else
            meta.remove(QStringLiteral("qrDefault"));
        if (hasDtDefault) {
            QJsonObject dt{{QStringLiteral("x"), dtX}, {QStringLiteral("y"), dtY}, {QStringLiteral("fontSize"), dtFontSize}};
            // An empty colour leaves the key out rather than storing an empty string.
            if (!dtColor.isEmpty())
                dt.insert(QStringLiteral("color"), dtColor);
            meta.insert(QStringLiteral("dateTimeDefault"), dt);
        } else {
            meta.remove(QStringLiteral("dateTimeDefault"));
        }
        if (!FrameSidecar::write(json, meta)) {
            qWarning() << "[EventManager] saveLayoutDefaultPositions: Could not write JSON file:" << json;
            return false;
        }
        qInfo() << "[EventManager] saveLayoutDefaultPositions: Saved to" << json << "hasQrDefault=" << hasQrDefault
                << "hasDtDefault=" << hasDtDefault;
        return true;
    } catch (const std::exception& ex) {
        // A failed allocation for a huge sidecar: the frame stays as it was.
        qWarning() << "[EventManager] saveLayoutDefaultPositions: Exception:" << ex.what();
        return false;
    }
}

void FrameLibrary::selectLayout(EventRecord& event, const QString& layoutPath) const
{
    event.selectedLayout = layoutPath;
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // The cut rule also depends on whether the current printer is a Qw410, so selecting the same
    // frame under another printer can change autoCut.
    event.autoCut = FrameRules::autoCutFor(w, h, LayoutAnalyzer::isQw410Printer(printerName()));
    // The aspect is logged as 0 when the height is missing, avoiding a division by zero or -1.
    qInfo() << "[EventManager] Layout" << w << "x" << h << "aspect" << (h <= 0 ? 0.0 : double(w) / h)
            << "-> auto_cut:" << (event.autoCut ? "true" : "false");
}
