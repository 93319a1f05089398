#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

// Record types of the record operations.
#include <QDate>
#include <QJsonArray>
#include <QStringList>
#include <QVariantList>
#include "db/dbrowtypes.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "db/revenuerecord.h"
#include "db/userrecord.h"

#include <functional>
#include <future>
#include <memory>
#include <vector>

class DeferredWriter;
class QSqlError;
class QSqlQuery;

// ---------------------------------------------------------------------------------------------
// Layout of this class:
//   * connection, schema set-up, migration chain, app settings, machine id: databasemanager.cpp
//     and databasemanager_migrations.cpp
//   * record operations (events, photos, sessions, upload queue, vouchers, users, employees,
//     revenue): declared in the section marked "RECORD OPERATIONS" below and implemented in
//     databasemanager_<area>.cpp; record types live in their own headers (eventrecord.h, ...).
// ---------------------------------------------------------------------------------------------

// The booth's one gateway to its SQLite database (data/razaduviva.db). One connection, the
// framework's default one, opened and used on the GUI thread; a worker that needs the database
// opens a connection of its own on the same file.
class DatabaseManager : public QObject
{
    Q_OBJECT
public:
    // One numbered schema change. `run` executes its statements and returns false when the step
    // failed for a reason other than "its change is already there".
    struct MigrationStep
    {
        int version = 0;
        QString progress;       // logged before the step runs
        bool strict = true;     // strict steps stop at their first failing statement
        std::function<bool(DatabaseManager &)> run;
    };

    explicit DatabaseManager(QObject *parent = nullptr);
    ~DatabaseManager() override;

    // The longest a statement on this manager's connection (the GUI thread's) waits for a lock
    // another program holds: far below a frame. A write that would wait longer fails at once,
    // or, for the writes whose callers need no answer from the row, is written later by a
    // thread of its own (deferredWrites()).
    static constexpr int kGuiLockWaitMs = 5;

    // Opens the file (it must be a writable SQLite database or a new one) and brings its schema
    // up to date. False leaves the file's bytes as they were; openLocked() then tells whether
    // another program's lock on the file stopped it (it may pass: call initialize() again).
    bool initialize(const QString &path);
    bool openLocked() const { return m_openLocked; }
    // A write-ahead log the last run left that did not check out (its header or a frame of its
    // generation): what was wrong, and the copy kept beside it before the file was opened (empty
    // when none could be made and the disk was not full). Empty while the log was sound.
    QString damagedLogProblem() const { return m_damagedLogProblem; }
    QString damagedLogCopy() const { return m_damagedLogCopy; }
    // The log could not be this file's (WriteAheadLogCheck::mismatch, or a kept copy put back):
    // it was moved aside to damagedLogCopy() instead of being replayed, and damagedLogProblem()
    // says why.
    bool logSetAside() const { return m_logSetAside; }
    // Writes kept for later because the file was locked, and not yet written.
    int deferredWrites() const;
    // Waits until the writes kept for later are written; false when `timeoutMs` ran out first.
    bool waitForDeferredWrites(int timeoutMs) const;
    // The last write kept for later found the disk too full for its journal: it waits in memory
    // only, and a kill before the lock passes loses it.
    bool deferredJournalFull() const { return m_deferredJournalFull; }
    // Takes the clean-close note of `path` now and, when the last run did not close the file
    // cleanly, starts reading it whole for damage on a worker thread. True when the read was
    // started, so the caller has other work to do meanwhile. initialize() of the same path then
    // waits for what is left of the read on a small file; a large one opens at once and every
    // commit waits until the file has passed (fileRefused() and no commit at all when it has
    // not). `beforeRead` runs on the worker first (tests hold the read there).
    bool startFileCheck(const QString &path, std::function<void()> beforeRead = {});
    // A connection of its own on the file being read (a worker's): its commits wait the same way.
    static void holdWritesUntilChecked(const QSqlDatabase &db);
    bool isOpen() const;
    QSqlDatabase database() const { return m_db; }

    // ---- schema and migrations ----
    bool createTables();
    int getSchemaVersion();
    bool recordSchemaVersion(int version);
    bool addColumnIfMissing(QSqlQuery &query, const QString &alterStatement,
                            const QString &columnName);

    // The whole chain, in order. Steps are appended at the end of the list in
    // databasemanager_migrations.cpp; the current schema version is the last step's number.
    static const std::vector<MigrationStep> &migrationSteps();
    static int latestSchemaVersion();
    // Tests build databases of older versions by stopping the chain after `version`.
    void setMigrationCeiling(int version) { m_migrationCeiling = version; }

    // True when an error text says the change already exists (duplicate column, table exists).
    static bool isAlreadyThere(const QString &errorText);

signals:
    // The whole-file read found damage after initialize() had opened the file: nothing was or
    // will be committed, and closing leaves the file and its log as they were.
    void fileRefused(const QString &path, const QString &damage);
    void deferredJournalFullChanged();
    // A new, changed or deleted event was refused at once because another program holds the file
    // locked.
    void writeRefusedBusy();

public:
    // ---- app settings ----
    QString getSetting(const QString &key, const QString &defaultValue = QString());
    bool setSetting(const QString &key, const QString &value);
    // The same on a worker's own connection; `remember` then takes the value into this
    // manager's cache, on the manager's thread, once the worker wrote it.
    static bool writeSettingOn(const QSqlDatabase &db, const QString &key, const QString &value, QString *error,
                               bool *locked = nullptr);
    void rememberSetting(const QString &key, const QString &value);
    // The last setSetting() that failed found the file locked by another program.
    bool settingRefusedLocked() const { return m_settingRefusedLocked; }

    // The 12-character "absent" default: callers that must tell a missing key from an empty
    // value pass it and compare the answer with it.
    static QString absentKeyMarker();

    // ---- machine identifier ----
    // Stable for this machine across runs; empty only when none could be made or stored.
    QString getMachineHwid();

    // =========================================================================================
    // RECORD OPERATIONS (events, photos, sessions, upload queue, vouchers, users, employees,
    // revenue). Declarations go between the two markers; implementations in
    // databasemanager_<area>.cpp.
    // ---- BEGIN RECORD OPERATIONS ----
    // events (databasemanager_events.cpp)
    int createEvent(const EventRecord &event);
    bool updateEvent(const EventRecord &event);
    // Reads the event whole (list readers leave some columns at their defaults), lets `change`
    // edit it and writes it back; `change` returns false to leave the row as it is.
    enum class EventUpdate { Written, NotFound, Unchanged, Failed };
    EventUpdate updateEvent(int eventId, const std::function<bool(EventRecord &)> &change);
    bool deleteEvent(int eventId);
    EventRecord getEvent(int eventId);
    QList<EventRecord> getAllEvents();
    QList<EventRecord> searchEvents(const QString &query);
    bool duplicateEvent(int eventId);
    int getEventCount();

    // photos, sessions, print counters, upload queue (databasemanager_photos.cpp)
    bool addPhoto(const PhotoRecord &photo);
    QList<PhotoRecord> getPhotosForEvent(int eventId);
    // The same on a connection of the caller's (a worker's own, for long listings).
    static QList<PhotoRecord> photosForEvent(const QSqlDatabase &db, int eventId);
    int getPhotoCountForEvent(int eventId);
    bool updateCollageFilePath(const QString &sessionId, const QString &newPath);
    bool upsertPrintedPhoto(int eventId, const QString &sessionId, const QString &filePath);
    bool insertSession(const QString &sessionId, int eventId, const QString &hwid);
    bool markSessionCompleted(const QString &sessionId);
    SessionRow getSession(const QString &sessionId);
    int getSessionCountForEvent(int eventId);
    bool incrementPrintCount(int eventId, int count, bool cut);
    // Counts the print recorded as `printId` once: a second call for it changes nothing.
    bool incrementPrintCountOnce(const QString &printId, int eventId, int count, bool cut);
    int getPrintCount(int eventId);
    int getPrintCountCut(int eventId);
    int getPrintCountNoCut(int eventId);
    bool addPhotoToSession(int photoId, const QString &sessionId);
    // photo_count of a session := its "original" photos rows, on the given connection (a worker
    // that wrote the rows passes its own). False when the statement failed.
    static bool refreshSessionPhotoCount(const QSqlDatabase &db, const QString &sessionId);
    bool addToUploadQueue(int photoId, const QString &sessionId, const QString &s3Path,
                          const QString &localPath);
    bool updateUploadStatus(int queueId, const QString &status);
    QList<PendingUploadRow> getPendingUploads();

    // vouchers (databasemanager_vouchers.cpp)
    bool insertVoucher(const QString &code, const QString &type, int value, int employeeId,
                       const QString &validFrom, const QString &validUntil, const QString &shift,
                       bool isReusable, int maxUses);
    bool markVoucherUsed(const QString &code, const QString &sessionId, int usedByEmployeeId,
                         int paidAmount);
    bool deleteVoucher(const QString &code);
    VoucherRow getVoucher(const QString &code);
    QVariantList getVouchers(const QString &filter, int employeeId);
    int getVoucherCount(const QString &filter, int employeeId);
    // `ok` (optional) turns false when the database refused a row or the commit.
    int upsertCloudVouchers(const QJsonArray &vouchers, bool *ok = nullptr);
    int pruneCloudVouchers(const QStringList &keepRemoteIds, bool *ok = nullptr);

    // users and employees (databasemanager_users.cpp); digests come from PasswordHash
    bool registerUser(const QString &fullName, const QString &phone, const QString &passwordHash);
    bool getUserByPhone(const QString &phone, UserRecord &user);
    bool getUserByName(const QString &fullName, UserRecord &user);
    bool updateUserLastLogin(const QString &phone);
    // Replaces a user's stored digest, e.g. to upgrade a legacy one after a good sign-in.
    bool updateUserPasswordHash(const QString &phone, const QString &passwordHash);
    bool userExists(const QString &phone);
    int createEmployee(const QString &fullName, const QString &prefix, const QString &passHash);
    bool updateEmployeePassword(int id, const QString &passHash);
    bool updateEmployeeName(int id, const QString &fullName);
    bool deleteEmployee(int id);
    bool employeePrefixExists(const QString &prefix);
    EmployeeRow getEmployee(int id);
    EmployeeRow getEmployeeByName(const QString &fullName);
    QVariantList getEmployees();

    // revenue (databasemanager_revenue.cpp); totals are 64-bit
    // With `deferWhenLocked`, a record that finds the file locked by another program is kept for
    // later (journaled, written once the lock passes) and the answer is true. `alsoInTransaction`
    // runs once the row is written, inside the same transaction: what must change with the record
    // (the bill acceptor's books for cash), so that a kill leaves both or neither. The row stands
    // only when it returns true; such a record is never deferred.
    bool logRevenueRecord(const RevenueRecord &record, bool deferWhenLocked = false,
                          const std::function<bool()> &alsoInTransaction = {});
    bool clearRevenueRecords();
    RevenueSummary getRevenueSummary(int employeeId);
    // A valid day keeps only the records of that local day.
    QVariantList getRevenueRecords(const QString &sortBy, int employeeId, const QDate &day = QDate());
    bool exportRevenueToCSV(const QString &filePath);
    static QString csvEscape(const QString &field);

private:
    int readPrintCounter(int eventId, const char *sql, bool warnWhenMissing);

public:
    // ---- END RECORD OPERATIONS ----
    // =========================================================================================

private:
    // Runs a prepared write; when the file is locked (or writes are already waiting), keeps it
    // for the deferred writer, in order, and answers true.
    bool execOrDefer(QSqlQuery &query, const QString &what);
    // Says so (writeRefusedBusy) when a refused write found the file locked by another program.
    void noteRefused(const QSqlError &error);
    // Replays what the last run kept for later, or forgets the ids of what it wrote.
    void takeUpDeferredJournal();
    void loadSettingsCache();
    enum class StepOutcome { Applied, Failed, Unwritable };
    StepOutcome runMigrationStep(const MigrationStep &step);
    bool createTablesInside();
    bool createBaseTables();
    void ensureLateTables();
    void ensureListingIndexes();
    void ensurePrintLedger();

    QSqlDatabase m_db;
    QHash<QString, QString> m_settingsCache;
    bool m_cacheLoaded = false;
    bool m_cacheLoadFailed = false;
    QMutex m_settingsMutex;
    QString m_machineHwid;
    int m_migrationCeiling = -1;
    bool m_inSetupTransaction = false;
    // Set once initialize() succeeded: closing then leaves the clean-close note.
    bool m_opened = false;
    // What startFileCheck() found and started for m_checkedPath: the note's verdict and the
    // whole-file read (an empty text when the file is sound).
    QString m_checkedPath;
    bool m_checkedClosedCleanly = false;
    std::future<QString> m_fileCheck;
    // initialize() went on while that read ran: the verdict is settled by settleGatedOpen().
    bool m_gatedOpen = false;
    bool m_logLeftBehind = false;
    bool m_openLocked = false;
    bool m_fileCheckPassed = false;
    std::unique_ptr<DeferredWriter> m_deferred;
    bool m_deferredJournalFull = false;
    bool m_settingRefusedLocked = false;
    void settleGatedOpen(const QString &damage, bool announce);
    // Before the first connection to `path`: keeps a copy of a damaged log the last run left.
    // False when the copy needs room the disk does not have (the open waits for it).
    bool keepDamagedLog(const QString &path);
    QString m_logCheckedPath;
    QString m_damagedLogProblem;
    QString m_damagedLogCopy;
    bool m_logSetAside = false;
};
