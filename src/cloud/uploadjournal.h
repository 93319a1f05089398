#pragma once

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>

// Session uploads that were asked for and are not settled yet: one small file per object key,
// written before the upload is sent and removed only once the storage accepted it, its local file
// is gone, or the offline store holds a copy of it. Whatever is left after a kill or a power cut is
// sent again at the next start, under the same key. Records lie under <dir>/<machine>/<event>/, so
// an event's count is one folder listing. A record that cannot be read (too large, not a record,
// damaged, naming a folder or a file outside the booth's own folders) is moved aside into
// <dir>_unreadable with a log line, so it neither blocks a walk, nor counts as waiting, nor sends a
// file the booth never made. Thread-safe; it may outlive the uploader (a session save that finishes during
// shutdown still writes its records).
class UploadJournal
{
public:
    // A record is a few hundred bytes; nothing larger is written or read.
    static constexpr qint64 kMaxRecordBytes = 64 * 1024;

    struct Entry
    {
        QString filePath;
        QString key;
        QString hwid;
        int eventId = 0;
        QString sessionId;
        QString rawPath;
        QString token; // names this request; a newer request for the key gets another
    };

    explicit UploadJournal(QString dir);

    QString dir() const { return m_dir; }

    // Records `entry` under a new token, replacing an older record of the key, and returns the
    // token (empty when it could not be written). The record survives a kill at once (it is
    // whole or absent) and a power cut once syncPending has run. `live` marks it worked on
    // before it can be seen, so no retry walk claims it in between and sends it twice.
    QString add(Entry &entry, bool live = false);
    // Flushes the records added since the last call to the disk; the caller's thread waits, a
    // thread adding records meanwhile does not. False when one could not be flushed.
    bool syncPending();
    // Removes the key's record when it is still the one of `token` (or, given, names `filePath`):
    // a newer request for the key keeps its record.
    void settle(const QString &key, const QString &token, const QString &filePath);
    // The key's record, when there is one that can be read.
    bool entryFor(const QString &key, Entry *out) const;
    // Every record on disk; unreadable ones are moved aside. `stop`, when set, ends the walk early.
    QList<Entry> entries(const std::atomic<bool> *stop = nullptr) const;
    int count() const;
    // The names of one event's records (recordName of each key).
    QStringList recordNamesForEvent(const QString &hwid, int eventId) const;

    // The folders whose files records may name (the data root, the event folders...); with none
    // set, any file. A file is judged by its real place, links resolved.
    void setPlaces(const QStringList &folders);
    void addPlace(const QString &folder);
    bool isBoothFile(const QString &path) const;

    static QString recordName(const QString &key);
    QString asideDir() const { return m_dir + QStringLiteral("_unreadable"); }

    // Records that this run works on at the moment (asked for, in flight or about to be): a
    // retry walk leaves them alone.
    void markLive(const QString &token);
    void releaseLive(const QString &token);
    // Marks `token` live unless it already is; false when someone works on it.
    bool claim(const QString &token);

private:
    QString recordPath(const QString &hwid, int eventId, const QString &key) const;
    // The key's record on disk, empty when there is none; with the mutex held.
    QString findRecord(const QString &key) const;
    static Entry read(const QString &path, bool *ok);
    void moveAside(const QString &path) const;

    const QString m_dir;
    mutable QMutex m_mutex;
    QSet<QString> m_unsynced; // record paths written without sync
    QString m_runId;
    quint64 m_counter = 0;
    mutable QMutex m_liveMutex;
    QSet<QString> m_live;
    mutable QMutex m_placesMutex;
    QStringList m_places; // cleaned, each with a trailing slash
};
