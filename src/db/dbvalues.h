#pragma once

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// Storage forms shared by the record operations: local times as ISO text to the second,
// flags as 0/1, NULL read as the empty value.
namespace DbValues {

inline QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

inline QString isoText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}

inline QDateTime parseIso(const QVariant &v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODate);
}

// Local-time conversion is the dearest part of reading a row; a session's photos are saved
// together and share their time text, so a listing converts each distinct text once.
class IsoParser
{
public:
    QDateTime operator()(const QVariant &v)
    {
        const QString s = v.toString();
        if (s != m_lastText) {
            m_lastText = s;
            m_last = s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODate);
        }
        return m_last;
    }

private:
    QString m_lastText;
    QDateTime m_last;
};

inline int flag(bool b)
{
    return b ? 1 : 0;
}

// Column positions looked up once per result, so that wide listings read by name cheaply.
class Columns
{
public:
    explicit Columns(const QSqlQuery &q) : m_record(q.record()) {}
    int operator[](const char *name) const { return m_record.indexOf(QLatin1String(name)); }

private:
    QSqlRecord m_record;
};

} // namespace DbValues
