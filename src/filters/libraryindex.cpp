#include "filters/libraryindex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

QVariantList LibraryIndex::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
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
    if (!isSafeId(id))
        return false;
    const QString folder = QDir(libraryDir).filePath(id);
    const QFileInfo info(folder);
    // A link planted in the library is removed as a link, never followed.
    if (info.isSymLink())
        return QFile::remove(folder);
    if (!info.isDir())
        return true;
    const QString root = QFileInfo(libraryDir).canonicalFilePath();
    if (root.isEmpty() || QFileInfo(info.canonicalFilePath()).absolutePath() != root)
        return false;
    return QDir(folder).removeRecursively();
}

QString LibraryIndex::baseName(const QString &path)
{
    return QFileInfo(path).baseName();
}

bool LibraryIndex::setField(QVariantList &entries, const QString &id, const QString &key, const QVariant &value)
{
    const int i = indexOf(entries, id);
    if (i < 0)
        return false;
    QVariantMap entry = entries.at(i).toMap();
    entry.insert(key, value);
    entries[i] = entry;
    return true;
}

bool LibraryIndex::removeEntry(QVariantList &entries, const QString &libraryDir, const QString &id)
{
    const int i = indexOf(entries, id);
    if (i < 0)
        return false;
    removeEntryFolder(libraryDir, id);
    entries.removeAt(i);
    return true;
}
