/*
 * Declares the list model that exposes event rows to QML by named roles, along with index-based
 * helpers that QML can call directly.
 */
#pragma once

#include "db/eventrecord.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

class DatabaseManager;

// The list of events shown by the event list; a snapshot of the events table, replaced whole
// by refresh() and searchEvents().
class EventModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The role values begin at Qt::UserRole + 1 so that they never collide with Qt's built-in
    // roles, and each next role is one higher.
    enum Roles {
        EventIdRole = Qt::UserRole + 1,
        NameRole,
        LocationRole,
        EventDateRole,
        UpdatedAtRole,
        CaptureModeRole,
        DigitalPropsRole,
        BeautyFilterRole,
        WatermarkRole,
        PostProcessingRole,
        ThumbnailPathRole,
        SelectedLayoutRole,
        CountdownDurationRole,
        FirstShotCountdownRole,
        NextShotCountdownRole,
        ShotIntervalRole,
        AutoCutRole,
    };
    // Q_ENUM makes the role names visible to the meta-object system, for example in QML and debug
    // output.
    Q_ENUM(Roles)

    explicit EventModel(DatabaseManager* db, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void searchEvents(const QString& query);
    Q_INVOKABLE int getEventId(int index) const;
    Q_INVOKABLE QVariantMap getEventData(int index) const;

signals:
    void eventsChanged();

private:
    // May be null; refresh() and searchEvents() then give an empty list.
    DatabaseManager* m_db = nullptr;
    // The snapshot of rows in the order the database returned them; the row index is the list
    // index.
    QList<EventRecord> m_events;
};
