#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One statement run straight on the SQLite handle under a Qt connection, for the long listings
// (an event's photos, the CSV export): values are read as UTF-8 without passing through QVariant
// and UTF-16, which cost more than SQLite itself there. The Qt SQLite plugin and this code share the system's libsqlite3, so the handle is
// theirs to use. Lives within one operation, like a QSqlQuery.
class NativeStatement
{
public:
    NativeStatement(const QSqlDatabase &db, const char *sql);
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // Positional parameters "?1", "?2", ... of the statement.
    void bind(int index, qint64 value);
    // The next row; false at the end or on an error (see hasError).
    bool next();
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }

    // Column values of the current row. NULL reads as empty text and as 0; a REAL is rounded to
    // the nearest whole number and a number stored as text is parsed, as QVariant converts them.
    const char *text(int column, int *size) const;
    QString string(int column) const;  // a null QString for NULL
    // The same, sharing the previous row's string when the bytes repeat (a session's photos share
    // their session, type and time), which saves the conversion and the allocation.
    struct Repeat
    {
        QByteArray bytes;
        QString text;
        bool valid = false;
    };
    QString string(int column, Repeat &last) const;
    qint64 number(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};
