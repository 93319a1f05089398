/*
 * Keeps one JSON record for each waiting upload under <dir>/<hwid>/<event id>/, named by the SHA-1
 * hex of its key, so a request for a key already recorded under the same event writes to the same
 * path. add writes a record without flushing it and gives it a token made of this run's id and a
 * counter; syncPending flushes the records and their folders later. settle removes a record only
 * while its token or file path still matches, and entries walks every record, moving aside any
 * that cannot be read or that name a file outside the places given to setPlaces and addPlace. The
 * live token set lets claim hand a record to only one handler at a time in this run. m_mutex
 * guards record writes and the unsynced set, while separate mutexes guard the places and the live
 * tokens.
 */
#include "cloud/uploadjournal.h"

#include "base/durablefile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>

// The run id is the time in base 36, a dash and a random number in base 36, which tells the tokens
// of one run from those of earlier runs whose counters also began at 1.
UploadJournal::UploadJournal(QString dir)
    : m_dir(std::move(dir))
    , m_runId(QString::number(QDateTime::currentMSecsSinceEpoch(), 36) + QLatin1Char('-')
              + QString::number(QRandomGenerator::global()->generate(), 36))
{
}

QString UploadJournal::recordName(const QString &key)
{
    // 40 hex characters plus ".json"; the name depends only on the key, not on the event.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
           + QStringLiteral(".json");
}

QString UploadJournal::recordPath(const QString &hwid, int eventId, const QString &key) const
{
    return QStringLiteral("%1/%2/%3/%4").arg(m_dir, hwid, QString::number(eventId), recordName(key));
}

// Callers hold m_mutex; the first event folder that has the name wins, in the order the folders
// are listed.
QString UploadJournal::findRecord(const QString &key) const
{
    const QString name = recordName(key);
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QFileInfo &machine : QDir(m_dir).entryInfoList(dirs)) {
        for (const QFileInfo &event : QDir(machine.filePath()).entryInfoList(dirs)) {
            const QString path = event.filePath() + QLatin1Char('/') + name;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return QString();
}

UploadJournal::Entry UploadJournal::read(const QString &path, bool *ok)
{
    Entry e;
    QFile f(path);
    QJsonObject o;
    // Never more than a record can be: a huge file is refused by its size, without reading it.
    if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxRecordBytes)
        o = QJsonDocument::fromJson(f.read(kMaxRecordBytes + 1)).object();
    e.filePath = o.value(QStringLiteral("path")).toString();
    e.key = o.value(QStringLiteral("key")).toString();
    e.hwid = o.value(QStringLiteral("hwid")).toString();
    // A missing eventId reads as 0.
    e.eventId = o.value(QStringLiteral("eventId")).toInt();
    e.sessionId = o.value(QStringLiteral("sessionId")).toString();
    e.rawPath = o.value(QStringLiteral("rawPath")).toString();
    e.token = o.value(QStringLiteral("token")).toString();
    // A record is only what its own name says it is.
    *ok = !e.filePath.isEmpty() && !e.key.isEmpty() && QFileInfo(path).fileName() == recordName(e.key);
    return e;
}

QString UploadJournal::add(Entry &entry, bool live)
{
    QMutexLocker lock(&m_mutex);
    const QString path = recordPath(entry.hwid, entry.eventId, entry.key);
    // Every add gets a fresh token, even for the same key, so settling an older request leaves the
    // newer record alone.
    entry.token = m_runId + QLatin1Char('-') + QString::number(++m_counter);
    // Marked live before the write, so a walk that reads the new record cannot claim it while this
    // request handles it.
    if (live)
        markLive(entry.token);
    QJsonObject o;
    o.insert(QStringLiteral("path"), entry.filePath);
    o.insert(QStringLiteral("key"), entry.key);
    o.insert(QStringLiteral("hwid"), entry.hwid);
    o.insert(QStringLiteral("eventId"), entry.eventId);
    o.insert(QStringLiteral("sessionId"), entry.sessionId);
    // Left out when empty; read gives an empty rawPath back for it.
    if (!entry.rawPath.isEmpty())
        o.insert(QStringLiteral("rawPath"), entry.rawPath);
    o.insert(QStringLiteral("token"), entry.token);
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Checked before the write, so read never meets a record that it would refuse by its size.
    if (bytes.size() > kMaxRecordBytes) {
        qCritical() << "[S3Uploader] Upload record too large, not kept:" << entry.key.left(200);
        // On failure the token is released and cleared, so the caller sees an empty token and
        // nothing stays marked live.
        releaseLive(entry.token);
        entry.token.clear();
        return QString();
    }
    if (!QDir().mkpath(folder) || !DurableFile::write(path, bytes, false)) {
        qCritical() << "[S3Uploader] Cannot record upload" << entry.key << "in" << folder;
        releaseLive(entry.token);
        entry.token.clear();
        return QString();
    }
    // Written now but not yet flushed; syncPending picks the path up from here.
    m_unsynced.insert(path);
    return entry.token;
}

bool UploadJournal::syncPending()
{
    // Flushed outside the lock: a GUI thread adding a record never waits for the disk.
    QSet<QString> unsynced;
    {
        QMutexLocker lock(&m_mutex);
        // Takes the whole set and leaves m_unsynced empty; records added meanwhile wait for the
        // next call.
        unsynced.swap(m_unsynced);
    }
    if (unsynced.isEmpty())
        return true;
    bool ok = true;
    QSet<QString> folders;
    for (const QString &path : std::as_const(unsynced)) {
        // A record settled meanwhile needs no flush.
        if (DurableFile::syncFile(path))
            folders.insert(QFileInfo(path).absolutePath());
        else if (QFileInfo::exists(path))
            ok = false;
    }
    for (const QString &folder : std::as_const(folders)) {
        // A new machine or event folder must itself be on the disk for the record to be found.
        ok = DurableFile::syncDirectory(folder) && ok;
        // The event folder's flush keeps the record's entry; the flush of the machine folder above
        // it keeps the event folder's entry, and m_dir keeps the machine folder's.
        ok = DurableFile::syncDirectory(QFileInfo(folder).absolutePath()) && ok;
    }
    return DurableFile::syncDirectory(m_dir) && ok;
}

void UploadJournal::settle(const QString &key, const QString &token, const QString &filePath)
{
    // With neither a token nor a path, no record could match.
    if (token.isEmpty() && filePath.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    const QString path = findRecord(key);
    if (path.isEmpty())
        return;
    bool ok = false;
    const Entry e = read(path, &ok);
    // The record is settled when either the token or the path matches.
    const bool same = ok && ((!token.isEmpty() && e.token == token) || (!filePath.isEmpty() && e.filePath == filePath));
    if (!same)
        return; // a newer request for the key
    QFile::remove(path);
    // Dropped so that syncPending does not try to flush the removed file.
    m_unsynced.remove(path);
    QDir folder = QFileInfo(path).absoluteDir();
    const QString event = folder.dirName();
    // rmdir removes only empty folders, so the event folder goes with its last record and the
    // machine folder with its last event folder.
    if (folder.cdUp() && folder.rmdir(event)) {
        const QString machine = folder.dirName();
        if (folder.cdUp())
            folder.rmdir(machine);
    }
}

bool UploadJournal::entryFor(const QString &key, Entry *out) const
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        // The lock covers only the search; reading needs none, since records are replaced and
        // removed whole.
        path = findRecord(key);
    }
    if (path.isEmpty())
        return false;
    bool ok = false;
    *out = read(path, &ok);
    // Also false when the record holds a different key that happens to have the same name.
    return ok && out->key == key;
}

void UploadJournal::moveAside(const QString &path) const
{
    const QString relative = QDir(m_dir).relativeFilePath(path);
    QString target = asideDir() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // When the target is taken, the names tried next are x.json.1, then x.json.2 and so on.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = asideDir() + QLatin1Char('/') + relative + QLatin1Char('.') + QString::number(n);
    // Nothing is logged when the record vanished before the rename.
    if (QFile::rename(path, target))
        qWarning() << "[S3Uploader] Unreadable upload record moved aside:" << path << "->" << target;
    else if (QFileInfo::exists(path))
        qCritical() << "[S3Uploader] Unreadable upload record could not be moved aside:" << path;
}

// Records are replaced and removed by rename and unlink, so reading needs no lock.
QList<UploadJournal::Entry> UploadJournal::entries(const std::atomic<bool> *stop) const
{
    QList<Entry> out;
    QDirIterator it(m_dir, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The stop flag is checked before each record, so a shutdown returns the records read so
        // far.
        if (stop && stop->load())
            break;
        const QString path = it.next();
        bool ok = false;
        Entry e = read(path, &ok);
        if (ok && !isBoothFile(e.filePath)) {
            qWarning() << "[S3Uploader] Upload record names a folder or a file outside the booth's folders:"
                       << e.filePath.left(300);
            ok = false;
        }
        if (!ok) {
            // Settled meanwhile: nothing to move.
            if (QFileInfo::exists(path))
                moveAside(path);
            continue;
        }
        out.append(std::move(e));
    }
    return out;
}

namespace {
QString placeOf(const QString &folder)
{
    const QFileInfo info(folder);
    const QString real = info.canonicalFilePath();
    // The canonical path is empty for a folder that does not exist, so the cleaned absolute path
    // is used. The trailing slash keeps "/data/ev1" from matching files under "/data/ev10".
    return (real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real) + QLatin1Char('/');
}
} // namespace

void UploadJournal::setPlaces(const QStringList &folders)
{
    QStringList places;
    for (const QString &folder : folders)
        if (!folder.isEmpty())
            places.append(placeOf(folder));
    QMutexLocker lock(&m_placesMutex);
    m_places = places;
}

void UploadJournal::addPlace(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString place = placeOf(folder);
    QMutexLocker lock(&m_placesMutex);
    if (!m_places.contains(place))
        m_places.append(place);
}

bool UploadJournal::isBoothFile(const QString &path) const
{
    const QFileInfo info(path);
    // A folder is never a booth file.
    if (info.isDir())
        return false;
    // A file that is gone is settled when its upload finds it missing.
    const QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    QMutexLocker lock(&m_placesMutex);
    // With no places set, every path passes.
    if (m_places.isEmpty())
        return true;
    return std::any_of(m_places.cbegin(), m_places.cend(), [&](const QString &place) { return real.startsWith(place); });
}

void UploadJournal::markLive(const QString &token)
{
    if (token.isEmpty())
        return;
    QMutexLocker lock(&m_liveMutex);
    m_live.insert(token);
}

void UploadJournal::releaseLive(const QString &token)
{
    if (token.isEmpty())
        return;
    QMutexLocker lock(&m_liveMutex);
    m_live.remove(token);
}

bool UploadJournal::claim(const QString &token)
{
    QMutexLocker lock(&m_liveMutex);
    // A token already live cannot be claimed; a successful claim marks it live, so a second claim
    // fails until releaseLive.
    if (m_live.contains(token))
        return false;
    m_live.insert(token);
    return true;
}

int UploadJournal::count() const
{
    int n = 0;
    // Every .json file counts, including ones that read would refuse.
    QDirIterator it(m_dir, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QStringList UploadJournal::recordNamesForEvent(const QString &hwid, int eventId) const
{
    // Gives names only; no record is read.
    return QDir(QStringLiteral("%1/%2/%3").arg(m_dir, hwid, QString::number(eventId)))
        .entryList({QStringLiteral("*.json")}, QDir::Files);
}
