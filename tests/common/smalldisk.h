#pragma once
// A small file system standing in for a full disk: a tmpfs of a chosen size mounted in a mount
// namespace private to the test process, so nothing is left mounted whatever way the test ends.
// Needs root (as CI runs); enter() says why when it cannot.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk
{
public:
    // Mounts a tmpfs of `megabytes` at `dir` (made when missing); an empty error on success.
    static QString mount(const QString &dir, int megabytes)
    {
        if (const QString error = enter(); !error.isEmpty())
            return error;
        QDir().mkpath(dir);
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) != 0)
            return QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    static void unmount(const QString &dir) { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); }

    // Makes `dir` (made when missing) read-only for this process, as `mount --bind D D;
    // mount -o remount,bind,ro D` does; unmount() makes it writable again.
    static QString makeReadOnly(const QString &dir)
    {
        if (const QString error = enter(); !error.isEmpty())
            return error;
        QDir().mkpath(dir);
        const QByteArray path = QFile::encodeName(dir);
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("bind mount: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("read-only remount: ") + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }

    // Writes `path` until the file system holding it has no byte left; its size.
    static qint64 fill(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return -1;
        qint64 written = 0;
        const QByteArray block(1024 * 1024, 'f');
        for (qint64 chunk = block.size(); chunk >= 512; chunk /= 2) {
            while (true) {
                const ssize_t n = ::write(fd, block.constData(), size_t(chunk));
                if (n <= 0)
                    break;
                written += n;
            }
        }
        ::fsync(fd);
        ::close(fd);
        return written;
    }
    // The test process's own mount namespace, entered once.
    static QString enter()
    {
        static bool privateNamespace = false;
        if (privateNamespace)
            return QString();
        if (::geteuid() != 0)
            return QStringLiteral("a small disk needs root (mount namespace and tmpfs)");
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
        // Mounts made here stay here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("making / private: ") + QString::fromLocal8Bit(std::strerror(errno));
        privateNamespace = true;
        return QString();
    }
    static qint64 available(const QString &dir)
    {
        QStorageInfo info(dir);
        info.refresh();
        return info.bytesAvailable();
    }
};
