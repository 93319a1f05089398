#include "db/cleanclosemark.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <sys/stat.h>
#include <fcntl.h>

namespace CleanCloseMark {

namespace {

struct FileState
{
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileState &o) const
    {
        return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds && inode == o.inode
            && device == o.device;
    }
    bool modifiedBefore(const FileState &o) const
    {
        return seconds < o.seconds || (seconds == o.seconds && nanoseconds < o.nanoseconds);
    }
};

bool stateOf(const QString &path, FileState *state)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    state->size = st.st_size;
    state->seconds = st.st_mtim.tv_sec;
    state->nanoseconds = st.st_mtim.tv_nsec;
    state->inode = st.st_ino;
    state->device = st.st_dev;
    return true;
}

const char kTag[] = "marquelan clean close 1";

QByteArray text(const FileState &s)
{
    return QByteArray(kTag) + '\n' + QByteArray::number(s.size) + ' ' + QByteArray::number(s.seconds) + ' '
        + QByteArray::number(s.nanoseconds) + ' ' + QByteArray::number(s.inode) + ' '
        + QByteArray::number(s.device) + '\n';
}

// A journal beside the file holds changes the file itself does not show yet.
bool journalWithContent(const QString &databasePath)
{
    for (const char *suffix : {"-wal", "-journal"}) {
        const QFileInfo journal(databasePath + QLatin1String(suffix));
        if (journal.exists() && journal.size() > 0)
            return true;
    }
    return false;
}

} // namespace

QString markPath(const QString &databasePath)
{
    return databasePath + QStringLiteral("-clean");
}

bool take(const QString &databasePath)
{
    QFile mark(markPath(databasePath));
    if (!mark.exists())
        return false;
    QByteArray recorded;
    if (mark.open(QIODevice::ReadOnly))
        recorded = mark.read(256);
    mark.close();
    // Gone before the first write of this run, so a run that ends without closing leaves none.
    if (!mark.remove() && mark.exists())
        return false;
    FileState now;
    return stateOf(databasePath, &now) && recorded == text(now) && !journalWithContent(databasePath);
}

bool vouchesForFile(const QString &databasePath)
{
    QFile mark(markPath(databasePath));
    FileState now;
    return mark.open(QIODevice::ReadOnly) && stateOf(databasePath, &now) && mark.read(256) == text(now);
}

bool write(const QString &databasePath)
{
    const QString path = markPath(databasePath);
    QFile::remove(path);
    FileState closed;
    // A log still beside the file means another connection keeps it open, or the close did not
    // finish: the next start reads the file whole.
    if (QFileInfo::exists(databasePath + QStringLiteral("-wal")) || journalWithContent(databasePath)
        || !stateOf(databasePath, &closed))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text(closed)) < 0 || !file.commit())
        return false;
    // Beside the database, as private as it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // File times come from a clock that may tick only every few milliseconds (or seconds, on some
    // file systems): until the note's time is past the file's, a write in the same tick would
    // leave the file's time as recorded.
    QElapsedTimer waited;
    waited.start();
    FileState note;
    while (stateOf(path, &note) && !closed.modifiedBefore(note) && waited.elapsed() < 2500) {
        QThread::msleep(1);
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    }
    FileState after;
    if (!stateOf(path, &note) || !closed.modifiedBefore(note) || !stateOf(databasePath, &after)
        || !(after == closed)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace CleanCloseMark
