#pragma once

#include <QString>

// The write-ahead log a run left beside the database, checked before anything opens the file.
// SQLite takes a log's commits only up to its first frame that does not check out, and ignores a
// log whose header does not, without a word; the next commit then writes over it. A log that does
// not check out is copied aside first, so the last run's commits can still be got back by hand.
namespace WriteAheadLogCheck {

// Empty when the log at `walPath` is absent, empty or sound; otherwise what is wrong with it. A
// log is sound when its header checks out and its frames of the header's generation check out
// to the end of the file; frames of an older generation after them (a log started again after a
// checkpoint) and a transaction that never committed are what SQLite leaves, not damage.
QString problem(const QString &walPath);

// Empty when the commits SQLite would replay from the log at `walPath` can be those of the
// database file at `databasePath` (or there are none); otherwise why they cannot. SQLite ties a
// log to no file: it replays whatever log lies beside the file, also one older than the file's
// last checkpoint (a kept copy put back), over newer pages and without a word. Told from what
// never goes back in a file's life: its page size, the schema cookie of its first page (every
// schema change and VACUUM raises it) and, without VACUUM or automatic vacuuming, its length.
QString mismatch(const QString &databasePath, const QString &walPath);

// The copy kept of a damaged log (or a log set aside) beside `walPath` that the log there is,
// byte for byte; empty when it is none of them.
QString keptCopyMatching(const QString &walPath);

// Moves a log that is not the file's out of SQLite's way ("<log>.set-aside-<time>"), the folder
// flushed to the disk. False when it could not be moved.
bool setAside(const QString &walPath, QString *asidePath);

// Copies a damaged log beside it ("<log>.damaged-<time>"), flushed to the disk. Empty `copyPath`
// and true when there was nothing to keep; false when the copy could not be made.
bool keepIfDamaged(const QString &walPath, QString *problemText, QString *copyPath);

} // namespace WriteAheadLogCheck
