#include "filters/filtermanager.h"

#include "base/apppaths.h"
#include "filters/libraryindex.h"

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

void FilterManager::saveMetadata(const QVariantList &entries)
{
    QString error;
    switch (LibraryIndex::save(metadataPath(), entries, &error)) {
    case LibraryIndex::SaveResult::OpenFailed:
        qWarning() << "[FilterManager] saveMetadata: cannot open" << metadataPath();
        break;
    case LibraryIndex::SaveResult::CommitFailed:
        qWarning() << "[FilterManager] saveMetadata: commit failed:" << error;
        break;
    case LibraryIndex::SaveResult::Ok:
        break;
    }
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
    bool any = false;
    for (const QString &source : cubePaths) {
        if (!QFileInfo(source).isFile())
            continue;
        const QString id = LibraryIndex::newShortId();
        const QString folder = QDir(filtersDir()).filePath(id);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QStringLiteral("filter.cube"));
        if (!QFile::copy(source, target)) {
            qWarning() << "[FilterManager] Failed to copy" << source;
            continue;
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("name"), LibraryIndex::baseName(source));
        entry.insert(QStringLiteral("cubePath"), target);
        entry.insert(QStringLiteral("thumbnailPath"), QString());
        entries.append(entry);
        any = true;
    }
    if (!any)
        return false;
    saveMetadata(entries);
    emit filtersChanged();
    return true;
}

bool FilterManager::renameFilter(const QString &filterId, const QString &newName)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::setField(entries, filterId, QStringLiteral("name"), newName))
        return false;
    saveMetadata(entries);
    emit filtersChanged();
    return true;
}

bool FilterManager::deleteFilter(const QString &filterId)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::removeEntry(entries, filtersDir(), filterId))
        return false;
    saveMetadata(entries);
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
    saveMetadata(entries);
    emit filtersChanged();
    return true;
}

bool FilterManager::replaceFilterFile(const QString &filterId, const QString &newCubePath)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0 || !LibraryIndex::isSafeId(filterId))
        return false;
    const QString target = QDir(QDir(filtersDir()).filePath(filterId)).filePath(QStringLiteral("filter.cube"));
    QFile::remove(target);
    if (!QFile::copy(newCubePath, target))
        return false;
    QVariantMap entry = entries.at(i).toMap();
    entry.insert(QStringLiteral("cubePath"), target);
    entries[i] = entry;
    saveMetadata(entries);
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
    saveMetadata(entries);
    emit filtersChanged();
    return favorite;
}
