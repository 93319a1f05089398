#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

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
    // Base name up to the first "." of a file path.
    static QString baseName(const QString &path);
    // One file imported into a library: copied into a new entry folder off the GUI thread.
    struct Import
    {
        QString source;
        QString id;        // the new folder; empty when refused
        QVariantMap entry; // what the index gets
        QString problem;   // why it was refused
    };
    // On the GUI thread once the copies are made: appends the entries of the accepted imports to
    // the index (read now, so edits made meanwhile are kept). When the index cannot be written
    // their folders are removed again, so nothing is left that no index lists. The number of
    // entries added, or -1 with *error when the index could not be written.
    static int appendImports(const QString &indexPath, const QString &libraryDir, const QList<Import> &imports,
                             QString *error);
    // The whole content of a regular file of at most maxBytes. A symbolic link is not followed,
    // and devices, pipes and folders are refused: *problem says why, and the result is empty.
    static QByteArray readRegularFile(const QString &path, qint64 maxBytes, QString *problem);
};
