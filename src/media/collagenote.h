#pragma once

#include "imaging/collagejob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// A session's collage from the moment it is asked for until it is recorded (its upload kept in
// the upload journal, then its row written): one small file per session under
// <data root>/pending_collages. A kill between composing and recording leaves what the next start
// needs to record the composed file, or to compose it again from the same photos and frame.
struct CollageNote
{
    int eventId = 0;
    QString sessionId;
    CollageJob job; // what is (or was) composed, and where it is written

    QByteArray toJson() const;
    // eventId 0 when the bytes are not a note.
    static CollageNote fromJson(const QByteArray &json);

    static QString dir();
    static QString pathFor(const QString &sessionId);
    // Whole or absent at any moment of a kill; flushed for a power cut when `sync`.
    bool write(bool sync) const;
    // Flushes a note written without sync (a worker's job).
    static void sync(const QString &sessionId);
    static void remove(const QString &sessionId);
    // The notes lying there now (paths; nothing is read).
    static QStringList files();
    // One note; an unreadable one is set aside into <dir>_unreadable (eventId 0 then).
    static CollageNote read(const QString &path);
};

// The upload journal's side of recording a session's collage: its upload is recorded before its
// row is written, so that a kill between the row and the upload request loses neither. Handed in
// by start-up (the uploader lives in a library below this one); both members run on any thread.
struct CollageUploadKeeper
{
    // Records the upload of the session's collage (the key the collage upload uses), as asked for
    // in a moment. With `keepEarlier`, a record that an earlier run left for that key stands (the
    // uploader's retry walk sends it) and nothing is written. 1 recorded now, 0 an earlier record
    // stands, -1 not written.
    std::function<int(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId,
                      const QString &rawPath, bool keepEarlier)>
        keep;
    // Flushes what `keep` recorded to the disk; the caller's thread waits for it.
    std::function<bool()> flush;

    explicit operator bool() const { return bool(keep) && bool(flush); }
};
