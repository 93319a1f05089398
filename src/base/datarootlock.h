#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One program per data root: an exclusive lock on a file in the root, held for the whole run and
// taken before anything in the root (or the recording folders beside it) is touched. A second
// copy started on the same root (an autostart beside a manual start) finds it held and must leave
// the first copy's database, recordings and cash alone. The kernel lock goes with the process,
// so a lock file a killed run left is taken over at the next start.
class DataRootLock
{
public:
    // The exit code of a copy that found the data root held by another.
    static constexpr int kHeldByAnotherExitCode = 3;

    enum class Result { Acquired, HeldByAnother, Unavailable };

    explicit DataRootLock(const QString &dataRoot);
    ~DataRootLock();
    DataRootLock(const DataRootLock &) = delete;
    DataRootLock &operator=(const DataRootLock &) = delete;

    // Never waits: a held lock answers HeldByAnother at once. Unavailable when the lock file
    // cannot be made at all (read-only or full root); `why()` says what happened.
    Result acquire();
    void release();
    bool held() const;
    QString path() const { return m_path; }
    // Who holds it (process id and host) or why it could not be taken.
    QString why() const { return m_why; }

private:
    QString m_path;
    QString m_why;
    std::unique_ptr<QLockFile> m_lock;
};
