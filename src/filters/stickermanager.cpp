/*
 * Keeps a sticker library: one folder per sticker under the library directory, plus a
 * metadata.json index handled by LibraryIndex. importStickers refuses obvious non-files at once
 * and copies the rest on the global thread pool. In a second step it adds the accepted copies to
 * the index, and it reports each refusal through stickerImportFailed. Rename and delete reload the
 * index, edit it and save it before emitting stickersChanged, so each call works from what is on
 * disk.
 */
#include "filters/stickermanager.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "filters/libraryindex.h"
#include "imaging/imagebytescheck.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

StickerManager::StickerManager(QObject *parent)
    : StickerManager(QDir(AppPaths::instance()->appDir()).filePath(QStringLiteral("stickers")), parent)
{
}

StickerManager::StickerManager(const QString &libraryDir, QObject *parent)
    : QObject(parent)
    , m_dir(libraryDir)
{
    // Created up front so that later index and folder writes have a parent; a failure is not
    // reported here.
    QDir().mkpath(m_dir);
}

QString StickerManager::metadataPath() const
{
    return QDir(stickersDir()).filePath(QStringLiteral("metadata.json"));
}

QVariantList StickerManager::loadMetadata() const
{
    return LibraryIndex::load(metadataPath());
}

bool StickerManager::saveMetadata(const QVariantList &entries)
{
    QString error;
    if (LibraryIndex::save(metadataPath(), entries, &error) != LibraryIndex::SaveResult::Ok) {
        qWarning() << "[StickerManager] Cannot write the sticker index" << metadataPath() << error;
        return false;
    }
    return true;
}

QVariantList StickerManager::getStickers() const
{
    return loadMetadata();
}

QString StickerManager::checkStickerImage(const QByteArray &bytes, QString *problem)
{
    // The allowed formats and the 25 000 000-pixel ceiling are passed in; the checker's suffix
    // becomes the stored file's extension.
    const ImageBytesCheck::Result r = ImageBytesCheck::check(bytes, {"png", "jpeg", "webp", "gif", "bmp"}, MaxStickerPixels);
    switch (r.outcome) {
    case ImageBytesCheck::Outcome::Ok:
        return r.suffix;
    case ImageBytesCheck::Outcome::NotAnAllowedFormat:
        *problem = QStringLiteral("không phải file ảnh");
        break;
    case ImageBytesCheck::Outcome::TooManyPixels:
        *problem = QStringLiteral("ảnh quá lớn (%1×%2 pixel)").arg(r.size.width()).arg(r.size.height());
        break;
    case ImageBytesCheck::Outcome::Broken:
        *problem = QStringLiteral("ảnh bị hỏng, không đọc được");
        break;
    }
    return {};
}

namespace {
// Reads, decodes and stores one image in a new entry folder; runs off the GUI thread. What was
// decoded is what is written: the source is read once.
LibraryIndex::Import copyIntoLibrary(const QString &libraryDir, const QString &source)
{
    LibraryIndex::Import out{source, {}, {}, {}};
    QString problem;
    // On refusal, readRegularFile leaves bytes empty and sets problem; its "too large" prefix
    // selects the size message, where MaxStickerBytes >> 20 gives 20 MB.
    const QByteArray bytes = LibraryIndex::readRegularFile(source, StickerManager::MaxStickerBytes, &problem);
    if (!problem.isEmpty()) {
        out.problem = problem.startsWith(QLatin1String("too large"))
                          ? QStringLiteral("file quá lớn (tối đa %1 MB)").arg(StickerManager::MaxStickerBytes >> 20)
                          : QStringLiteral("không phải file thường");
        qWarning() << "[StickerManager] Import refused:" << source << problem;
        return out;
    }
    const QString suffix = StickerManager::checkStickerImage(bytes, &out.problem);
    if (suffix.isEmpty())
        return out;
    const QString id = LibraryIndex::newShortId();
    const QString folder = QDir(libraryDir).filePath(id);
    // The stored name is "sticker." plus the detected suffix, e.g. sticker.png, whatever the
    // source file was called.
    const QString target = QDir(folder).filePath(QStringLiteral("sticker.") + suffix);
    QSaveFile file(target);
    // If any step fails, the new folder is removed, so a refused copy leaves no folder that lacks
    // an index entry.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "[StickerManager] Failed to copy" << source;
        QDir(folder).removeRecursively();
        out.problem = QStringLiteral("không chép được vào thư viện");
        return out;
    }
    out.id = id;
    // The entry's name is the source's base name: "cat.happy.png" becomes "cat".
    out.entry = StickerManager::StickerInfo{{QStringLiteral("id"), id},
                                            {QStringLiteral("name"), LibraryIndex::baseName(source)},
                                            {QStringLiteral("path"), target}};
    return out;
}
} // namespace

bool StickerManager::importStickers(const QStringList &paths)
{
    QStringList sources;
    for (const QString &source : paths) {
        // Cheap refusals answer at once; reading and decoding wait for the worker.
        const QFileInfo info(source);
        // These checks only look at the path's metadata; the worker checks again on the opened
        // file, since the file can change in between.
        const QString problem = info.isSymLink() || !info.isFile() ? QStringLiteral("không phải file thường")
            : info.size() > MaxStickerBytes ? QStringLiteral("file quá lớn (tối đa %1 MB)").arg(MaxStickerBytes >> 20)
                                            : QString();
        if (problem.isEmpty()) {
            sources.append(source);
            continue;
        }
        qWarning() << "[StickerManager] Import refused:" << source << problem;
        emit stickerImportFailed(source, problem);
    }
    if (sources.isEmpty())
        return false;
    // The worker gets the folder and the sources by value and touches nothing of this object.
    const QString dir = stickersDir();
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [dir, sources] {
            QList<LibraryIndex::Import> copies;
            for (const QString &source : sources)
                copies.append(copyIntoLibrary(dir, source));
            return copies;
        },
        [this](const QList<LibraryIndex::Import> &copies) {
            // Refusals are reported before the index write, so each refused file is named even
            // when nothing was accepted.
            for (const LibraryIndex::Import &c : copies) {
                if (c.id.isEmpty())
                    emit stickerImportFailed(c.source, c.problem);
            }
            QString error;
            const int added = LibraryIndex::appendImports(metadataPath(), stickersDir(), copies, &error);
            // -1 means the index write failed and the new folders were deleted again; 0 means
            // every file was refused, so no change signal is sent.
            if (added < 0) {
                qWarning() << "[StickerManager] Cannot write the sticker index" << metadataPath() << error;
                emit stickerImportFailed(QString(), QStringLiteral("không ghi được danh sách sticker"));
            } else if (added > 0) {
                emit stickersChanged();
            }
        });
    // True only means that work was queued; results arrive through the signals.
    return true;
}

bool StickerManager::renameSticker(const QString &stickerId, const QString &newName)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::setField(entries, stickerId, QStringLiteral("name"), newName))
        return false;
    if (!saveMetadata(entries))
        return false;
    emit stickersChanged();
    return true;
}

bool StickerManager::deleteSticker(const QString &stickerId)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, stickerId);
    if (i < 0)
        return false;
    entries.removeAt(i);
    // The index goes first: a failed write keeps the sticker it still lists.
    if (!saveMetadata(entries))
        return false;
    // Its result is ignored: the entry is already gone from the saved index.
    LibraryIndex::removeEntryFolder(stickersDir(), stickerId);
    emit stickersChanged();
    return true;
}
