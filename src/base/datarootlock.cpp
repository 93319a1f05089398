/*
 * Wraps a QLockFile named marquelan.lock in the data root. acquire tries it once without waiting
 * and sorts the outcome into acquired, held by another or unavailable, with a reason left in
 * why(); the destructor releases it.
 */
#include "base/datarootlock.h"

#include <QDir>
#include <QLockFile>

// m_path is declared before m_lock, so it is already built when the lock file object is created
// from it.
DataRootLock::DataRootLock(const QString &dataRoot)
    : m_path(QDir(dataRoot).filePath(QStringLiteral("marquelan.lock")))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // Only a dead owner makes the file stale, never its age: a booth runs for days.
    m_lock->setStaleLockTime(0);
}

DataRootLock::~DataRootLock()
{
    release();
}

DataRootLock::Result DataRootLock::acquire()
{
    // A repeated acquire on a lock this object already holds answers Acquired without touching the
    // file.
    if (m_lock->isLocked())
        return Result::Acquired;
    if (m_lock->tryLock(0)) {
        m_why.clear();
        return Result::Acquired;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString app;
        if (m_lock->getLockInfo(&pid, &host, &app))
            m_why = QStringLiteral("held by process %1 (%2) on %3").arg(pid).arg(app, host);
        else
            m_why = QStringLiteral("held by another process");
        return Result::HeldByAnother;
    }
    m_why = m_lock->error() == QLockFile::PermissionError ? QStringLiteral("no permission to create %1").arg(m_path)
                                                          : QStringLiteral("%1 cannot be written").arg(m_path);
    return Result::Unavailable;
}

void DataRootLock::release()
{
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool DataRootLock::held() const
{
    return m_lock && m_lock->isLocked();
}
