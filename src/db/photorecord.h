#pragma once

#include <QDateTime>
#include <QString>

// One row of the photos table.
struct PhotoRecord
{
    int id = 0;
    int eventId = 0;
    QString filePath;
    QString sessionId; // empty when the photo belongs to no session
    QString type; // "original", "collage" or "printed"
    QDateTime createdAt;
};
