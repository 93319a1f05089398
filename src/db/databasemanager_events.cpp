// Event rows: create, change, delete, read, list, search, copy and count.
#include "db/databasemanager.h"
#include "db/dbvalues.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

using namespace DbValues;

namespace {

// Every data column of an event row except id, created_at and updated_at, in write order.
const char *const kEventDataColumns[] = {
    "name", "location", "event_date", "capture_mode", "digital_props", "beauty_filter",
    "watermark", "post_processing", "thumbnail_path", "raw_path", "final_path", "start_message",
    "selected_layout", "countdown_duration", "first_shot_countdown", "next_shot_countdown",
    "shot_interval", "auto_cut", "mirror_mode", "live_view_overlay", "landing_background",
    "mode_selection_background", "shooting_mode", "manual_photo_count", "live_view_background",
    "pose_guide", "default_display_mode", "beauty_intensity", "default_filter_id",
    "default_skin_tone", "beauty_sharpness",
};

// Binds every name in kEventDataColumns to its placeholder, so this list and that array must
// change together: createEvent and updateEvent build their SQL from the array and rely on this
// function to fill each placeholder. Booleans go through flag() and the date through isoText().
// The two float fields are widened to double before binding.
void bindEventData(QSqlQuery &q, const EventRecord &e)
{
    q.bindValue(QStringLiteral(":name"), e.name);
    q.bindValue(QStringLiteral(":location"), e.location);
    q.bindValue(QStringLiteral(":event_date"), isoText(e.eventDate));
    q.bindValue(QStringLiteral(":capture_mode"), e.captureMode);
    q.bindValue(QStringLiteral(":digital_props"), flag(e.digitalProps));
    q.bindValue(QStringLiteral(":beauty_filter"), flag(e.beautyFilter));
    q.bindValue(QStringLiteral(":watermark"), flag(e.watermark));
    q.bindValue(QStringLiteral(":post_processing"), flag(e.postProcessing));
    q.bindValue(QStringLiteral(":thumbnail_path"), e.thumbnailPath);
    q.bindValue(QStringLiteral(":raw_path"), e.rawPath);
    q.bindValue(QStringLiteral(":final_path"), e.finalPath);
    q.bindValue(QStringLiteral(":start_message"), e.startMessage);
    q.bindValue(QStringLiteral(":selected_layout"), e.selectedLayout);
    q.bindValue(QStringLiteral(":countdown_duration"), e.countdownDuration);
    q.bindValue(QStringLiteral(":first_shot_countdown"), e.firstShotCountdown);
    q.bindValue(QStringLiteral(":next_shot_countdown"), e.nextShotCountdown);
    q.bindValue(QStringLiteral(":shot_interval"), e.shotInterval);
    q.bindValue(QStringLiteral(":auto_cut"), flag(e.autoCut));
    q.bindValue(QStringLiteral(":mirror_mode"), flag(e.mirrorMode));
    q.bindValue(QStringLiteral(":live_view_overlay"), flag(e.liveViewOverlay));
    q.bindValue(QStringLiteral(":landing_background"), e.landingBackground);
    q.bindValue(QStringLiteral(":mode_selection_background"), e.modeSelectionBackground);
    q.bindValue(QStringLiteral(":shooting_mode"), e.shootingMode);
    q.bindValue(QStringLiteral(":manual_photo_count"), e.manualPhotoCount);
    q.bindValue(QStringLiteral(":live_view_background"), flag(e.liveViewBackground));
    q.bindValue(QStringLiteral(":pose_guide"), flag(e.poseGuide));
    q.bindValue(QStringLiteral(":default_display_mode"), e.defaultDisplayMode);
    q.bindValue(QStringLiteral(":beauty_intensity"), double(e.beautyIntensity));
    q.bindValue(QStringLiteral(":default_filter_id"), e.defaultFilterId);
    q.bindValue(QStringLiteral(":default_skin_tone"), e.defaultSkinTone);
    q.bindValue(QStringLiteral(":beauty_sharpness"), double(e.beautySharpness));
}

// Out-of-range integers are compared unsigned, so negative values fall out too.
int clampInt(int value, quint32 upper, int fallback)
{
    // Worked examples with upper 60 and fallback 3: a value of 0 is kept, 60 is kept, 61 becomes
    // 3, and -1 turns into 4294967295 as unsigned, which is above 60, so it also becomes 3. The
    // lower bound is therefore always 0.
    return quint32(value) <= upper ? value : fallback;
}

float clampFraction(float value, float fallback)
{
    // NaN fails both comparisons, so a stored NaN also comes back as the fallback.
    return (value >= 0.0f && value <= 1.0f) ? value : fallback;
}

// Applied to every row read, so callers only ever see these ranges. Countdowns must be 0..60 (else
// 3), the shot interval 0..60000 (else 2000), the shooting mode 0..2 (else 0) and the manual photo
// count 0..20 (else 0). The two beauty fractions must lie in 0..1.
void clampRanges(EventRecord &e)
{
    e.countdownDuration = clampInt(e.countdownDuration, 60, 3);
    e.firstShotCountdown = clampInt(e.firstShotCountdown, 60, 3);
    e.nextShotCountdown = clampInt(e.nextShotCountdown, 60, 3);
    e.shotInterval = clampInt(e.shotInterval, 60000, 2000);
    e.shootingMode = clampInt(e.shootingMode, 2, 0);
    e.manualPhotoCount = clampInt(e.manualPhotoCount, 20, 0);
    // The allowed display modes are 1..3, checked with a single unsigned comparison after
    // subtracting 1. For example, 0 becomes -1, which is huge as unsigned, so it is reset to 1. A
    // value of 3 gives 2 and is kept, while 4 gives 3 and is reset to 1.
    if (quint32(e.defaultDisplayMode - 1) > 2)
        e.defaultDisplayMode = 1;
    e.beautyIntensity = clampFraction(e.beautyIntensity, 0.7f);
    e.beautySharpness = clampFraction(e.beautySharpness, 0.5f);
}

// Turns every remaining row of an executed query into an EventRecord. Column positions are looked
// up by name once, before the loop, so the order of columns in SELECT * does not matter. An empty
// result gives an empty list.
QList<EventRecord> readEvents(QSqlQuery &q)
{
    QList<EventRecord> out;
    const Columns c(q);
    const int iId = c["id"], iName = c["name"], iLocation = c["location"], iDate = c["event_date"],
              iCreated = c["created_at"], iUpdated = c["updated_at"], iMode = c["capture_mode"],
              iProps = c["digital_props"], iBeauty = c["beauty_filter"], iWatermark = c["watermark"],
              iPost = c["post_processing"], iThumb = c["thumbnail_path"], iRaw = c["raw_path"],
              iFinal = c["final_path"], iStart = c["start_message"], iLayout = c["selected_layout"],
              iCountdown = c["countdown_duration"], iFirst = c["first_shot_countdown"],
              iNext = c["next_shot_countdown"], iInterval = c["shot_interval"], iCut = c["auto_cut"],
              iMirror = c["mirror_mode"], iOverlay = c["live_view_overlay"],
              iLanding = c["landing_background"], iModeBg = c["mode_selection_background"],
              iShooting = c["shooting_mode"], iManual = c["manual_photo_count"],
              iLiveBg = c["live_view_background"], iPose = c["pose_guide"],
              iDisplay = c["default_display_mode"], iIntensity = c["beauty_intensity"],
              iFilter = c["default_filter_id"], iSkin = c["default_skin_tone"],
              iSharp = c["beauty_sharpness"];
    while (q.next()) {
        EventRecord e;
        e.id = q.value(iId).toInt();
        e.name = q.value(iName).toString();
        e.location = q.value(iLocation).toString();
        e.eventDate = parseIso(q.value(iDate));
        e.createdAt = parseIso(q.value(iCreated));
        e.updatedAt = parseIso(q.value(iUpdated));
        e.captureMode = q.value(iMode).toString();
        // Integer flag columns are read as true for any non-zero value, not only 1.
        e.digitalProps = q.value(iProps).toInt() != 0;
        e.beautyFilter = q.value(iBeauty).toInt() != 0;
        e.watermark = q.value(iWatermark).toInt() != 0;
        e.postProcessing = q.value(iPost).toInt() != 0;
        e.thumbnailPath = q.value(iThumb).toString();
        e.rawPath = q.value(iRaw).toString();
        e.finalPath = q.value(iFinal).toString();
        e.startMessage = q.value(iStart).toString();
        e.selectedLayout = q.value(iLayout).toString();
        e.countdownDuration = q.value(iCountdown).toInt();
        e.firstShotCountdown = q.value(iFirst).toInt();
        e.nextShotCountdown = q.value(iNext).toInt();
        e.shotInterval = q.value(iInterval).toInt();
        e.autoCut = q.value(iCut).toInt() != 0;
        e.mirrorMode = q.value(iMirror).toInt() != 0;
        e.liveViewOverlay = q.value(iOverlay).toInt() != 0;
        e.landingBackground = q.value(iLanding).toString();
        e.modeSelectionBackground = q.value(iModeBg).toString();
        e.shootingMode = q.value(iShooting).toInt();
        e.manualPhotoCount = q.value(iManual).toInt();
        e.liveViewBackground = q.value(iLiveBg).toInt() != 0;
        e.poseGuide = q.value(iPose).toInt() != 0;
        e.defaultDisplayMode = q.value(iDisplay).toInt();
        e.beautyIntensity = float(q.value(iIntensity).toDouble());
        e.defaultFilterId = q.value(iFilter).toString();
        e.defaultSkinTone = q.value(iSkin).toString();
        e.beautySharpness = float(q.value(iSharp).toDouble());
        // Clamping happens in memory only. The stored row keeps its out-of-range value until a
        // later updateEvent writes the clamped record back.
        clampRanges(e);
        out.append(e);
    }
    return out;
}

// LIKE pattern that matches the text literally anywhere in the column.
QString containsPattern(const QString &text)
{
    // Each backslash, percent sign and underscore gets a leading backslash, matching the ESCAPE
    // '\' clause in searchEvents. For example, 50%_a\b becomes %50\%\_a\\b%. The backslash itself
    // must be escaped, or it would escape the character that follows it.
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

// Inserts a new row from every data column plus both timestamps, and returns the new row id, or -1
// when the insert fails. The record's own id is never written, so the database always assigns a
// fresh one.
int DatabaseManager::createEvent(const EventRecord &event)
{
    QStringList columns, placeholders;
    for (const char *col : kEventDataColumns) {
        columns << QLatin1String(col);
        placeholders << QLatin1Char(':') + QLatin1String(col);
    }
    columns << QStringLiteral("created_at") << QStringLiteral("updated_at");
    placeholders << QStringLiteral(":created_at") << QStringLiteral(":updated_at");

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO events (%1) VALUES (%2)")
                  .arg(columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    bindEventData(q, event);
    // One timestamp is used for both columns, so a new row starts with created_at equal to
    // updated_at.
    const QString now = nowIso();
    q.bindValue(QStringLiteral(":created_at"), now);
    q.bindValue(QStringLiteral(":updated_at"), now);
    if (!q.exec()) {
        qCritical() << "Failed to create event:" << q.lastError().text();
        noteRefused(q.lastError());
        return -1;
    }
    return q.lastInsertId().toInt();
}

// Overwrites every data column of the row with the record's values, so a partly filled record
// clears the fields it left at their defaults. created_at is left untouched. The method returns
// true whenever the statement runs, even if no row has that id.
bool DatabaseManager::updateEvent(const EventRecord &event)
{
    QStringList sets;
    for (const char *col : kEventDataColumns)
        sets << QStringLiteral("%1 = :%1").arg(QLatin1String(col));
    sets << QStringLiteral("updated_at = :updated_at");

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE events SET %1 WHERE id = :id").arg(sets.join(QStringLiteral(", "))));
    bindEventData(q, event);
    q.bindValue(QStringLiteral(":updated_at"), nowIso());
    q.bindValue(QStringLiteral(":id"), event.id);
    if (!q.exec()) {
        qCritical() << "Failed to update event ID" << event.id << ":" << q.lastError().text();
        noteRefused(q.lastError());
        return false;
    }
    qDebug() << "Successfully updated event ID" << event.id << "Layout:" << event.selectedLayout;
    return true;
}

// Read, change, write. If getEvent returns a record with id 0, that is taken as not found. A
// callback that returns false means nothing is written and the result is Unchanged. Otherwise the
// changed record is saved through the whole-record updateEvent.
DatabaseManager::EventUpdate DatabaseManager::updateEvent(int eventId,
                                                          const std::function<bool(EventRecord &)> &change)
{
    EventRecord e = getEvent(eventId);
    if (e.id == 0)
        return EventUpdate::NotFound;
    if (!change(e))
        return EventUpdate::Unchanged;
    // Restores the id after the callback runs, so the callback cannot redirect the write to
    // another row.
    e.id = eventId;
    return updateEvent(e) ? EventUpdate::Written : EventUpdate::Failed;
}

bool DatabaseManager::deleteEvent(int eventId)
{
    // Photos and sessions of the event stay: the connection does not enforce the cascade.
    QSqlQuery q(m_db);
    // Returns true even when no row had that id, because a DELETE that matches nothing still
    // succeeds.
    q.prepare(QStringLiteral("DELETE FROM events WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), eventId);
    if (!q.exec()) {
        qCritical() << "Failed to delete event:" << q.lastError().text();
        noteRefused(q.lastError());
        return false;
    }
    return true;
}

// A failed query and a missing row give the same default-constructed record. Callers such as
// duplicateEvent and the callback form of updateEvent tell these apart from a real row only by
// checking id == 0.
EventRecord DatabaseManager::getEvent(int eventId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM events WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), eventId);
    if (!q.exec())
        return EventRecord();
    const QList<EventRecord> rows = readEvents(q);
    return rows.isEmpty() ? EventRecord() : rows.first();
}

QList<EventRecord> DatabaseManager::getAllEvents()
{
    QSqlQuery q(m_db);
    // Orders newest changes first, with id DESC breaking ties between rows that share an
    // updated_at. A failed query returns an empty list, which looks the same as having no events.
    if (!q.exec(QStringLiteral("SELECT * FROM events ORDER BY updated_at DESC, id DESC")))
        return {};
    return readEvents(q);
}

QList<EventRecord> DatabaseManager::searchEvents(const QString &query)
{
    // The text is matched literally: "%" and "_" typed by the operator are not wildcards.
    QSqlQuery q(m_db);
    // One bound value serves both LIKE clauses, so an event matches when either its name or its
    // location contains the text. The C++ '\\' is a single backslash in the SQL.
    q.prepare(QStringLiteral("SELECT * FROM events WHERE name LIKE :query ESCAPE '\\' "
                             "OR location LIKE :query ESCAPE '\\' ORDER BY updated_at DESC, id DESC"));
    q.bindValue(QStringLiteral(":query"), containsPattern(query));
    if (!q.exec())
        return {};
    return readEvents(q);
}

// Copies all data columns of an event into a new row with " (Copy)" appended to the name and fresh
// timestamps. Only the events row is written, so nothing from other tables is copied. Returns
// false if the source is missing or the insert fails.
bool DatabaseManager::duplicateEvent(int eventId)
{
    EventRecord e = getEvent(eventId);
    if (e.id == 0)
        return false;
    e.name += QStringLiteral(" (Copy)");
    // Clearing the id marks the record as new. createEvent does not bind the id anyway, so the
    // database picks the new one.
    e.id = 0;
    return createEvent(e) > 0;
}

int DatabaseManager::getEventCount()
{
    QSqlQuery q(m_db);
    // Both a failed query and a missing result row give 0.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !q.next())
        return 0;
    return q.value(0).toInt();
}
