#pragma once

#include <QString>

// A note beside the database file ("<file>-clean") that the last process to use it closed it
// cleanly, with the file's size, modification time and identity at that moment. A start that
// finds a matching note can skip reading the whole file for damage: nothing has written the file
// since a close that left it consistent. A start without one (a kill, a crash, a power cut, a file
// changed or replaced by another program) reads it whole before the first write.
namespace CleanCloseMark {

QString markPath(const QString &databasePath);

// Removes the note and says whether it vouched for the file as it is now: same size, time, inode
// and device, and no write-ahead log with content beside it. False when the note is missing,
// unreadable, stale, or could not be removed (it must not outlive this run's writes).
bool take(const QString &databasePath);

// Whether a note is there and vouches for the file itself as it is now (the journals beside it
// not looked at); the note is left in place.
bool vouchesForFile(const QString &databasePath);

// After the last connection to the file has closed: writes the note when the file closed cleanly
// (its write-ahead log is gone). The note's own time is made later than the file's, so that any
// later write to the file moves the file's time past the recorded one even on a coarse clock.
// False when no note was left.
bool write(const QString &databasePath);

} // namespace CleanCloseMark
