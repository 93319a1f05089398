#pragma once

#include "media/skinretouch.h"

#include <QObject>
#include <QString>
#include <QVariantList>

class CollageMaker;
class DatabaseManager;

// The last image step before printing after the filter screen: stickers, texts and skin smoothing
// on the composed strip, the finished strip written once ("_fin."), and for a cutting event the
// cut sheet built from the same decoded image. Answers with stripFinalized. GUI thread.
class StripFinisher : public QObject
{
    Q_OBJECT
public:
    StripFinisher(DatabaseManager *db, CollageMaker *collages, QObject *parent = nullptr);

    void setSkinRetouch(const SkinRetouch &retouch) { m_retouch = retouch; }

    void finalizeStripAsync(const QString &requestId, const QString &stripPath, const QVariantList &stickers,
                            const QVariantList &texts, float beautyIntensity, bool autoCut, int eventId);

signals:
    void stripFinalized(const QString &requestId, const QString &finalPath, const QString &filteredStrip);

private:
    DatabaseManager *m_db = nullptr;
    CollageMaker *m_collages = nullptr;
    SkinRetouch m_retouch;
};
