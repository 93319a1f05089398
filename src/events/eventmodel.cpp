/*
 * Presents the events table as a flat list model that QML views can bind to. The rows are copied
 * into m_events by refresh() and searchEvents(), and each of them resets the whole model and then
 * emits eventsChanged. data() and roleNames() map each role to one EventRecord field, and
 * getEventId() and getEventData() give QML index-based access to the same rows. A null
 * DatabaseManager gives an empty list rather than an error.
 */
#include "events/eventmodel.h"

#include "db/databasemanager.h"

EventModel::EventModel(DatabaseManager* db, QObject* parent)
    : QAbstractListModel(parent)
    , m_db(db)
{
    // The rows are loaded here, so a view bound right after construction already sees the events.
    refresh();
}

int EventModel::rowCount(const QModelIndex&) const
{
    // The parent index is ignored because the list is flat: every row is a top-level event.
    return int(m_events.size());
}

QVariant EventModel::data(const QModelIndex& index, int role) const
{
    // Indexes from another model or outside the current snapshot give an empty QVariant. This
    // matters after a reset, when a view may still hold an index to a row that is gone.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_events.size())
        return QVariant();
    const EventRecord& e = m_events.at(index.row());
    // Only the custom roles are answered, and any other role (including Qt::DisplayRole) gives an
    // empty QVariant, so views must use the role names below.
    switch (role) {
    case EventIdRole: return e.id;
    case NameRole: return e.name;
    case LocationRole: return e.location;
    case EventDateRole: return e.eventDate;
    case UpdatedAtRole: return e.updatedAt;
    case CaptureModeRole: return e.captureMode;
    case DigitalPropsRole: return e.digitalProps;
    case BeautyFilterRole: return e.beautyFilter;
    case WatermarkRole: return e.watermark;
    case PostProcessingRole: return e.postProcessing;
    case ThumbnailPathRole: return e.thumbnailPath;
    case SelectedLayoutRole: return e.selectedLayout;
    case CountdownDurationRole: return e.countdownDuration;
    case FirstShotCountdownRole: return e.firstShotCountdown;
    case NextShotCountdownRole: return e.nextShotCountdown;
    case ShotIntervalRole: return e.shotInterval;
    case AutoCutRole: return e.autoCut;
    default: return QVariant();
    }
}

QHash<int, QByteArray> EventModel::roleNames() const
{
    // These strings are the property names a QML delegate uses; renaming one breaks every delegate
    // that reads it.
    return {
        {EventIdRole, "eventId"},
        {NameRole, "name"},
        {LocationRole, "location"},
        {EventDateRole, "eventDate"},
        {UpdatedAtRole, "updatedAt"},
        {CaptureModeRole, "captureMode"},
        {DigitalPropsRole, "digitalProps"},
        {BeautyFilterRole, "beautyFilter"},
        {WatermarkRole, "watermark"},
        {PostProcessingRole, "postProcessing"},
        {ThumbnailPathRole, "thumbnailPath"},
        {SelectedLayoutRole, "selectedLayout"},
        {CountdownDurationRole, "countdownDuration"},
        {FirstShotCountdownRole, "firstShotCountdown"},
        {NextShotCountdownRole, "nextShotCountdown"},
        {ShotIntervalRole, "shotInterval"},
        {AutoCutRole, "autoCut"},
    };
}

void EventModel::refresh()
{
    // The whole model is reset rather than rows being inserted or removed one at a time, so views
    // reload every row and lose their current index.
    beginResetModel();
    m_events = m_db ? m_db->getAllEvents() : QList<EventRecord>();
    endResetModel();
    // eventsChanged is emitted after endResetModel, so listeners see the new rows.
    emit eventsChanged();
}

void EventModel::searchEvents(const QString& query)
{
    // An empty query lists all events, so clearing a search box gives the same rows as refresh().
    beginResetModel();
    if (!m_db)
        m_events.clear();
    else if (query.isEmpty())
        m_events = m_db->getAllEvents();
    else
        m_events = m_db->searchEvents(query);
    endResetModel();
    emit eventsChanged();
}

int EventModel::getEventId(int index) const
{
    // Out-of-range indexes give -1, which no stored event is taken to have since ids of 0 mean a
    // missing event elsewhere.
    if (index < 0 || index >= m_events.size())
        return -1;
    return m_events.at(index).id;
}

QVariantMap EventModel::getEventData(int index) const
{
    if (index < 0 || index >= m_events.size())
        return {};
    const EventRecord& e = m_events.at(index);
    // The keys here differ from the role names: the id is under "id" rather than "eventId".
    // rawPath and finalPath appear only here, while updatedAt, thumbnailPath and the two per-shot
    // countdowns are not included.
    return {
        {QStringLiteral("id"), e.id},
        {QStringLiteral("name"), e.name},
        {QStringLiteral("location"), e.location},
        {QStringLiteral("eventDate"), e.eventDate},
        {QStringLiteral("captureMode"), e.captureMode},
        {QStringLiteral("digitalProps"), e.digitalProps},
        {QStringLiteral("beautyFilter"), e.beautyFilter},
        {QStringLiteral("watermark"), e.watermark},
        {QStringLiteral("postProcessing"), e.postProcessing},
        {QStringLiteral("rawPath"), e.rawPath},
        {QStringLiteral("finalPath"), e.finalPath},
        {QStringLiteral("selectedLayout"), e.selectedLayout},
        {QStringLiteral("countdownDuration"), e.countdownDuration},
        {QStringLiteral("shotInterval"), e.shotInterval},
        {QStringLiteral("autoCut"), e.autoCut},
    };
}
