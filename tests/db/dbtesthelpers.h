/*
 * Helpers that let database tests inspect what the manager logged and what it stored.
 * MessageCapture installs its own message handler for as long as it lives and puts the previous
 * handler back when destroyed. While installed, every message is appended, with a one-letter level
 * in front, to a static list that a mutex guards. The free functions run SQL on the manager's own
 * connection and return column names, column definitions, the recorded schema versions, one value
 * or whether a statement succeeded.
 */
#pragma once

#include "db/databasemanager.h"

#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// Collects every message while alive, so that tests can look at what the database logged.
class MessageCapture
{
public:
    MessageCapture()
    {
        // The list is static and shared, so each new capture clears it and starts from nothing; an
        // older capture still alive would see the same list.
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }

    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    bool contains(const QString &text) const
    {
        QMutexLocker lock(&s_mutex);
        for (const QString &line : s_lines)
            if (line.contains(text))
                return true;
        return false;
    }
    int count(const QString &text) const
    {
        QMutexLocker lock(&s_mutex);
        int n = 0;
        for (const QString &line : s_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    // Levels are picked by QtMsgType value, so QtDebugMsg 0 gives "D", QtWarningMsg 1 gives "W",
    // QtCriticalMsg 2 gives "C", QtFatalMsg 3 gives "F" and QtInfoMsg 4 gives "I"; any value from
    // 5 up falls back to "D".
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        static const char *const levels[] = {"D", "W", "C", "F", "I"};
        // Workers log too (the whole-file read, commits waiting for it).
        QMutexLocker lock(&s_mutex);
        s_lines << QString::fromLatin1(levels[type < 5 ? type : 0]) + QLatin1Char(' ') + message;
    }
    static inline QStringList s_lines;
    static inline QMutex s_mutex;
    QtMessageHandler m_previous = nullptr;
};

// Column names of a table, in stored order.
inline QStringList columnsOf(const DatabaseManager &db, const QString &table)
{
    QStringList names;
    QSqlQuery q(db.database());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// "name type default notnull pk" of every column, for comparing two schemas.
inline QStringList columnDefinitions(const DatabaseManager &db, const QString &table)
{
    QStringList defs;
    QSqlQuery q(db.database());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        defs << QStringList{q.value(1).toString(), q.value(2).toString(), q.value(4).toString(),
                            q.value(3).toString(), q.value(5).toString()}
                    .join(QLatin1Char(' '));
    return defs;
}

inline QList<int> recordedVersions(const DatabaseManager &db)
{
    QList<int> versions;
    QSqlQuery q(db.database());
    q.exec(QStringLiteral("SELECT version FROM schema_version ORDER BY version"));
    while (q.next())
        versions << q.value(0).toInt();
    return versions;
}

// Both ends are included, so range(3, 5) gives 3, 4, 5; when from is greater than to the list is
// empty.
inline QList<int> range(int from, int to)
{
    QList<int> out;
    for (int v = from; v <= to; ++v)
        out << v;
    return out;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QVariant scalar(const DatabaseManager &db, const QString &sql)
{
    QSqlQuery q(db.database());
    // A failed statement and a statement with no rows both return an invalid QVariant, so callers
    // cannot tell them apart.
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

inline bool execSql(const DatabaseManager &db, const QString &sql)
{
    QSqlQuery q(db.database());
    return q.exec(sql);
}
