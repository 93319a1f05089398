#include "filters/filtermanager.h"

#include "base/apppaths.h"
#include "filters/libraryindex.h"
#include "filters/lut3d.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

FilterManager::FilterManager(QObject *parent)
    : FilterManager(QDir(AppPaths::instance()->appDir()).filePath(QStringLiteral("filters")), parent)
{
}

FilterManager::FilterManager(const QString &libraryDir, QObject *parent)
    : QObject(parent)
    , m_dir(libraryDir)
{
    QDir().mkpath(m_dir);
}

QString FilterManager::metadataPath() const
{
    return QDir(filtersDir()).filePath(QStringLiteral("metadata.json"));
}

QVariantList FilterManager::loadMetadata() const
{
    return LibraryIndex::load(metadataPath());
}

bool FilterManager::saveMetadata(const QVariantList &entries)
{
    QString error;
    switch (LibraryIndex::save(metadataPath(), entries, &error)) {
    case LibraryIndex::SaveResult::OpenFailed:
        qWarning() << "[FilterManager] saveMetadata: cannot open" << metadataPath();
        return false;
    case LibraryIndex::SaveResult::CommitFailed:
        qWarning() << "[FilterManager] saveMetadata: commit failed:" << error;
        return false;
    case LibraryIndex::SaveResult::Ok:
        break;
    }
    return true;
}

QString FilterManager::checkCubeFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("Not a file: %1").arg(path);
    if (info.size() > MaxCubeBytes)
        return QStringLiteral("File too large (%1 bytes, at most %2): %3").arg(info.size()).arg(MaxCubeBytes).arg(path);
    LUT3D lut;
    if (!lut.loadCubeFile(path))
        return lut.errorString();
    return {};
}

QVariantList FilterManager::getFilters() const
{
    return loadMetadata();
}

QVariantList FilterManager::getFavoriteFilters() const
{
    QVariantList out;
    const QVariantList all = loadMetadata();
    for (const QVariant &v : all) {
        if (v.toMap().value(QStringLiteral("favorite")).toBool())
            out.append(v);
    }
    return out;
}

bool FilterManager::importFilters(const QStringList &cubePaths)
{
    QVariantList entries = loadMetadata();
    QStringList added;
    for (const QString &source : cubePaths) {
        // A broken table is refused here, so the library never lists one.
        const QString problem = checkCubeFile(source);
        if (!problem.isEmpty()) {
            qWarning() << "[FilterManager] Import refused:" << problem;
            emit filterImportFailed(source, problem);
            continue;
        }
        const QString id = LibraryIndex::newShortId();
        const QString folder = QDir(filtersDir()).filePath(id);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QStringLiteral("filter.cube"));
        if (!QFile::copy(source, target)) {
            qWarning() << "[FilterManager] Failed to copy" << source;
            QDir(folder).removeRecursively();
            emit filterImportFailed(source, QStringLiteral("Cannot copy into the library"));
            continue;
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("name"), LibraryIndex::baseName(source));
        entry.insert(QStringLiteral("cubePath"), target);
        entry.insert(QStringLiteral("thumbnailPath"), QString());
        entries.append(entry);
        added.append(id);
    }
    if (added.isEmpty())
        return false;
    if (!saveMetadata(entries)) {
        // Without the index the copies would be orphans nobody lists.
        for (const QString &id : std::as_const(added))
            LibraryIndex::removeEntryFolder(filtersDir(), id);
        emit filterImportFailed(QString(), QStringLiteral("Cannot write the filter index"));
        return false;
    }
    emit filtersChanged();
    return true;
}

bool FilterManager::renameFilter(const QString &filterId, const QString &newName)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::setField(entries, filterId, QStringLiteral("name"), newName))
        return false;
    if (!saveMetadata(entries))
        return false;
    emit filtersChanged();
    return true;
}

bool FilterManager::deleteFilter(const QString &filterId)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0)
        return false;
    entries.removeAt(i);
    // The index goes first: a failed write keeps the table it still lists.
    if (!saveMetadata(entries))
        return false;
    LibraryIndex::removeEntryFolder(filtersDir(), filterId);
    emit filtersChanged();
    return true;
}

bool FilterManager::setFilterThumbnail(const QString &filterId, const QString &imagePath)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0 || !LibraryIndex::isSafeId(filterId))
        return false;
    QVariantMap entry = entries.at(i).toMap();
    const QString suffix = imagePath.mid(imagePath.lastIndexOf(QLatin1Char('.')) + 1);
    const QString target = QDir(QDir(filtersDir()).filePath(filterId)).filePath(QStringLiteral("thumbnail.") + suffix);
    const QString old = entry.value(QStringLiteral("thumbnailPath")).toString();
    if (!old.isEmpty() && old != target)
        QFile::remove(old);
    if (!QFile::copy(imagePath, target)) {
        QFile::remove(target);
        if (!QFile::copy(imagePath, target))
            return false;
    }
    entry.insert(QStringLiteral("thumbnailPath"), target);
    entries[i] = entry;
    if (!saveMetadata(entries))
        return false;
    emit filtersChanged();
    return true;
}

bool FilterManager::replaceFilterFile(const QString &filterId, const QString &newCubePath)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0 || !LibraryIndex::isSafeId(filterId))
        return false;
    const QString problem = checkCubeFile(newCubePath);
    if (!problem.isEmpty()) {
        qWarning() << "[FilterManager] Replacement refused:" << problem;
        emit filterImportFailed(newCubePath, problem);
        return false;
    }
    const QString target = QDir(QDir(filtersDir()).filePath(filterId)).filePath(QStringLiteral("filter.cube"));
    // Copy beside the old table first, so a failed copy keeps it.
    const QString fresh = target + QStringLiteral(".new");
    QFile::remove(fresh);
    if (!QFile::copy(newCubePath, fresh))
        return false;
    QFile::remove(target);
    if (!QFile::rename(fresh, target))
        return false;
    QVariantMap entry = entries.at(i).toMap();
    entry.insert(QStringLiteral("cubePath"), target);
    entries[i] = entry;
    if (!saveMetadata(entries))
        return false;
    emit filtersChanged();
    return true;
}

bool FilterManager::toggleFilterFavorite(const QString &filterId)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0)
        return false;
    QVariantMap entry = entries.at(i).toMap();
    const bool favorite = !entry.value(QStringLiteral("favorite")).toBool();
    entry.insert(QStringLiteral("favorite"), favorite);
    entries[i] = entry;
    if (!saveMetadata(entries))
        return false;
    emit filtersChanged();
    return favorite;
}
