#pragma once
// For the kill and stop drivers: an event, then guest sessions of photos DIR/IMG_<i>.jpg saved
// through the event manager as the booth saves them.

#include "db/databasemanager.h"
#include "events/eventmanager.h"

#include <QSqlQuery>

#include <functional>

// SESSIONS sessions "<prefix><n>" of PHOTOS photos each; 0 once they are asked for, or the exit
// code the driver ends with when the event could not be made.
// `beforeSaving`, when given, runs once the event exists; false ends the run (exit code 6).
inline int saveGuestSessions(EventManager *events, DatabaseManager *db, int sessions, int photos, const QString &dir,
                             const QString &prefix, const std::function<bool()> &beforeSaving = {})
{
    if (!events->createEvent(QStringLiteral("Kill"), QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00")))
        return 4;
    QSqlQuery last(db->database());
    if (!last.exec(QStringLiteral("SELECT MAX(id) FROM events")) || !last.next())
        return 5;
    const int eventId = last.value(0).toInt();
    last.finish();
    if (beforeSaving && !beforeSaving())
        return 6;
    for (int s = 0; s < sessions; ++s) {
        QStringList paths;
        for (int p = 0; p < photos; ++p)
            paths << QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(s * photos + p);
        events->saveSessionPhotosAsync(eventId, paths, prefix + QString::number(s));
    }
    return 0;
}
