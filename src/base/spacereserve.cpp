#include "base/spacereserve.h"

#include "base/apppaths.h"
#include "base/durablefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Below this a record, a manifest or a database page may no longer fit.
constexpr qint64 kFullBelowBytes = 256 * 1024;

// What ensure() makes from `room` bytes free (with no reserve yet): 0 when too little.
qint64 sizeFor(qint64 room)
{
    const qint64 size = room >= 2 * SpaceReserve::kBytes
                            ? SpaceReserve::kBytes
                            : std::min(SpaceReserve::kBytes, (room - SpaceReserve::kLeaveFreeBytes) / 4096 * 4096);
    return size >= SpaceReserve::kMinBytes ? size : 0;
}
} // namespace

SpaceReserve &SpaceReserve::instance()
{
    static SpaceReserve reserve(AppPaths::instance()->dataRoot() + QStringLiteral("/space_reserve"));
    return reserve;
}

SpaceReserve::SpaceReserve(QString path)
    : m_path(std::move(path))
{
}

bool SpaceReserve::isFull(const QString &folder)
{
    QString existing = folder;
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath() == existing ? QString() : QFileInfo(existing).absolutePath();
    if (existing.isEmpty())
        return false;
    const QStorageInfo storage(existing);
    return storage.isValid() && storage.bytesAvailable() < kFullBelowBytes;
}

bool SpaceReserve::ensure()
{
    QMutexLocker lock(&m_mutex);
    const QFileInfo info(m_path);
    const qint64 have = info.exists() ? info.size() : 0;
    if (have >= kBytes)
        return true;
    if (!QDir().mkpath(info.absolutePath()))
        return have > 0;
    const QStorageInfo storage(info.absolutePath());
    if (!storage.isValid())
        return have > 0;
    // A booth started on a nearly full disk keeps what reserve it can: without one, the note of
    // a save that waits for room could only go to the runtime folder, which a reboot empties.
    const qint64 room = storage.bytesAvailable() + have;
    if (have > 0 && room < 2 * kBytes)
        return true; // a smaller reserve grows only into the whole one
    const qint64 size = sizeFor(room);
    if (size <= have)
        return have > 0;
    // Blocks really taken (not a sparse file), through a temporary name: a reserve is whole or absent.
    const QString part = m_path + QStringLiteral(".part");
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return have > 0;
    const int rc = ::posix_fallocate(fd, 0, size);
    bool ok = rc == 0;
    if (rc == EOPNOTSUPP || rc == EINVAL) {
        // A file system without fallocate: write the blocks.
        const QByteArray zeros(64 * 1024, '\0');
        ok = true;
        for (qint64 done = 0; ok && done < size; done += zeros.size())
            ok = ::write(fd, zeros.constData(), size_t(zeros.size())) == zeros.size();
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_path).constData()) != 0) {
        QFile::remove(part);
        return have > 0;
    }
    DurableFile::syncDirectory(info.absolutePath());
    return true;
}

bool SpaceReserve::inPlaceOrRoomFor() const
{
    const QFileInfo info(m_path);
    if (info.exists() && info.size() > 0)
        return true;
    QString folder = info.absolutePath();
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo storage(folder);
    return !storage.isValid() || sizeFor(storage.bytesAvailable()) > 0;
}

bool SpaceReserve::release()
{
    QMutexLocker lock(&m_mutex);
    const QFileInfo info(m_path);
    if (!info.exists())
        return false;
    const bool freed = QFile::remove(m_path);
    if (freed)
        qWarning() << "[Storage] Disk full: the space reserve was given up for the guests' photos";
    return freed;
}
