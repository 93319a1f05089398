#pragma once

#include <QMutex>
#include <QString>

// A file of a few megabytes that the booth keeps in its data root and gives up when the disk is
// full, so that what keeps a guest's photos recoverable (their rows, upload records, a note of a
// save that must be done again) can still be written. Made again once there is room. Files are
// touched only by the calls; thread-safe.
class SpaceReserve
{
public:
    static constexpr qint64 kBytes = 2 * 1024 * 1024;
    // With less room than twice kBytes a smaller reserve is kept (still room for a session's
    // note and upload records), leaving kLeaveFreeBytes for the booth's work; none below kMinBytes.
    static constexpr qint64 kMinBytes = 128 * 1024;
    static constexpr qint64 kLeaveFreeBytes = 512 * 1024;

    // The data root's reserve (<data root>/space_reserve).
    static SpaceReserve &instance();
    explicit SpaceReserve(QString path);

    QString path() const { return m_path; }
    // Makes the reserve when it is missing: kBytes when the disk keeps as much again free,
    // otherwise as much as leaves kLeaveFreeBytes (at least kMinBytes); a smaller one grows once
    // there is room. True when a reserve is in place afterwards.
    bool ensure();
    // Whether a reserve is in place, or there is room enough for ensure() to make one (at least
    // kMinBytes with kLeaveFreeBytes left free).
    bool inPlaceOrRoomFor() const;
    // Gives the reserve up; true when it held space.
    bool release();
    // Whether the folder's file system has no room left for a small write (a few pages).
    static bool isFull(const QString &folder);

private:
    const QString m_path;
    QMutex m_mutex;
};
