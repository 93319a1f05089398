#include "db/nativestatement.h"

#include <QSqlDriver>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <sqlite3.h>

NativeStatement::NativeStatement(const QSqlDatabase &db, const char *sql)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        m_error = QStringLiteral("no SQLite connection");
        return;
    }
    m_db = *static_cast<sqlite3 *const *>(handle.constData());
    if (!m_db) {
        m_error = QStringLiteral("no SQLite connection");
        return;
    }
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(m_stmt);
}

void NativeStatement::bind(int index, qint64 value)
{
    if (m_stmt && sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool NativeStatement::next()
{
    if (!m_stmt || hasError())
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

const char *NativeStatement::text(int column, int *size) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    *size = bytes ? sqlite3_column_bytes(m_stmt, column) : 0;
    return bytes ? bytes : "";
}

QString NativeStatement::string(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return {};
    int size = 0;
    const char *bytes = text(column, &size);
    return QString::fromUtf8(bytes, size);
}

QString NativeStatement::string(int column, Repeat &last) const
{
    int size = 0;
    const char *bytes = text(column, &size);
    const bool null = sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    if (last.valid && last.text.isNull() == null && last.bytes.size() == size
        && std::memcmp(last.bytes.constData(), bytes, size_t(size)) == 0)
        return last.text;
    last.bytes = QByteArray(bytes, size);
    last.text = null ? QString() : QString::fromUtf8(bytes, size);
    last.valid = true;
    return last.text;
}

qint64 NativeStatement::number(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column);
    case SQLITE_FLOAT:
        return std::llround(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: {
        int size = 0;
        const char *bytes = text(column, &size);
        return QByteArray::fromRawData(bytes, size).trimmed().toLongLong();
    }
    default:
        return 0;
    }
}
