/*
 * Each write or copy goes first to a hidden .part file beside the target, is optionally flushed,
 * then renamed over the target, with the folder flushed after the rename when sync is set.
 */
#include "base/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace DurableFile {

namespace {
QString partName(const QString &path)
{
    const QFileInfo info(path);
    // For /data/a.json the part file is /data/.a.json.part; keeping it in the same folder keeps
    // the rename on one file system.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

bool syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc;
    do {
        // An fsync interrupted by a signal is retried rather than reported as a failure.
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

bool finish(const QString &part, const QString &path, bool sync)
{
    // The data is flushed before the rename, so the target name never points at unflushed bytes;
    // any failure removes the part file.
    if (sync && !syncFile(part)) {
        QFile::remove(part);
        return false;
    }
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return !sync || syncDirectory(QFileInfo(path).absolutePath());
}
} // namespace

bool syncFile(const QString &path)
{
    return syncPath(path, O_RDONLY);
}

bool syncDirectory(const QString &path)
{
    return syncPath(path, O_RDONLY | O_DIRECTORY);
}

bool write(const QString &path, const QByteArray &bytes, bool sync)
{
    const QString part = partName(path);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(part);
        return false;
    }
    file.close();
    return finish(part, path, sync);
}

bool copy(const QString &from, const QString &to, bool sync)
{
    const QString part = partName(to);
    // A part file left by an earlier killed copy is removed first, as QFile::copy does not
    // overwrite an existing file.
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return false;
    return finish(part, to, sync);
}

} // namespace DurableFile
