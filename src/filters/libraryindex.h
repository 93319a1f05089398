#pragma once

#include <QString>
#include <QVariantList>

// The metadata.json index that the filter and sticker libraries keep next to
// their folders: a JSON array of objects, read and written whole.
class LibraryIndex
{
public:
    // Missing, unreadable or non-array documents read as an empty list.
    static QVariantList load(const QString &path);
    enum class SaveResult { Ok, OpenFailed, CommitFailed };
    // Atomic write as indented JSON; on failure *error holds the reason.
    static SaveResult save(const QString &path, const QVariantList &entries, QString *error = nullptr);
    // Index of the first entry whose "id" equals id exactly, or -1.
    static int indexOf(const QVariantList &entries, const QString &id);
    // 8 lower-case hexadecimal characters from a new random UUID.
    static QString newShortId();
    // Folder name of an entry: only 8 lower-case hexadecimal characters.
    static bool isSafeId(const QString &id);
    // Removes an entry's folder inside libraryDir; a symbolic link is removed, not followed.
    static bool removeEntryFolder(const QString &libraryDir, const QString &id);
    // Sets one field of the entry with that id; false when the id is unknown.
    static bool setField(QVariantList &entries, const QString &id, const QString &key, const QVariant &value);
    // Drops the entry with that id and, for a safe id, its folder under libraryDir; false when unknown.
    static bool removeEntry(QVariantList &entries, const QString &libraryDir, const QString &id);
    // Base name up to the first "." of a file path.
    static QString baseName(const QString &path);
};
