// EventManager's cloud-dashboard members: the operator's pull with its time-out (applied by
// CloudSync), the event pushes and the event statistics item.
#include "events/eventmanager.h"

#include "cloud/cmsclient.h"
#include "cloud/dynamodbclient.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "events/cloudsync.h"

#include <QDebug>
#include <QTimer>

// Creates CloudSync on first use and reuses that one instance afterwards. It gets the database
// plus two lambdas that read and write through getAppSetting and setAppSetting (an empty QString
// is the read default), and it is parented to this so Qt deletes it with the manager. Its
// layoutsChanged signal is relayed as layoutUploaded.
CloudSync* EventManager::cloudSync()
{
    if (!m_cloudSync) {
        m_cloudSync = new CloudSync(
            m_db, [this](const QString& key) { return getAppSetting(key, QString()); },
            [this](const QString& key, const QString& value) { setAppSetting(key, value); }, this);
        connect(m_cloudSync, &CloudSync::layoutsChanged, this, &EventManager::layoutUploaded);
    }
    return m_cloudSync;
}

void EventManager::syncEventSettings(int eventId)
{
    // With no CMS client, failure is reported at once and no timer or fetch is started.
    if (!m_cmsClient) {
        emit eventSettingsSynced(eventId, false, QStringLiteral("Chưa sẵn sàng kết nối tới trang quản lý cloud"));
        return;
    }
    // Only one pending id is kept. A second call before the reply overwrites it, so the time-out
    // and the stop in onCloudSettingsFetched follow the newest request only.
    m_pendingCloudEventId = eventId;
    if (!m_cloudTimer) {
        m_cloudTimer = new QTimer(this);
        m_cloudTimer->setSingleShot(true);
        connect(m_cloudTimer, &QTimer::timeout, this, [this] {
            // A value of -1 means no pull is waiting. The settings reply sets -1 and stops the
            // timer, so a time-out that still fires after that emits nothing.
            if (m_pendingCloudEventId < 0)
                return;
            const int id = m_pendingCloudEventId;
            // The pending id is cleared before emitting. A reply arriving after the time-out then
            // misses the match in onCloudSettingsFetched, but it is still applied and emits a
            // second eventSettingsSynced.
            m_pendingCloudEventId = -1;
            emit eventSettingsSynced(id, false, QStringLiteral("Mất mạng — thử lại sau"));
        });
    }
    // QTimer::start on a running timer restarts the countdown from kCloudSettingsTimeoutMs.
    m_cloudTimer->start(kCloudSettingsTimeoutMs);
    m_cmsClient->fetchEventSettings(eventId);
    // The layouts reply is handled separately by onCloudLayoutsFetched and never touches the
    // pending id or the timer.
    m_cmsClient->fetchEventLayouts(eventId);
}

void EventManager::onCloudSettingsFetched(int eventId, const QJsonObject& payload)
{
    if (eventId == m_pendingCloudEventId) {
        m_pendingCloudEventId = -1;
        if (m_cloudTimer)
            m_cloudTimer->stop();
    }
    QString message;
    // Settings are applied and reported whether or not the reply matched the pending request;
    // applySettings fills message.
    const bool ok = cloudSync()->applySettings(eventId, payload, &message);
    emit eventSettingsSynced(eventId, ok, message);
}

void EventManager::onCloudLayoutsFetched(int eventId, const QJsonArray& layouts, bool eventKnown)
{
    cloudSync()->applyLayouts(eventId, layouts, eventKnown);
}

void EventManager::pushEventToCms(int eventId)
{
    // Returns silently without a client or database, for ids of zero or below, and when getEvent
    // yields no stored record.
    if (!m_cmsClient || !m_db || eventId <= 0)
        return;
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id <= 0)
        return;
    m_cmsClient->syncEvent(eventId, e.name, e.location, e.eventDate.toString(Qt::ISODate), false,
                           m_db->getPrintCount(eventId), m_db->getPrintCountCut(eventId),
                           m_db->getPrintCountNoCut(eventId));
}

void EventManager::syncAllPrintCountsToCms()
{
    if (!m_cmsClient)
        return;
    int pushed = 0;
    for (const EventRecord& e : m_db->getAllEvents()) {
        // Only events with at least one print are pushed. pushed counts calls made, not confirmed
        // uploads, because pushEventToCms returns nothing.
        if (e.id > 0 && m_db->getPrintCount(e.id) > 0) {
            pushEventToCms(e.id);
            ++pushed;
        }
    }
    qInfo() << "[EventManager] Đã đẩy số ảnh in của" << pushed << "sự kiện lên CMS";
}

void EventManager::syncEventToDynamoDB(int eventId)
{
    // An installed statistics hook replaces the direct DynamoDB path completely; non-positive ids
    // are dropped without calling it.
    if (m_eventStatisticsSync) {
        if (eventId > 0)
            m_eventStatisticsSync(eventId);
        return;
    }
    if (!m_dynamoClient || eventId <= 0)
        return;
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id <= 0)
        return;
    // The CMS client's HWID is preferred when a client exists and its value is non-empty;
    // otherwise the machine HWID stored in the database is used.
    const QString hwid = m_cmsClient && !m_cmsClient->hwid().isEmpty() ? m_cmsClient->hwid() : m_db->getMachineHwid();
    if (hwid.isEmpty()) {
        qWarning() << "[EventManager] skip syncEventToDynamoDB, no HWID";
        return;
    }
    qInfo() << "[EventManager] Syncing event stats to DynamoDB for event" << eventId;
    // The photo figure is the size of the event's photo list from the database, sent alongside the
    // cut and no-cut print counts.
    m_dynamoClient->syncEventData(hwid, eventId, e.name, int(m_db->getPhotosForEvent(eventId).size()),
                                  m_db->getPrintCountCut(eventId), m_db->getPrintCountNoCut(eventId));
}
