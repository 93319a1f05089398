/*
 * Static helpers for a library index kept as one JSON array of objects, beside one folder per
 * entry named by the entry's "id". load and save read and write the array whole, and indexOf and
 * setField search and edit a loaded list in memory. newShortId makes the 8-hex-digit ids that
 * isSafeId, and so removeEntryFolder, accept. appendImports reloads the index, appends the
 * accepted imports and saves, and deletes their new folders again when the save fails.
 */
#include "filters/libraryindex.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QVariantList LibraryIndex::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A parse error gives a null document whose array() is empty, so a damaged index reads like an
    // empty one; a top-level object also reads as empty.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    QVariantList out;
    const QJsonArray array = doc.array();
    for (const QJsonValue &v : array)
        out.append(v.toObject().toVariantMap());
    return out;
}

LibraryIndex::SaveResult LibraryIndex::save(const QString &path, const QVariantList &entries, QString *error)
{
    QJsonArray array;
    for (const QVariant &v : entries)
        array.append(QJsonObject::fromVariantMap(v.toMap()));
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves the previous index in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return SaveResult::OpenFailed;
    }
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return SaveResult::CommitFailed;
    }
    return SaveResult::Ok;
}

int LibraryIndex::indexOf(const QVariantList &entries, const QString &id)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).toMap().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

QString LibraryIndex::newShortId()
{
    // A braceless UUID string starts with 8 lower-case hex digits, e.g. "3f2a9c01", which is
    // exactly the shape isSafeId accepts.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

bool LibraryIndex::isSafeId(const QString &id)
{
    // Only the form newShortId makes: nothing else can name a folder of ours.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{8}")));
    return shape.match(id).hasMatch();
}

bool LibraryIndex::removeEntryFolder(const QString &libraryDir, const QString &id)
{
    // The id check keeps names such as ".." or "a/b" from reaching filePath and pointing outside
    // libraryDir.
    if (!isSafeId(id))
        return false;
    const QString folder = QDir(libraryDir).filePath(id);
    const QFileInfo info(folder);
    // A link planted in the library is removed as a link, never followed.
    if (info.isSymLink())
        return QFile::remove(folder);
    // A missing folder counts as removed, so deleting an entry whose folder is already gone still
    // succeeds.
    if (!info.isDir())
        return true;
    // Both sides are canonical, so the folder is deleted only when its resolved parent is
    // libraryDir itself; a libraryDir that cannot be resolved gives an empty root and is refused.
    const QString root = QFileInfo(libraryDir).canonicalFilePath();
    if (root.isEmpty() || QFileInfo(info.canonicalFilePath()).absolutePath() != root)
        return false;
    return QDir(folder).removeRecursively();
}

QString LibraryIndex::baseName(const QString &path)
{
    return QFileInfo(path).baseName();
}

int LibraryIndex::appendImports(const QString &indexPath, const QString &libraryDir, const QList<Import> &imports,
                                QString *error)
{
    QVariantList entries = load(indexPath);
    QStringList added;
    for (const Import &i : imports) {
        if (i.id.isEmpty())
            continue;
        entries.append(i.entry);
        added.append(i.id);
    }
    if (added.isEmpty())
        return 0;
    if (save(indexPath, entries, error) != SaveResult::Ok) {
        for (const QString &id : std::as_const(added))
            removeEntryFolder(libraryDir, id);
        return -1;
    }
    return int(added.size());
}

QByteArray LibraryIndex::readRegularFile(const QString &path, qint64 maxBytes, QString *problem)
{
    auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return QByteArray();
    };
    QFile file;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.isSymLink() || info.isShortcut() || !info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
#else
    // Checked on the opened file itself, so a link swapped in after a check is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(errno == ELOOP ? QStringLiteral("not a regular file") : QString::fromLocal8Bit(strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
#endif
    // The size check answers early; reading maxBytes + 1 bytes still catches a file that grew
    // after it: with maxBytes 10, an 11-byte read is refused.
    if (file.size() > maxBytes)
        return refuse(QStringLiteral("too large (%1 bytes, at most %2)").arg(file.size()).arg(maxBytes));
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return refuse(QStringLiteral("too large (more than %1 bytes)").arg(maxBytes));
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    // Success clears *problem, so callers can test problem.isEmpty() rather than the byte count,
    // which is also zero for an empty file.
    if (problem)
        problem->clear();
    return bytes;
}

bool LibraryIndex::setField(QVariantList &entries, const QString &id, const QString &key, const QVariant &value)
{
    const int i = indexOf(entries, id);
    if (i < 0)
        return false;
    // toMap gives a copy, so the edited map has to be written back into the list.
    QVariantMap entry = entries.at(i).toMap();
    entry.insert(key, value);
    entries[i] = entry;
    return true;
}
