#include "db/deferredwriter.h"

#include "db/databasemanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>

namespace {

std::atomic<int> s_connections{0};

enum class Outcome { Written, TryAgain, Failed };

Outcome writeStatement(QSqlDatabase &db, const DeferredWriter::Statement &statement, QString *error)
{
    QSqlQuery query(db);
    if (!query.prepare(statement.sql)) {
        *error = query.lastError().text();
        return DeferredWriter::isLockError(query.lastError().nativeErrorCode()) ? Outcome::TryAgain : Outcome::Failed;
    }
    for (int i = 0; i < statement.values.size(); ++i)
        query.bindValue(i, statement.values.at(i));
    if (query.exec())
        return Outcome::Written;
    *error = query.lastError().text();
    const QString code = query.lastError().nativeErrorCode();
    // A full disk may get space back: tried again as a lock is.
    return DeferredWriter::isLockError(code) || code == QLatin1String("13") ? Outcome::TryAgain : Outcome::Failed;
}

} // namespace

DeferredWriter::DeferredWriter(QString databasePath)
    : m_path(std::move(databasePath))
{
    m_thread = std::thread([this] { run(); });
}

DeferredWriter::~DeferredWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool DeferredWriter::isLockError(const QString &nativeErrorCode)
{
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6), with their extended codes (low byte 5 or 6).
    bool ok = false;
    const int code = nativeErrorCode.toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

void DeferredWriter::enqueue(Statement statement)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(statement));
    }
    m_changed.notify_all();
}

int DeferredWriter::pending() const
{
    std::lock_guard lock(m_mutex);
    // The statement being tried stays at the front until it is written.
    return int(m_queue.size());
}

bool DeferredWriter::waitUntilWritten(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty(); });
}

void DeferredWriter::run()
{
    const QString name = QStringLiteral("mq_deferred_db_%1").arg(s_connections.fetch_add(1));
    {
        QSqlDatabase db;
        QElapsedTimer closing;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            if (m_closing && !closing.isValid())
                closing.start();
            Statement statement = m_queue.front();
            lock.unlock();

            if (!db.isValid()) {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(m_path);
            }
            QString error;
            Outcome outcome = Outcome::TryAgain;
            if (!db.isOpen() && !db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kLockWaitMs));
                DatabaseManager::holdWritesUntilChecked(db);
                outcome = writeStatement(db, statement, &error);
            }

            lock.lock();
            if (outcome == Outcome::Written) {
                m_queue.pop_front();
                qDebug().noquote() << "[DB] Written after the lock passed:" << statement.what << "-"
                                   << m_queue.size() << "still waiting";
            } else if (outcome == Outcome::Failed) {
                m_queue.pop_front();
                qCritical().noquote() << "[DB] A write kept for later failed:" << statement.what << "-" << error;
            } else if (closing.isValid() && closing.hasExpired(kCloseWaitMs)) {
                for (const Statement &left : m_queue)
                    qCritical().noquote() << "[DB] Closing with the database still locked, not written:" << left.what;
                m_queue.clear();
            } else {
                qWarning().noquote() << "[DB] Still waiting to write:" << statement.what << "-" << error;
                m_changed.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs), [] { return false; });
            }
            m_changed.notify_all();
        }
        lock.unlock();
        if (db.isValid() && db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
