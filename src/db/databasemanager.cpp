#include "db/databasemanager.h"

#include "base/apppaths.h"
#include "base/secretmask.h"
#include "base/spacereserve.h"
#include "db/cleanclosemark.h"
#include "db/deferredwriter.h"
#include "db/writeaheadlogcheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <condition_variable>
#include <mutex>

#include <sqlite3.h>

namespace {

const char kHwidKey[] = "machine_hwid";

QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// A non-empty file that does not start with the SQLite header is not ours to open: SQLite would
// fail later anyway, but only after it may have created companion files beside it.
bool looksLikeSqliteFile(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("cannot read file: ") + file.errorString();
        return false;
    }
    const QByteArray header = file.read(16);
    if (header != QByteArray("SQLite format 3\0", 16)) {
        *reason = QStringLiteral("file is not a database");
        return false;
    }
    return true;
}

// A file marked read-only is left alone even when the process could write it anyway (root).
bool isMarkedReadOnly(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The User bits say what this process may do, which for root is everything.
    const QFileDevice::Permissions write =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !(info.permissions() & write) || !info.isWritable();
}

// Closing the last connection copies a write-ahead log left by a killed run into the file:
// a file being refused must not get that write.
sqlite3 *nativeHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

void checkpointOnClose(const QSqlDatabase &db, bool on)
{
    if (sqlite3 *native = nativeHandle(db))
        sqlite3_db_config(native, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

// PRAGMA quick_check on a connection of its own whose statements write nothing, and whose close
// does not copy a log a killed run left into the file. An empty text when the file is sound.
QString readWholeFileForDamage(const QString &path)
{
    const bool logLeftBehind = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    sqlite3 *native = nullptr;
    QString problem;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &native, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        problem = native ? QString::fromUtf8(sqlite3_errmsg(native)) : QStringLiteral("cannot be opened");
    } else {
        // The log a killed run left stays as it is; an empty one this connection made goes with it.
        if (logLeftBehind)
            sqlite3_db_config(native, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(native, 5000);
        sqlite3_exec(native, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(native, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK
            || sqlite3_step(statement) != SQLITE_ROW) {
            problem = QString::fromUtf8(sqlite3_errmsg(native));
        } else {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            const QString verdict = QString::fromUtf8(text ? text : "");
            if (verdict != QLatin1String("ok"))
                problem = verdict;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(native);
    return problem;
}

// Below this size the whole-file read takes a few tens of milliseconds at most: the open waits
// for it. Above it the open goes on and the first commit waits instead, so the managers and the
// window come up while a season's database is read.
constexpr qint64 kGatedOpenMinBytes = 8 * 1024 * 1024;

// The verdict of the whole-file read under way in this process. Commits of the connections that
// hold writes until it wait here for it; none goes through when the file is damaged. The hook
// runs before the commit writes anything, to the file or to its log.
class WriteGate
{
public:
    enum State { Idle, Reading, Sound, Damaged };

    static WriteGate &instance()
    {
        static WriteGate *gate = new WriteGate; // commit hooks may outlive any owner
        return *gate;
    }
    void set(State state)
    {
        {
            std::lock_guard lock(m_mutex);
            m_state = state;
        }
        m_changed.notify_all();
    }
    State state()
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    static int holdCommit(void *)
    {
        WriteGate &gate = instance();
        std::unique_lock lock(gate.m_mutex);
        if (gate.m_state == Reading) {
            QElapsedTimer waited;
            waited.start();
            gate.m_changed.wait(lock, [&gate] { return gate.m_state != Reading; });
            const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
            lock.unlock();
            qDebug().nospace() << "[DB] A commit" << (gui ? " on the GUI thread" : "") << " waited "
                               << waited.elapsed() << " ms for the whole-file check";
            lock.lock();
        }
        return gate.m_state == Damaged ? 1 : 0;
    }
    // Commits of `db` wait for the verdict from now on, while there is one to wait for.
    static void hold(const QSqlDatabase &db)
    {
        const State state = instance().state();
        if (state != Reading && state != Damaged)
            return;
        if (sqlite3 *native = nativeHandle(db))
            sqlite3_commit_hook(native, &WriteGate::holdCommit, nullptr);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = Idle;
};

// Byte 18 of the header is 2 for a file in write-ahead-log mode: its first commit then writes
// only the log, after the hook has let it through.
bool inLogMode(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(20).mid(18, 2) == QByteArray("\x02\x02", 2);
}

} // namespace

DatabaseManager::DatabaseManager(QObject *parent)
    : QObject(parent)
{
}

DatabaseManager::~DatabaseManager()
{
    // What waits for a lock is written (or given up on, with a log line) before the close.
    m_deferred.reset();
    if (m_fileCheck.valid()) {
        const QString damage = m_fileCheck.get();
        if (m_gatedOpen)
            settleGatedOpen(damage, false);
    }
    if (m_db.isValid()) {
        const QString name = m_db.connectionName();
        const QString path = m_db.databaseName();
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        // Drop the registration too, so that a later manager (tests) registers a fresh one.
        QSqlDatabase::removeDatabase(name);
        if (m_opened && CleanCloseMark::write(path))
            qDebug() << "[DB] Database closed cleanly:" << path;
    }
}

int DatabaseManager::deferredWrites() const
{
    return m_deferred ? m_deferred->pending() : 0;
}

bool DatabaseManager::waitForDeferredWrites(int timeoutMs) const
{
    return !m_deferred || m_deferred->waitUntilWritten(timeoutMs);
}

bool DatabaseManager::execOrDefer(QSqlQuery &query, const QString &what)
{
    // Once a write waits, later ones wait behind it: an update must not overtake its insert.
    if (!m_deferred || m_deferred->pending() == 0) {
        if (query.exec()) {
            if (m_deferredJournalFull) {
                m_deferredJournalFull = false;
                emit deferredJournalFullChanged();
            }
            return true;
        }
        if (!DeferredWriter::isLockError(query.lastError().nativeErrorCode()))
            return false;
    }
    if (!m_deferred)
        m_deferred = std::make_unique<DeferredWriter>(m_db.databaseName());
    const bool journaled = m_deferred->enqueue({query.lastQuery(), query.boundValues(), what, {}});
    qWarning().noquote() << "[DB] The database is locked by another program: written when the lock passes:"
                         << what << "-" << m_deferred->pending() << "waiting";
    // Kept in memory only, a kill before the lock passes loses it: with the disk full the
    // operator is told as for any other write the disk could not take.
    const bool full = !journaled && SpaceReserve::isFull(QFileInfo(m_db.databaseName()).absolutePath());
    if (!journaled)
        qCritical().noquote() << "[DB] Kept in memory only until the lock passes (journal not written):" << what;
    if (full != m_deferredJournalFull) {
        m_deferredJournalFull = full;
        emit deferredJournalFullChanged();
    }
    return true;
}

void DatabaseManager::noteRefused(const QSqlError &error)
{
    if (DeferredWriter::isLockError(error.nativeErrorCode()))
        emit writeRefusedBusy();
}

void DatabaseManager::takeUpDeferredJournal()
{
    const QString path = m_db.databaseName();
    if (DeferredWriter::hasJournal(path)) {
        // Written before anything else this run keeps for later.
        if (!m_deferred)
            m_deferred = std::make_unique<DeferredWriter>(path);
        return;
    }
    // With no journal left, no id of a written statement can come back: the ids go (while the
    // open still waits for a whole-file check, next time).
    if (m_gatedOpen)
        return;
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'deferred_applied'"))
        && q.next()) {
        q.finish();
        q.exec(QStringLiteral("DELETE FROM deferred_applied"));
    }
}

bool DatabaseManager::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void DatabaseManager::holdWritesUntilChecked(const QSqlDatabase &db)
{
    WriteGate::hold(db);
}

bool DatabaseManager::startFileCheck(const QString &path, std::function<void()> beforeRead)
{
    if (m_fileCheck.valid() || isOpen())
        return false;
    QString reason;
    // A file initialize() will refuse is left for it to refuse, note and all.
    if (!QFileInfo::exists(path) || !looksLikeSqliteFile(path, &reason) || isMarkedReadOnly(path))
        return false;
    if (!keepDamagedLog(path))
        return false;
    m_checkedPath = path;
    m_checkedClosedCleanly = CleanCloseMark::take(path);
    if (m_checkedClosedCleanly)
        return false;
    qDebug() << "[DB] Not closed cleanly by the last run (or changed since): checking the whole file";
    WriteGate::instance().set(WriteGate::Reading);
    m_fileCheck = std::async(std::launch::async, [this, path, beforeRead = std::move(beforeRead)] {
        if (beforeRead)
            beforeRead();
        const QString damage = readWholeFileForDamage(path);
        WriteGate::instance().set(damage.isEmpty() ? WriteGate::Sound : WriteGate::Damaged);
        // Taken on the manager's thread; the destructor waits for this worker before the
        // manager goes, and a call queued for a destroyed object is dropped.
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_gatedOpen && m_fileCheck.valid())
                    settleGatedOpen(m_fileCheck.get(), true);
            },
            Qt::QueuedConnection);
        return damage;
    });
    return true;
}

void DatabaseManager::settleGatedOpen(const QString &damage, bool announce)
{
    m_gatedOpen = false;
    const QString path = m_db.databaseName();
    if (!damage.isEmpty()) {
        // Every commit was refused by the gate; closing leaves the log a killed run left alone.
        qWarning() << "[DB] Database file refused, left untouched:" << path << "-" << damage;
        m_opened = false;
        if (announce)
            emit fileRefused(path, damage);
        return;
    }
    qDebug() << "[DB] Whole-file check done: the file is sound; commits go through";
    if (m_logLeftBehind && isOpen())
        checkpointOnClose(m_db, true);
    m_opened = true;
}

bool DatabaseManager::keepDamagedLog(const QString &path)
{
    if (m_logCheckedPath == path)
        return true;
    const QString wal = path + QStringLiteral("-wal");
    const QString walName = QFileInfo(wal).fileName();
    // A log that cannot be this file's would be replayed over newer pages (the file rolled back
    // without a word): it is moved out of the way, as it was. A copy kept of a damaged log that
    // was put back after the last run closed the file cleanly is one (that close left no log).
    QString foreign = WriteAheadLogCheck::mismatch(path, wal);
    if (foreign.isEmpty() && CleanCloseMark::vouchesForFile(path)) {
        const QString kept = WriteAheadLogCheck::keptCopyMatching(wal);
        if (!kept.isEmpty())
            foreign = QStringLiteral("it is the kept copy %1, put back after the last run closed the file cleanly")
                          .arg(kept);
    }
    if (!foreign.isEmpty()) {
        QString aside;
        if (!WriteAheadLogCheck::setAside(wal, &aside)) {
            qCritical().noquote() << "[DB] Database file refused, left untouched: the write-ahead log beside it cannot "
                                     "belong to it (" + foreign + ") and could not be moved aside:" << wal;
            return false;
        }
        qCritical().noquote() << "[DB] The write-ahead log beside the database cannot belong to it (" + foreign
                                     + "): SQLite would have replayed it over newer pages; moved aside to" << aside
                              << "- for inspection only: do not put it back as" << walName;
        m_logCheckedPath = path;
        m_damagedLogProblem = foreign;
        m_damagedLogCopy = aside;
        m_logSetAside = true;
        return true;
    }
    QString problem, copy;
    if (!WriteAheadLogCheck::keepIfDamaged(wal, &problem, &copy)) {
        if (SpaceReserve::isFull(QFileInfo(path).absolutePath())) {
            qWarning().noquote() << "[DB] The write-ahead log left by the last run is damaged (" + problem
                                        + "): no room to keep a copy before opening; waiting for space";
            return false;
        }
        qCritical().noquote() << "[DB] The write-ahead log left by the last run is damaged (" + problem
                                     + "), and no copy of it could be kept:" << wal;
    } else if (!problem.isEmpty()) {
        qCritical().noquote() << "[DB] The write-ahead log left by the last run is damaged (" + problem
                                     + "): a copy is kept at" << copy
                              << "- the last run's latest changes may be missing; the copy is for inspection only: "
                                 "put back as" << walName << "it would roll the database back";
    }
    m_logCheckedPath = path;
    m_damagedLogProblem = problem;
    m_damagedLogCopy = copy;
    m_logSetAside = false;
    return true;
}

bool DatabaseManager::initialize(const QString &path)
{
    // Files refused before opening are reported as warnings: start-up then logs the one
    // critical line of this failure.
    QString reason;
    if (!looksLikeSqliteFile(path, &reason)) {
        qWarning() << "[DB] Database file refused, left untouched:" << path << "-" << reason;
        return false;
    }
    if (isMarkedReadOnly(path)) {
        qWarning() << "[DB] Database file refused, left untouched:" << path
                   << "- the file is read-only";
        return false;
    }

    m_openLocked = false;
    if (!keepDamagedLog(path))
        return false;
    if (m_db.isValid()) {
        // A try before this one (the file was locked): its connection goes first.
        const QString name = m_db.connectionName();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    const bool created = !QFileInfo::exists(path);
    const bool checkStarted = m_fileCheck.valid() && m_checkedPath == path;
    // A large file still being read opens now; its commits wait for the verdict instead.
    const bool gated = checkStarted
        && m_fileCheck.wait_for(std::chrono::seconds(0)) != std::future_status::ready
        && QFileInfo(path).size() >= kGatedOpenMinBytes && inLogMode(path);
    // Taken (and removed) before anything is written, so a run that dies leaves none.
    const bool closedCleanly = !created && (m_checkedPath == path ? m_checkedClosedCleanly : CleanCloseMark::take(path));
    // A log a killed run left stays as it is until the file has passed the checks below.
    const bool logLeftBehind = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    // Qt's default connection ("qt_sql_default_connection"): queries that name no connection
    // (the printer settings') run on it.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        qCritical() << "Failed to open database:" << m_db.lastError().text();
        return false;
    }
    if (logLeftBehind)
        checkpointOnClose(m_db, false);
    // Set before the first statement that writes: a lock held by another program makes the
    // open fail at once (the caller tries again) instead of holding the GUI thread.
    if (sqlite3 *native = nativeHandle(m_db))
        sqlite3_busy_timeout(native, kGuiLockWaitMs);
    if (gated)
        WriteGate::hold(m_db);
    // A new file is the program user's alone; SQLite gives its journal files the same rights.
    if (created)
        AppPaths::restrictToOwner(path);

    {
        QSqlQuery probe(m_db);
        // Before any statement that writes: a file we cannot write or that is damaged is
        // refused while its bytes are still untouched. Reading the whole file for damage costs
        // a quarter of a second on a season's database; it is spared when the last run closed
        // the file cleanly and nothing has written it since.
        if (closedCleanly)
            qDebug() << "[DB] Closed cleanly by the last run: whole-file check skipped";
        else if (!created && !checkStarted)
            qDebug() << "[DB] Not closed cleanly by the last run (or changed since): checking the whole file";
        QString damage;
        if (gated) {
            qDebug() << "[DB] Opening while the whole-file check runs: commits wait for it";
        } else if (checkStarted) {
            QElapsedTimer waited;
            waited.start();
            damage = m_fileCheck.get();
            qDebug() << "[DB] Whole-file check done; waited" << waited.elapsed() << "ms for it";
        } else if (!closedCleanly && !created && !m_fileCheckPassed) {
            damage = readWholeFileForDamage(path);
        }
        if (!damage.isEmpty()) {
            qWarning() << "[DB] Database file refused, left untouched:" << path << "-" << damage;
            m_db.close();
            return false;
        }
        // Read once: a try after a lock does not read the file again.
        m_fileCheckPassed = true;
        probe.finish();
        if (!probe.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            m_openLocked = DeferredWriter::isLockError(probe.lastError().nativeErrorCode());
            if (m_openLocked)
                qWarning() << "[DB] The database is locked by another program:" << path << "-"
                           << probe.lastError().text();
            else
                qWarning() << "[DB] Database file refused, left untouched:" << path << "-"
                           << probe.lastError().text();
            m_db.close();
            return false;
        }
        probe.exec(QStringLiteral("ROLLBACK"));
    }

    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        qWarning() << "DatabaseManager: khong bat duoc WAL:" << query.lastError().text();
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kGuiLockWaitMs)))
        qWarning() << "DatabaseManager: khong dat duoc busy_timeout:" << query.lastError().text();
    // Listings read the file through a memory map instead of copying every page in through read
    // calls: an event's photos and the revenue export spend most of their time there otherwise.
    if (!query.exec(QStringLiteral("PRAGMA mmap_size=268435456")))
        qWarning() << "DatabaseManager: khong dat duoc mmap_size:" << query.lastError().text();
    query.finish();
    qDebug() << "Database opened successfully:" << path;

    if (!createTables()) {
        m_openLocked = DeferredWriter::isLockError(m_db.lastError().nativeErrorCode());
        m_db.close();
        return false;
    }
    if (gated) {
        // Settled when the read ends: until then a close keeps the log and leaves no note.
        m_gatedOpen = true;
        m_logLeftBehind = logLeftBehind;
        takeUpDeferredJournal();
        return true;
    }
    if (logLeftBehind)
        checkpointOnClose(m_db, true);
    m_opened = true;
    takeUpDeferredJournal();
    return true;
}

// ---- app settings ---------------------------------------------------------------------------

QString DatabaseManager::absentKeyMarker()
{
    return QChar(0x0001) + QStringLiteral("__ABSENT__") + QChar(0x0001);
}

void DatabaseManager::loadSettingsCache()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT key, value FROM app_settings"))) {
        // Not marked loaded: the next access tries again instead of serving defaults (such as
        // security_enabled) for the rest of the run. Keys written meanwhile stay in the cache.
        if (!m_cacheLoadFailed)
            qWarning() << "loadSettingsCache: failed to read app_settings:"
                       << query.lastError().text();
        m_cacheLoadFailed = true;
        return;
    }
    QHash<QString, QString> loaded;
    while (query.next())
        loaded.insert(query.value(0).toString(), query.value(1).toString());
    m_settingsCache = std::move(loaded);
    m_cacheLoaded = true;
    m_cacheLoadFailed = false;
    qDebug() << "Settings cache loaded:" << m_settingsCache.size() << "entries";
}

QString DatabaseManager::getSetting(const QString &key, const QString &defaultValue)
{
    QMutexLocker lock(&m_settingsMutex);
    if (!m_cacheLoaded)
        loadSettingsCache();
    const auto it = m_settingsCache.constFind(key);
    return it == m_settingsCache.constEnd() ? defaultValue : it.value();
}

bool DatabaseManager::setSetting(const QString &key, const QString &value)
{
    QString error;
    bool locked = false;
    if (!writeSettingOn(m_db, key, value, &error, &locked)) {
        qCritical() << "Failed to set setting:" << key << error;
        m_settingRefusedLocked = locked;
        return false;
    }
    {
        QMutexLocker lock(&m_settingsMutex);
        if (!m_cacheLoaded)
            loadSettingsCache();
        m_settingsCache.insert(key, value);
    }
    qDebug() << "Setting saved:" << key << "=" << SecretMask::displayValue(key, value);
    return true;
}

bool DatabaseManager::writeSettingOn(const QSqlDatabase &db, const QString &key, const QString &value, QString *error,
                                     bool *locked)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value, updated_at) "
                                 "VALUES (:key, :value, :updated_at)"));
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":value"), value);
    query.bindValue(QStringLiteral(":updated_at"), nowIso());
    if (query.exec())
        return true;
    if (error)
        *error = query.lastError().text();
    if (locked)
        *locked = DeferredWriter::isLockError(query.lastError().nativeErrorCode());
    return false;
}

void DatabaseManager::rememberSetting(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_settingsMutex);
    if (!m_cacheLoaded)
        loadSettingsCache();
    m_settingsCache.insert(key, value);
}

// ---- machine identifier ---------------------------------------------------------------------

QString DatabaseManager::getMachineHwid()
{
    if (!m_machineHwid.isEmpty())
        return m_machineHwid;
    QString stored = getSetting(QString::fromLatin1(kHwidKey));
    if (!stored.isEmpty()) {
        m_machineHwid = stored;
        return stored;
    }
    // Derived from the OS machine id when there is one, so a re-created database keeps the
    // same identifier; otherwise a random one that lives on in the database.
    const QByteArray machineId = QSysInfo::machineUniqueId();
    const bool derived = !machineId.isEmpty();
    const QByteArray seed = derived ? QByteArray("marquelan:") + machineId
                                    : QUuid::createUuid().toRfc4122();
    const QString hwid = QString::fromLatin1(
        QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(16).toUpper());
    if (setSetting(QString::fromLatin1(kHwidKey), hwid) || derived)
        m_machineHwid = hwid;
    return m_machineHwid;
}
