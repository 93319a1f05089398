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

// Copies a damaged log beside it ("<log>.damaged-<time>"), flushed to the disk. Empty `copyPath`
// and true when there was nothing to keep; false when the copy could not be made.
bool keepIfDamaged(const QString &walPath, QString *problemText, QString *copyPath);

} // namespace WriteAheadLogCheck
