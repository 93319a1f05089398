/*
 * Manages the colour-filter library on disk: each table sits in its own folder, named by a short
 * id, under the library directory, and a JSON index named metadata.json lists the entries. Every
 * edit reads the whole index through LibraryIndex, changes one entry, writes the list back and
 * emits filtersChanged only when that write succeeds. Imports and table replacements parse and
 * copy files on the global thread pool. The index is then updated in the main-thread continuation,
 * and each refused file is reported through filterImportFailed.
 */
#include "filters/filtermanager.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "filters/libraryindex.h"
#include "filters/lut3d.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

// The default library is the "filters" subfolder of the application directory reported by
// AppPaths.
FilterManager::FilterManager(QObject *parent)
    : FilterManager(QDir(AppPaths::instance()->appDir()).filePath(QStringLiteral("filters")), parent)
{
}

FilterManager::FilterManager(const QString &libraryDir, QObject *parent)
    : QObject(parent)
    , m_dir(libraryDir)
{
    // Creates the folder and any missing parents up front, so later copies and index writes have a
    // place to go; a failure here is not reported.
    QDir().mkpath(m_dir);
}

QString FilterManager::metadataPath() const
{
    return QDir(filtersDir()).filePath(QStringLiteral("metadata.json"));
}

QVariantList FilterManager::loadMetadata() const
{
    // The index is read afresh on every call and nothing is cached, so each public method works on
    // what is on disk at that moment.
    return LibraryIndex::load(metadataPath());
}

bool FilterManager::saveMetadata(const QVariantList &entries)
{
    QString error;
    // Turns LibraryIndex's three save results into a bool and logs the path or error text for the
    // two failures; callers skip filtersChanged when this returns false.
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

// The two cheap checks run first, so a missing path or a file over MaxCubeBytes (256 MiB) is
// refused without being parsed. The full LUT3D parse decides the rest, and its error text becomes
// the reason. This is static and touches no member, so the worker lambdas call it too.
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

// Keeps only entries whose "favorite" value converts to true; an entry never toggled has no such
// key, converts to false and is left out.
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

namespace {
// Checks and copies one table into a new entry folder; runs off the GUI thread.
LibraryIndex::Import copyIntoLibrary(const QString &libraryDir, const QString &source)
{
    // The problem field is filled by checkCubeFile before anything is created; a non-empty problem
    // returns with an empty id, which the main-thread handler treats as a refusal.
    LibraryIndex::Import out{source, {}, {}, FilterManager::checkCubeFile(source)};
    if (!out.problem.isEmpty())
        return out;
    // Each import gets a new folder named by a fresh short id, and the table is always stored
    // there as filter.cube.
    const QString id = LibraryIndex::newShortId();
    const QString folder = QDir(libraryDir).filePath(id);
    const QString target = QDir(folder).filePath(QStringLiteral("filter.cube"));
    if (!QDir().mkpath(folder) || !QFile::copy(source, target)) {
        qWarning() << "[FilterManager] Failed to copy" << source;
        // After a failed mkpath or copy, the half-made folder is removed, so no folder is left
        // that the index does not list.
        QDir(folder).removeRecursively();
        out.problem = QStringLiteral("Cannot copy into the library");
        return out;
    }
    out.id = id;
    // thumbnailPath starts empty until setFilterThumbnail fills it, and there is no "favorite" key
    // yet.
    out.entry = FilterManager::FilterInfo{{QStringLiteral("id"), id},
                                          {QStringLiteral("name"), LibraryIndex::baseName(source)},
                                          {QStringLiteral("cubePath"), target},
                                          {QStringLiteral("thumbnailPath"), QString()}};
    return out;
}
} // namespace

bool FilterManager::importFilters(const QStringList &cubePaths)
{
    QStringList sources;
    for (const QString &source : cubePaths) {
        // Cheap refusals answer at once; parsing and copying a large table wait for the worker.
        const QFileInfo info(source);
        // The wording matches the first two checks in checkCubeFile, so a file gets the same
        // reason text whether it is refused here or by the worker.
        const QString problem = !info.isFile() ? QStringLiteral("Not a file: %1").arg(source)
            : info.size() > MaxCubeBytes ? QStringLiteral("File too large (%1 bytes, at most %2): %3")
                                               .arg(info.size()).arg(MaxCubeBytes).arg(source)
                                         : QString();
        if (problem.isEmpty()) {
            sources.append(source);
            continue;
        }
        qWarning() << "[FilterManager] Import refused:" << problem;
        emit filterImportFailed(source, problem);
    }
    // False only when every path was refused here, in which case no background work starts.
    if (sources.isEmpty())
        return false;
    // The folder is captured by value, so the worker lambda holds nothing of this object.
    const QString dir = filtersDir();
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [dir, sources] {
            // The worker handles the accepted sources one after another and returns one Import per
            // source, in the same order.
            QList<LibraryIndex::Import> copies;
            for (const QString &source : sources)
                copies.append(copyIntoLibrary(dir, source));
            return copies;
        },
        [this](const QList<LibraryIndex::Import> &copies) {
            // An empty id marks a source that failed in the worker; each one is reported with its
            // own path and reason.
            for (const LibraryIndex::Import &c : copies) {
                if (!c.id.isEmpty())
                    continue;
                qWarning() << "[FilterManager] Import refused:" << c.problem;
                emit filterImportFailed(c.source, c.problem);
            }
            QString error;
            // appendImports gets the whole list, failures included. A negative count means the
            // index could not be written, and filtersChanged goes out only when at least one entry
            // was added. Example: three sources, one broken table, gives one filterImportFailed,
            // added 2 and one filtersChanged.
            const int added = LibraryIndex::appendImports(metadataPath(), filtersDir(), copies, &error);
            if (added < 0) {
                qWarning() << "[FilterManager] saveMetadata: cannot write" << metadataPath() << error;
                emit filterImportFailed(QString(), QStringLiteral("Cannot write the filter index"));
            } else if (added > 0) {
                emit filtersChanged();
            }
        });
    // True means work was started, not that any file made it in; outcomes arrive later by signal.
    return true;
}

bool FilterManager::renameFilter(const QString &filterId, const QString &newName)
{
    QVariantList entries = loadMetadata();
    // When setField reports false, the index is not written and no signal is emitted.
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
    // The folder is removed only after the index write succeeds, and the result of the removal is
    // not checked.
    LibraryIndex::removeEntryFolder(filtersDir(), filterId);
    emit filtersChanged();
    return true;
}

bool FilterManager::setFilterThumbnail(const QString &filterId, const QString &imagePath)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    // The id becomes a folder name below, so besides being listed it must pass isSafeId before any
    // path is built from it.
    if (i < 0 || !LibraryIndex::isSafeId(filterId))
        return false;
    FilterInfo entry = entries.at(i).toMap();
    // The suffix is the text after the last dot: "face.png" gives "png", so the target is
    // "<library>/<id>/thumbnail.png".
    const QString suffix = imagePath.mid(imagePath.lastIndexOf(QLatin1Char('.')) + 1);
    const QString target = QDir(QDir(filtersDir()).filePath(filterId)).filePath(QStringLiteral("thumbnail.") + suffix);
    const QString old = entry.value(QStringLiteral("thumbnailPath")).toString();
    // An old thumbnail under a different name, such as another suffix, is deleted now; one under
    // the same name is handled by the retry below.
    if (!old.isEmpty() && old != target)
        QFile::remove(old);
    // QFile::copy does not overwrite an existing file, so after a failed first copy the target is
    // removed and the copy is tried once more. A second failure returns false and leaves the index
    // unchanged.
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
    // These are the same id checks as in setFilterThumbnail, done before any work starts; the
    // index is read again when the worker finishes.
    if (LibraryIndex::indexOf(loadMetadata(), filterId) < 0 || !LibraryIndex::isSafeId(filterId))
        return false;
    // The new table takes the place of filter.cube in the entry's own folder, so the stored
    // cubePath normally keeps its value.
    const QString target = QDir(QDir(filtersDir()).filePath(filterId)).filePath(QStringLiteral("filter.cube"));
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [newCubePath, target]() -> QString {
            const QString problem = checkCubeFile(newCubePath);
            if (!problem.isEmpty())
                return problem;
            // Copy beside the old table first, so a failed copy keeps it.
            const QString fresh = target + QStringLiteral(".new");
            // A leftover ".new" file from an earlier attempt would make the copy fail, because
            // QFile::copy does not overwrite.
            QFile::remove(fresh);
            if (!QFile::copy(newCubePath, fresh))
                return QStringLiteral("Cannot copy into the library");
            // QFile::rename does not replace an existing file, so the old table is removed just
            // before the rename.
            QFile::remove(target);
            if (!QFile::rename(fresh, target))
                return QStringLiteral("Cannot replace the table in the library");
            return {};
        },
        [this, filterId, newCubePath, target](const QString &problem) {
            if (!problem.isEmpty()) {
                qWarning() << "[FilterManager] Replacement refused:" << problem;
                emit filterImportFailed(newCubePath, problem);
                return;
            }
            // The index may have changed while the copy ran, so it is loaded again here on the
            // main thread before cubePath is set.
            QVariantList entries = loadMetadata();
            const int i = LibraryIndex::indexOf(entries, filterId);
            if (i < 0)
                return;  // deleted meanwhile
            FilterInfo entry = entries.at(i).toMap();
            entry.insert(QStringLiteral("cubePath"), target);
            entries[i] = entry;
            if (!saveMetadata(entries)) {
                emit filterImportFailed(QString(), QStringLiteral("Cannot write the filter index"));
                return;
            }
            emit filtersChanged();
        });
    return true;
}

bool FilterManager::toggleFilterFavorite(const QString &filterId)
{
    QVariantList entries = loadMetadata();
    const int i = LibraryIndex::indexOf(entries, filterId);
    if (i < 0)
        return false;
    FilterInfo entry = entries.at(i).toMap();
    // An entry without the key counts as not a favourite, so the first toggle sets it to true.
    const bool favorite = !entry.value(QStringLiteral("favorite")).toBool();
    entry.insert(QStringLiteral("favorite"), favorite);
    entries[i] = entry;
    if (!saveMetadata(entries))
        return false;
    emit filtersChanged();
    // Returns the new flag on success and false on any failure, so a false result alone does not
    // say which of the two happened.
    return favorite;
}
