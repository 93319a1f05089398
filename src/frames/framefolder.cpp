/*
 * Lists and edits the PNG frames of an event's frame folder, each paired with a metadata sidecar
 * and possibly a kept original, at paths from LayoutMetadata. frameFiles gives the PNGs sorted by
 * name, ignoring case. list, failed and awaitingHolePunch sort those frames by the state of their
 * sidecars. rename and remove first resolve the given path through frameIn, which accepts only a
 * plain file name directly in the folder. They then hold the FrameLocks mutex of each name they
 * touch while moving or deleting the PNG, its sidecar and its original together.
 */
#include "frames/framefolder.h"

#include "base/fileurl.h"
#include "frames/framelocks.h"
#include "frames/framerebuild.h"
#include "frames/framerules.h"
#include "frames/framesidecar.h"
#include "imaging/layoutmetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

QStringList FrameFolder::frameFiles(const QString& folder)
{
    // Only regular files are listed, so a folder named x.png is skipped.
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QVariantList FrameFolder::list(const QString& folder)
{
    QVariantList list;
    // An empty or missing folder gives an empty list rather than an error.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return list;
    const QDir dir(folder);
    for (const QString& name : frameFiles(folder)) {
        const QString png = dir.absoluteFilePath(name);
        bool opened = false;
        // opened tells a sidecar that could not be read apart from one that read as an empty
        // object.
        const QJsonObject meta = FrameSidecar::read(LayoutMetadata::sidecarPathFor(png), &opened);
        if (!opened)
            continue; // not analysed (yet): nothing to compose with
        if (meta.contains(FrameRebuild::failedKey()))
            continue; // its sidecar no longer matches the frame: not for guests until fixed
        list.append(QVariantMap{{QStringLiteral("fileName"), name},
                                {QStringLiteral("path"), FileUrl::fromLocalPath(png)},
                                {QStringLiteral("metadata"), meta.toVariantMap()}});
    }
    return list;
}

QVariantList FrameFolder::failed(const QString& folder)
{
    QVariantList out;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return out;
    const QDir dir(folder);
    for (const QString& name : frameFiles(folder)) {
        const QString png = dir.absoluteFilePath(name);
        const QJsonObject meta = FrameSidecar::read(LayoutMetadata::sidecarPathFor(png));
        const QJsonValue reason = meta.value(FrameRebuild::failedKey());
        if (reason.isUndefined())
            continue;
        out.append(QVariantMap{{QStringLiteral("fileName"), name},
                               {QStringLiteral("path"), FileUrl::fromLocalPath(png)},
                               {QStringLiteral("reason"), reason.toString()}});
    }
    return out;
}

QVariantList FrameFolder::awaitingHolePunch(const QString& folder)
{
    QVariantList out;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return out;
    const QDir dir(folder);
    for (const QString& name : frameFiles(folder)) {
        const QString png = dir.absoluteFilePath(name);
        // Existence alone decides here: a sidecar that exists but cannot be opened is listed
        // neither here nor by list.
        if (QFileInfo::exists(LayoutMetadata::sidecarPathFor(png)))
            continue;
        out.append(QVariantMap{{QStringLiteral("fileName"), name}, {QStringLiteral("pngPath"), png}});
    }
    return out;
}

QString FrameFolder::frameIn(const QString& path, const QString& folder, QString* why)
{
    const QFileInfo fi(path);
    // Membership is decided by comparing the FrameLocks keys of the file's parent and of folder,
    // so only files directly in folder pass.
    if (folder.isEmpty() || !FrameRules::isPlainFileName(fi.fileName())
        || FrameLocks::key(fi.absolutePath()) != FrameLocks::key(folder)) {
        *why = QStringLiteral("Layout is not in this event's frame folder: ") + path;
        return QString();
    }
    return fi.absoluteFilePath();
}

bool FrameFolder::rename(const QString& folder, const QString& oldPath, const QString& newName, QString* why)
{
    const QString old = frameIn(FileUrl::toLocalPath(oldPath), folder, why);
    if (old.isEmpty())
        return false;
    if (!FrameRules::isPlainFileName(newName)) {
        *why = QStringLiteral("Invalid layout name: ") + newName;
        return false;
    }
    if (!QFileInfo(old).isFile()) {
        *why = QStringLiteral("Layout file not found: ") + old;
        return false;
    }
    QString fileName = newName;
    // "Beach" becomes "Beach.png", while "Beach.PNG" is kept as given.
    if (!fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".png");
    const QString target = QFileInfo(old).dir().filePath(fileName);
    if (QFileInfo::exists(target)) {
        *why = QStringLiteral("A layout with that name already exists");
        return false;
    }

    // Both names are locked, always in the same order.
    const auto first = FrameLocks::forFrame(std::min(FrameLocks::key(old), FrameLocks::key(target)));
    const auto second = FrameLocks::forFrame(std::max(FrameLocks::key(old), FrameLocks::key(target)));
    QMutexLocker locker(first.get());
    QMutexLocker locker2(second.get());
    if (!QFile::rename(old, target)) {
        *why = QStringLiteral("Failed to rename layout file");
        return false;
    }
    // Metadata under the new name belongs to no frame (the name is free): it must not stay in
    // place of the frame's own.
    const QString oldJson = LayoutMetadata::sidecarPathFor(old);
    const QString newJson = LayoutMetadata::sidecarPathFor(target);
    // Cleared first because QFile::rename does not overwrite an existing target, and an old
    // sidecar must not pair with the moved frame.
    QFile::remove(newJson);
    if (QFile::exists(oldJson) && !QFile::rename(oldJson, newJson)) {
        QFile::rename(target, old); // frame and metadata stay together under the old name
        *why = QStringLiteral("Failed to rename layout metadata");
        return false;
    }
    // The kept original travels with its frame; a stale one under the new name must not replace it.
    const QString oldOriginal = LayoutMetadata::originalPathFor(old);
    const QString newOriginal = LayoutMetadata::originalPathFor(target);
    // As with the sidecar, a stale copy under the new name has to go before the rename can
    // succeed.
    QFile::remove(newOriginal);
    if (QFile::exists(oldOriginal))
        QFile::rename(oldOriginal, newOriginal);
    // A failed move of the original does not fail the rename.
    return true;
}

bool FrameFolder::remove(const QString& folder, const QString& path, QString* why)
{
    const QString png = frameIn(FileUrl::toLocalPath(path), folder, why);
    if (png.isEmpty())
        return false;
    if (!QFileInfo(png).isFile()) {
        *why = QStringLiteral("Layout file not found: ") + png;
        return false;
    }
    const auto lock = FrameLocks::forFrame(png);
    // This is the same per-frame mutex that rename takes, so the two do not interleave on one
    // frame.
    QMutexLocker locker(lock.get());
    // A missing sidecar is not an error; only the deletion of the PNG decides the result.
    QFile::remove(LayoutMetadata::sidecarPathFor(png));
    if (!QFile::remove(png)) {
        *why = QStringLiteral("Failed to delete layout file");
        return false;
    }
    // Without this the next upload under the same name would be rebuilt from the deleted image.
    QFile::remove(LayoutMetadata::originalPathFor(png));
    return true;
}
