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

// Local-time conversion is the dearest part of reading a row: every QDateTime built from a local
// date and time asks the C library for the zone, which re-reads the zone file's status each time.
// A listing converts each distinct text once, and texts of a day whose offset from UTC does not
// change within it are placed from that offset, found with two conversions per day. Other days
// (a daylight-saving change) and texts not in the stored form go through QDateTime::fromString.
class IsoParser
{
public:
    QDateTime operator()(const QVariant &v) { return (*this)(v.toString()); }
    QDateTime operator()(const QString &s)
    {
        if (s != m_lastText) {
            m_lastText = s;
            m_last = parse(s);
        }
        return m_last;
    }

private:
    static int digits(const QString &s, int at, int count)
    {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t c = s.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    }

    QDateTime parse(const QString &s)
    {
        if (s.isEmpty())
            return {};
        // yyyy-MM-ddTHH:mm:ss, as the database stores local times.
        if (s.size() != 19 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':'
            || s.at(16) != u':')
            return QDateTime::fromString(s, Qt::ISODate);
        const QDate date(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
        const int h = digits(s, 11, 2), m = digits(s, 14, 2), sec = digits(s, 17, 2);
        if (!date.isValid() || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
            return QDateTime::fromString(s, Qt::ISODate);
        if (date != m_day) {
            m_day = date;
            const QDateTime first(date, QTime(0, 0)), last(date, QTime(23, 59, 59));
            m_dayOffsetKnown = first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc();
            m_dayStartUtcMs = first.toMSecsSinceEpoch();
        }
        if (!m_dayOffsetKnown)
            return QDateTime::fromString(s, Qt::ISODate);
        return QDateTime::fromMSecsSinceEpoch(m_dayStartUtcMs + ((h * 60 + m) * 60 + sec) * qint64(1000), Qt::LocalTime);
    }

    QString m_lastText;
    QDateTime m_last;
    QDate m_day;
    bool m_dayOffsetKnown = false;
    qint64 m_dayStartUtcMs = 0;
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
