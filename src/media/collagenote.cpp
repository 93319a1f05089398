/*
 * Keeps one session's pending collage as a small JSON file so start-up recovery can take it up.
 * toJson and fromJson turn a note into and out of compact JSON, and pathFor names its file by the
 * SHA-1 hex of the session id inside dir(). write, sync and remove create, flush and delete that
 * file, syncing the folder so the name change survives a power cut. files lists what lies there,
 * and read loads one note, moving anything it cannot trust into a sibling folder.
 */
#include "media/collagenote.h"

#include "base/apppaths.h"
#include "base/durablefile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A note is a few kilobytes; anything larger is not one.
constexpr qint64 kMaxNoteBytes = 1024 * 1024;
} // namespace

// The event and session sit at the top level and the job's fields in a nested "job" object;
// fromJson reads back exactly these keys.
QByteArray CollageNote::toJson() const
{
    QJsonObject j;
    j.insert(QStringLiteral("photos"), QJsonArray::fromStringList(job.photos));
    j.insert(QStringLiteral("transforms"), QJsonArray::fromVariantList(job.transforms));
    j.insert(QStringLiteral("slots"), QJsonArray::fromVariantList(job.slotList));
    j.insert(QStringLiteral("frame"), job.framePath);
    j.insert(QStringLiteral("output"), job.outputPath);
    j.insert(QStringLiteral("printer"), job.printer);
    j.insert(QStringLiteral("cutMode"), job.cutMode);
    j.insert(QStringLiteral("cutShift"), job.cutShift);
    j.insert(QStringLiteral("kerf"), job.kerf);
    j.insert(QStringLiteral("wideFrame"), job.wideFrame);
    j.insert(QStringLiteral("stripFrame"), job.stripFrame);
    return QJsonDocument(QJsonObject{{QStringLiteral("eventId"), eventId},
                                     {QStringLiteral("sessionId"), sessionId},
                                     {QStringLiteral("job"), j}})
        .toJson(QJsonDocument::Compact);
}

CollageNote CollageNote::fromJson(const QByteArray &json)
{
    // Bytes that are not a JSON object give an empty object here, so every field falls back to its
    // default.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QJsonObject j = o.value(QStringLiteral("job")).toObject();
    CollageNote note;
    note.sessionId = o.value(QStringLiteral("sessionId")).toString();
    for (const QJsonValue &v : j.value(QStringLiteral("photos")).toArray())
        note.job.photos.append(v.toString());
    note.job.transforms = j.value(QStringLiteral("transforms")).toArray().toVariantList();
    note.job.slotList = j.value(QStringLiteral("slots")).toArray().toVariantList();
    note.job.framePath = j.value(QStringLiteral("frame")).toString();
    note.job.outputPath = j.value(QStringLiteral("output")).toString();
    note.job.printer = j.value(QStringLiteral("printer")).toString();
    note.job.cutMode = j.value(QStringLiteral("cutMode")).toBool();
    note.job.cutShift = j.value(QStringLiteral("cutShift")).toInt();
    note.job.kerf = j.value(QStringLiteral("kerf")).toInt();
    note.job.wideFrame = j.value(QStringLiteral("wideFrame")).toBool();
    note.job.stripFrame = j.value(QStringLiteral("stripFrame")).toBool();
    // Fields are filled even from a partial note; only eventId tells callers the note is usable.
    // It stays 0 unless the stored id is positive, the session, photos, slots and frame are
    // present, and the output path is absolute; transforms may be empty.
    const int id = o.value(QStringLiteral("eventId")).toInt();
    const bool whole = !note.sessionId.isEmpty() && !note.job.photos.isEmpty() && !note.job.slotList.isEmpty()
                       && !note.job.framePath.isEmpty() && QFileInfo(note.job.outputPath).isAbsolute();
    if (id > 0 && whole)
        note.eventId = id;
    return note;
}

QString CollageNote::dir()
{
    const AppPaths *paths = AppPaths::instance();
    // Empty when there is no AppPaths instance or no data root; pathFor then gives an empty path,
    // so write fails and sync, remove and files do nothing.
    return paths && !paths->dataRoot().isEmpty() ? paths->dataRoot() + QStringLiteral("/pending_collages") : QString();
}

QString CollageNote::pathFor(const QString &sessionId)
{
    const QString folder = dir();
    if (folder.isEmpty() || sessionId.isEmpty())
        return QString();
    // Hashing gives every session id a fixed 40-character hex name, so the id's characters never
    // reach the file system and one session always maps to the same file.
    return folder + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(sessionId.toUtf8(), QCryptographicHash::Sha1).toHex())
           + QStringLiteral(".json");
}

bool CollageNote::write(bool syncIt) const
{
    const QString path = pathFor(sessionId);
    // The folder is made on each write, since nothing else in this file creates it.
    if (path.isEmpty() || !QDir().mkpath(dir()) || !DurableFile::write(path, toJson(), syncIt)) {
        qWarning() << "[CollageMaker] cannot note the session's collage; a stop before it is recorded loses it:"
                   << sessionId;
        return false;
    }
    return true;
}

void CollageNote::sync(const QString &sessionId)
{
    const QString path = pathFor(sessionId);
    // The folder is flushed only after the file itself has been flushed, so the new name is made
    // durable only once its contents are.
    if (!path.isEmpty() && DurableFile::syncFile(path))
        DurableFile::syncDirectory(dir());
}

void CollageNote::remove(const QString &sessionId)
{
    const QString path = pathFor(sessionId);
    // A file already gone removes nothing and leaves the folder unsynced.
    if (!path.isEmpty() && QFile::remove(path))
        DurableFile::syncDirectory(dir());
}

QStringList CollageNote::files()
{
    QStringList out;
    const QString folder = dir();
    if (folder.isEmpty())
        return out;
    // QDir::Name sorts by the hashed names, so the order says nothing about when the sessions ran.
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        out.append(info.absoluteFilePath());
    return out;
}

CollageNote CollageNote::read(const QString &path)
{
    CollageNote note;
    QFile f(path);
    if (!f.exists())
        return note; // recorded meanwhile
    // A file that cannot be opened or exceeds kMaxNoteBytes is never parsed, which leaves eventId
    // 0 so it is set aside below.
    if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxNoteBytes)
        note = fromJson(f.readAll());
    f.close();
    // A note must also lie under the name its own session hashes to; one renamed or copied to
    // another file is treated as unreadable.
    if (note.eventId > 0 && QFileInfo(pathFor(note.sessionId)).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return note;
    qWarning() << "[CollageMaker] unreadable collage note set aside:" << path;
    const QString aside = dir() + QStringLiteral("_unreadable");
    QDir().mkpath(aside);
    const QString target = aside + QLatin1Char('/') + QFileInfo(path).fileName();
    // An earlier set-aside file of the same name is removed first so the rename can take its
    // place.
    QFile::remove(target);
    QFile::rename(path, target);
    return CollageNote();
}
