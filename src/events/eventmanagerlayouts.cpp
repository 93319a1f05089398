// Frame library of EventManager: upload with background analysis, listing, rename, delete and the
// small metadata queries.

#include "events/eventmanager.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "base/threadutils.h"
#include "cloud/cmsclient.h"
#include "db/databasemanager.h"
#include "events/framelocks.h"
#include "events/framerules.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>


namespace {

// Carries the outcome of the pool-thread analysis to the completion callback in uploadLayout,
// which reads it through a shared pointer.
struct UploadResult
{
    // Each kind maps to one branch of the switch in uploadLayout. The default Unreadable applies
    // until analyseUpload sets another.
    enum Kind { ReplaceFailed, Unreadable, NeedsHolePunch, Analysed } kind = Unreadable;
    // Only meaningful for Analysed: whether processLayout succeeded.
    bool ok = false;
    QString message; // error text of the analysis or the decode failure
    // Non-empty only when processLayout reported one. It is emitted as layoutLowResolutionWarning
    // only after a successful analysis.
    QString warning;
};

// Reads the sidecar's top-level object; `opened` tells a missing file from a bad one.
QJsonObject readSidecar(const QString& jsonPath, bool* opened = nullptr, bool* valid = nullptr)
{
    QFile f(jsonPath);
    // A missing file sets opened false and valid false and returns an empty object.
    const bool isOpen = f.open(QIODevice::ReadOnly);
    if (opened)
        *opened = isOpen;
    if (!isOpen) {
        if (valid)
            *valid = false;
        return {};
    }
    // A file that opens but holds bad JSON or a top-level array gives valid false and an empty
    // object, because object() on such a document is empty.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (valid)
        *valid = doc.isObject();
    return doc.object();
}

QString localFramePath(const QString& layoutPath)
{
    return EventManager::toLocalPath(layoutPath);
}

QString sidecarOf(const QString& layoutPath)
{
    // The sidecar path is converted to the platform's native separators.
    return QDir::toNativeSeparators(LayoutMetadata::sidecarPathFor(localFramePath(layoutPath)));
}

QStringList frameFiles(const QString& folder)
{
    // Lists only "*.png" files, sorted by name ignoring case. That keeps ".upload-XXXXXX.part"
    // staging files and sidecars out of the frame list.
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// Moves `source` over `target` in one step (the older file stays whole until then).
bool replaceFile(const QString& source, const QString& target)
{
    // The error_code overload reports failure as a false return instead of throwing. UTF-16 paths
    // keep non-ASCII file names intact.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    return !ec;
}

// Copies into a hidden temporary file in `folder`; its name is not "*.png", so it is never listed.
QString stageCopy(const QString& source, const QString& folder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // The XXXXXX part is replaced with a unique tag. The file sits in the target folder itself, so
    // the later rename stays within one folder.
    QTemporaryFile out(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX.part")));
    // The staged file must outlive this object, so its removal is left to the caller or to
    // analyseUpload.
    out.setAutoRemove(false);
    if (!out.open())
        return QString();
    const QString staged = out.fileName();
    bool ok = true;
    while (!in.atEnd()) {
        // Copies in 1 MiB chunks. An empty chunk together with a device error ends the copy as a
        // failure.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            ok = false;
            break;
        }
        // A short write, such as from a full disk, fails the copy too.
        if (out.write(chunk) != chunk.size()) {
            ok = false;
            break;
        }
    }
    out.close();
    // On any failure the partial file is deleted and an empty string is returned, which
    // uploadLayout reports as a copy error.
    if (!ok || out.error() != QFileDevice::NoError) {
        QFile::remove(staged);
        return QString();
    }
    return staged;
}

UploadResult analyseUpload(const QString& staged, const QString& dest, const QString& jsonPath,
                           const QString& resolution, const QString& printer)
{
    UploadResult r;
    // The same per-frame lock guards renaming, deleting and saving sidecar defaults, so none of
    // them interleave with this replacement.
    const auto lock = FrameLocks::forFrame(dest);
    {
        QMutexLocker locker(lock.get());
        // If the replacement fails, the staged copy is deleted and the existing frame, if any, is
        // left untouched.
        if (!replaceFile(staged, dest)) {
            QFile::remove(staged);
            r.kind = UploadResult::ReplaceFailed;
            return r;
        }
        // A kept original of an older frame of this name would otherwise be rebuilt in place of
        // the new image.
        QFile::remove(LayoutMetadata::originalPathFor(dest));
    }

    QImageReader reader(dest);
    const QSize header = reader.size();
    const int w = header.width();
    const int h = header.height();
    // An estimate of the decode size: 4 bytes per pixel, in MiB. For example 10000×10000 needs
    // about 381 MB and 2362×3543 about 32 MB. An unknown size counts as 0.
    const double neededMb = (w < 0 || h < 0) ? 0.0 : double(w) * double(h) * 4.0 / 1048576.0;
    const int limitMb = QImageReader::allocationLimit();
    QImage image = reader.read();
    if (image.isNull()) {
        // The oversized message is chosen only when the header size is known, a limit is set (0
        // disables it) and the estimate exceeds it. Every other decode failure gets the generic
        // message.
        if (w >= 0 && h >= 0 && limitMb > 0 && neededMb > limitMb) {
            r.message = QStringLiteral("Frame quá lớn: %1×%2 pixel (cần %3 MB bộ nhớ, máy chỉ cho phép %4 MB). "
                                       "Vui lòng xuất lại frame ở kích thước nhỏ hơn — khổ in tối đa cần là "
                                       "2362×3543 pixel.")
                            .arg(w)
                            .arg(h)
                            .arg(qint64(std::round(neededMb)))
                            .arg(limitMb);
            qWarning() << "[EventManager] uploadLayout: frame vuot tran giai ma —" << header << "can" << neededMb
                       << "MB > tran" << limitMb << "MB";
        } else {
            r.message = QStringLiteral("Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            qWarning() << "[EventManager] uploadLayout: khong doc duoc anh" << dest << "| header =" << header
                       << "| loi:" << reader.errorString();
        }
        // In both cases the new image stays at dest with no sidecar, so frame listing skips it.
        r.kind = UploadResult::Unreadable;
        return r;
    }
    // Converted to ARGB32 so that the transparency test sees an alpha channel.
    image = image.convertToFormat(QImage::Format_ARGB32);
    LayoutAnalyzer analyzer;
    // A frame with no transparent area is reported for hole punching. It also stays at dest
    // without a sidecar, so listing skips it.
    if (!analyzer.hasTransparency(image)) {
        r.kind = UploadResult::NeedsHolePunch;
        return r;
    }
    // The decode happens outside the lock; the lock is taken again only for the analysis, which
    // writes the sidecar.
    image = QImage(); // free the decoded frame before the analysis decodes it again

    QMutexLocker locker(lock.get());
    r.kind = UploadResult::Analysed;
    // processLayout fills r.message and r.warning itself; ok records its boolean result.
    r.ok = analyzer.processLayout(dest, jsonPath, resolution, printer, &r.message, &r.warning, {}, false);
    return r;
}

} // namespace

QString EventManager::eventFramesFolder(int eventId) const
{
    // Gives an empty path when there is no database or the event is unknown (id 0). Callers treat
    // empty as "Event not found".
    if (!m_db)
        return QString();
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return QString();
    // A folder derived from the event's raw path wins. Otherwise the folder named after the event
    // under the layouts directory is used.
    const QString fromRaw = FrameRules::framesFolderForRawPath(e.rawPath);
    return fromRaw.isEmpty() ? AppPaths::instance()->layoutsDir(e.name) : fromRaw;
}

QString EventManager::uploadResolution() const
{
    // Without a printer config, uploads are analysed at "300dpi".
    return m_printerConfig ? m_printerConfig->resolution() : QStringLiteral("300dpi");
}

QString EventManager::printerName() const
{
    // Without a printer config, the printer name is empty.
    return m_printerConfig ? m_printerConfig->selectedPrinter() : QString();
}

bool EventManager::uploadLayout(int eventId, const QString& filePath)
{
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    // The folder that listing reads, so that uploads after a rename are still listed.
    const QString folder = eventFramesFolder(eventId);
    QString err;
    // A failure to create the folder is only logged. The staging copy below then fails and reports
    // the error.
    if (!AppPaths::ensureDirectory(folder, &err))
        qWarning() << "Failed to ensure Layouts directory:" << err;

    const QString source = toLocalPath(filePath);
    if (!QFileInfo(source).isFile()) {
        emit error(QStringLiteral("Source file not found: ") + source);
        return false;
    }
    // The frame keeps the source's file name, so uploading a file with an existing frame's name
    // replaces that frame.
    const QString dest = QDir(folder).filePath(QFileInfo(source).fileName());
    const QString staged = stageCopy(source, folder);
    if (staged.isEmpty()) {
        emit error(QStringLiteral("Failed to copy file to event folder"));
        return false;
    }

    const QString resolution = uploadResolution();
    const QString printer = printerName();
    const QString jsonPath = LayoutMetadata::sidecarPathFor(dest);
    qInfo() << "[EventManager] uploadLayout: starting async normalisation for event" << eventId
            << "dpi=" << resolution << "printer=" << printer;

    // The staging file name is recorded while its job runs and removed in the completion callback.
    m_stagedUploads.insert(staged);
    // Shared so that the pool-side work and the main-side completion, both capturing by value, see
    // one result.
    auto result = std::make_shared<UploadResult>();
    runInFrameFolder(
        folder,
        [=] { *result = analyseUpload(staged, dest, jsonPath, resolution, printer); },
        [=, this] {
            m_stagedUploads.remove(staged);
            switch (result->kind) {
            case UploadResult::ReplaceFailed:
                emit error(QStringLiteral("Failed to copy file to event folder"));
                break;
            case UploadResult::Unreadable:
                emit error(result->message);
                break;
            case UploadResult::NeedsHolePunch:
                emit layoutNeedsHolePunch(eventId, dest, jsonPath);
                break;
            case UploadResult::Analysed:
                if (result->ok) {
                    emit layoutUploaded(eventId);
                    // Success is also reported through the error signal, carrying a success text.
                    emit error(QStringLiteral("Layout uploaded and processed successfully!"));
                    if (!result->warning.isEmpty())
                        emit layoutLowResolutionWarning(eventId, result->warning);
                } else {
                    // A fallback text is used when the analyser gave no message.
                    emit error(result->message.isEmpty()
                                   ? QStringLiteral("Failed to analyse layout slots. Ensure transparency exists.")
                                   : result->message);
                }
                break;
            }
        });
    // true only means the job was queued. The real outcome arrives later through the signals
    // above.
    return true;
}

QVariantList EventManager::buildLayoutList(const QString& folder)
{
    QVariantList list;
    // A missing or empty folder gives an empty list.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return list;
    const QDir dir(folder);
    // Uses no member state, which lets requestLayouts run it on a pool thread with only the folder
    // captured.
    for (const QString& name : frameFiles(folder)) {
        const QString png = dir.absoluteFilePath(name);
        bool opened = false;
        const QJsonObject meta = readSidecar(LayoutMetadata::sidecarPathFor(png), &opened);
        // Frames with no sidecar are skipped. A sidecar that opens but holds bad JSON is still
        // listed, with empty metadata.
        if (!opened)
            continue; // not analysed (yet): nothing to compose with
        list.append(QVariantMap{{QStringLiteral("fileName"), name},
                                {QStringLiteral("path"), FileUrl::fromLocalPath(png)},
                                {QStringLiteral("metadata"), meta.toVariantMap()}});
    }
    return list;
}

QVariantList EventManager::getLayouts(int eventId)
{
    return buildLayoutList(eventFramesFolder(eventId));
}

void EventManager::requestLayouts(int eventId)
{
    // The CMS fetch is only started here; its result is not part of the layoutsReady emitted
    // below.
    if (m_cmsClient)
        m_cmsClient->fetchEventLayouts(eventId);
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty()) {
        // With no folder, the empty list is emitted right away, on the caller's thread.
        emit layoutsReady(eventId, {});
        return;
    }
    // The list is built on the global pool and layoutsReady is emitted back on this object's
    // thread.
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this, [folder] { return buildLayoutList(folder); },
        [this, eventId](QVariantList list) { emit layoutsReady(eventId, list); });
}

namespace {

// A frame path of the event's frame folder, or an empty text (with the reason) when the path
// names anything else.
QString frameInFolder(const QString& path, const QString& folder, QString* why)
{
    const QFileInfo fi(path);
    // Rejects an empty folder, a name FrameRules::isPlainFileName refuses, or a file whose
    // directory's lock key differs from the folder's. Matching keys is what proves the file
    // belongs to this event.
    if (folder.isEmpty() || !FrameRules::isPlainFileName(fi.fileName())
        || FrameLocks::key(fi.absolutePath()) != FrameLocks::key(folder)) {
        *why = QStringLiteral("Layout is not in this event's frame folder: ") + path;
        return QString();
    }
    return fi.absoluteFilePath();
}

} // namespace

bool EventManager::renameLayout(int eventId, const QString& oldPath, const QString& newName)
{
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty()) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    QString why;
    const QString old = frameInFolder(toLocalPath(oldPath), folder, &why);
    if (old.isEmpty()) {
        emit error(why);
        return false;
    }
    if (!FrameRules::isPlainFileName(newName)) {
        emit error(QStringLiteral("Invalid layout name: ") + newName);
        return false;
    }
    if (!QFileInfo(old).isFile()) {
        emit error(QStringLiteral("Layout file not found: ") + old);
        return false;
    }
    QString fileName = newName;
    // ".png" is added unless the name already ends with it in any case. For example "Wedding"
    // becomes "Wedding.png" and "a.PNG" stays as it is.
    if (!fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".png");
    const QString target = QFileInfo(old).dir().filePath(fileName);
    // An existing target is never overwritten; the rename is refused instead.
    if (QFileInfo::exists(target)) {
        emit error(QStringLiteral("A layout with that name already exists"));
        return false;
    }

    // Both names are locked, always in the same order.
    const auto first = FrameLocks::forFrame(std::min(FrameLocks::key(old), FrameLocks::key(target)));
    const auto second = FrameLocks::forFrame(std::max(FrameLocks::key(old), FrameLocks::key(target)));
    QMutexLocker locker(first.get());
    QMutexLocker locker2(second.get());
    if (!QFile::rename(old, target)) {
        emit error(QStringLiteral("Failed to rename layout file"));
        return false;
    }
    const QString oldJson = LayoutMetadata::sidecarPathFor(old);
    // The sidecar follows the frame. Its rename result is not checked, since the frame has already
    // moved.
    if (QFile::exists(oldJson))
        QFile::rename(oldJson, LayoutMetadata::sidecarPathFor(target));
    // The kept original travels with its frame; a stale one under the new name must not replace it.
    const QString oldOriginal = LayoutMetadata::originalPathFor(old);
    const QString newOriginal = LayoutMetadata::originalPathFor(target);
    // A stale original under the new name is removed before the old frame's original moves over.
    QFile::remove(newOriginal);
    if (QFile::exists(oldOriginal))
        QFile::rename(oldOriginal, newOriginal);
    locker2.unlock();
    locker.unlock();

    // layoutUploaded serves as the "frame list changed" signal for renames and deletes as well.
    emit layoutUploaded(eventId);
    return true;
}

bool EventManager::deleteLayout(int eventId, const QString& layoutPath)
{
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty()) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    QString why;
    const QString png = frameInFolder(toLocalPath(layoutPath), folder, &why);
    if (png.isEmpty()) {
        emit error(why);
        return false;
    }
    if (!QFileInfo(png).isFile()) {
        emit error(QStringLiteral("Layout file not found: ") + png);
        return false;
    }
    const auto lock = FrameLocks::forFrame(png);
    QMutexLocker locker(lock.get());
    // The sidecar is removed first. If the image then can't be deleted, it stays on disk but is no
    // longer listed, since listing needs the sidecar.
    QFile::remove(LayoutMetadata::sidecarPathFor(png));
    if (!QFile::remove(png)) {
        emit error(QStringLiteral("Failed to delete layout file"));
        return false;
    }
    // Without this the next upload under the same name would be rebuilt from the deleted image.
    QFile::remove(LayoutMetadata::originalPathFor(png));
    locker.unlock();
    emit layoutUploaded(eventId);
    return true;
}

double EventManager::getLayoutAspect(const QString& layoutPath)
{
    if (layoutPath.isEmpty())
        return 1.0;
    // Only the header is read. A negative width or a non-positive height gives 1.0, and 1200×1800
    // gives 0.667.
    const QSize size = QImageReader(localFramePath(layoutPath)).size();
    if (size.width() < 0 || size.height() <= 0)
        return 1.0;
    return double(size.width()) / double(size.height());
}

int EventManager::getLayoutSlotCount(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qInfo() << "EventManager: No layout selected, using default 3 photos";
        return 3;
    }
    const QString json = sidecarOf(layoutPath);
    bool opened = false;
    // An empty path, a missing sidecar, or a "slots" array that is absent or empty all give 3. Bad
    // JSON reads as an empty object and also gives 3.
    const QJsonObject meta = readSidecar(json, &opened);
    if (!opened) {
        qWarning() << "EventManager: Could not open layout metadata at:" << json << "- Using default 3";
        return 3;
    }
    const int n = int(meta.value(QStringLiteral("slots")).toArray().size());
    qInfo() << "EventManager: Layout" << layoutPath << "has" << n << "slots";
    return n < 1 ? 3 : n;
}

namespace {

int wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return -1;
    const double d = v.toDouble();
    // Only a whole JSON number with magnitude below 2147483647 passes. 1200 gives 1200, while
    // 1200.5, a string "1200" or a missing key give -1.
    return (d == std::floor(d) && std::abs(d) < 2147483647.0) ? int(d) : -1;
}

} // namespace

int EventManager::getLayoutWidth(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qInfo() << "[EventManager] No layout selected, defaulting width to -1 (auto_cut = false)";
        return -1;
    }
    const QString json = sidecarOf(layoutPath);
    bool opened = false;
    const QJsonObject meta = readSidecar(json, &opened);
    if (!opened) {
        qWarning() << "[EventManager] Could not open layout metadata at:" << json << "- Defaulting width to -1";
        return -1;
    }
    // Returns -1 for an empty path, no sidecar, or a width wholeNumber rejects.
    const int w = wholeNumber(meta.value(QStringLiteral("width")));
    qInfo() << "[EventManager] Layout" << layoutPath << "has width:" << w << "px";
    return w;
}

int EventManager::getLayoutHeight(const QString& layoutPath)
{
    if (layoutPath.isEmpty())
        return -1;
    const QString json = sidecarOf(layoutPath);
    bool opened = false;
    const QJsonObject meta = readSidecar(json, &opened);
    if (!opened) {
        qWarning() << "[EventManager] Could not open layout metadata at:" << json;
        return -1;
    }
    const int h = wholeNumber(meta.value(QStringLiteral("height")));
    qInfo() << "[EventManager] Layout" << layoutPath << "has height:" << h << "px";
    return h;
}

bool EventManager::getLayoutIsLandscape(const QString& layoutPath)
{
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // Landscape needs both sides known and positive and the height smaller than the width. Squares
    // and unknown sizes count as portrait.
    const bool landscape = w > 0 && h > 0 && h < w;
    qInfo() << "[EventManager] Layout" << w << "x" << h << "-> Orientation:" << (landscape ? "LANDSCAPE" : "PORTRAIT");
    return landscape;
}

QString EventManager::getPaperSizeFromLayout(const QString& layoutPath)
{
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // Unknown sides reach FrameRules::paperSizeFor as -1 unchanged; the paper comes entirely from
    // it.
    const QString paper = FrameRules::paperSizeFor(w, h);
    if (w <= 0 || h <= 0)
        qInfo() << "[EventManager] No layout dimensions, defaulting to 6x4";
    else
        qInfo() << "[EventManager] Layout" << w << "x" << h << "aspect" << double(w) / h << "-> paper:" << paper;
    return paper;
}

QVariantMap EventManager::loadLayoutMetadata(const QString& layoutPath)
{
    if (layoutPath.isEmpty()) {
        qWarning() << "[EventManager] loadLayoutMetadata: Empty layout path";
        return {};
    }
    const QString json = sidecarOf(layoutPath);
    bool opened = false;
    bool valid = false;
    // A missing file and invalid JSON differ only in the log; both return an empty map.
    const QJsonObject meta = readSidecar(json, &opened, &valid);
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

bool EventManager::saveLayoutDefaultPositions(const QString& layoutPath, bool hasQrDefault, double qrX, double qrY,
                                              double qrSize, bool hasDtDefault, double dtX, double dtY,
                                              double dtFontSize, const QString& dtColor)
{
    if (layoutPath.isEmpty()) {
        qWarning() << "[EventManager] saveLayoutDefaultPositions: Empty layout path";
        return false;
    }
    const QString json = sidecarOf(layoutPath);
    // The lock is keyed by the frame's local path, the same key the analysis and rename use, so
    // the read-modify-write below can't interleave with them.
    const auto lock = FrameLocks::forFrame(localFramePath(layoutPath));
    QMutexLocker locker(lock.get());
    // A missing or unreadable sidecar reads as an empty object. Saving then creates a sidecar
    // holding only these defaults, which is enough for the frame to be listed.
    QJsonObject meta = readSidecar(json);
    // Passing false removes the key, which is how a default is cleared.
    if (hasQrDefault)
        meta.insert(QStringLiteral("qrDefault"),
                    QJsonObject{{QStringLiteral("x"), qrX}, {QStringLiteral("y"), qrY}, {QStringLiteral("size"), qrSize}});
    else
        meta.remove(QStringLiteral("qrDefault"));
    if (hasDtDefault) {
        QJsonObject dt{{QStringLiteral("x"), dtX}, {QStringLiteral("y"), dtY}, {QStringLiteral("fontSize"), dtFontSize}};
        // An empty colour leaves "color" out rather than storing an empty string.
        if (!dtColor.isEmpty())
            dt.insert(QStringLiteral("color"), dtColor);
        meta.insert(QStringLiteral("dateTimeDefault"), dt);
    } else {
        meta.remove(QStringLiteral("dateTimeDefault"));
    }
    // Written whole through a temporary file: a reader never sees half a sidecar. The frame lock
    // (taken above) keeps an analysis of this frame from rewriting the sidecar meanwhile.
    QSaveFile file(json);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[EventManager] saveLayoutDefaultPositions: Could not write JSON file:" << json;
        return false;
    }
    file.write(QJsonDocument(meta).toJson(QJsonDocument::Indented));
    // Until commit succeeds the old sidecar stays in place; a failed commit leaves it unchanged.
    if (!file.commit()) {
        qWarning() << "[EventManager] saveLayoutDefaultPositions: Could not write JSON file:" << json;
        return false;
    }
    qInfo() << "[EventManager] saveLayoutDefaultPositions: Saved to" << json << "hasQrDefault=" << hasQrDefault
            << "hasDtDefault=" << hasDtDefault;
    return true;
}
