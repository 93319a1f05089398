#pragma once

#include <QObject>

class CollageMaker;
class CutSheetMaker;
class DatabaseManager;
class DateTimeOverlay;
class PhotoEffects;
class QrMaker;
class SessionPhotoSaver;
class StripFinisher;

// The session media classes of one event manager, made together because several share the
// collage maker's printer settings. Owns them (children).
class SessionMedia : public QObject
{
    Q_OBJECT
public:
    explicit SessionMedia(DatabaseManager *db, QObject *parent = nullptr);

    CollageMaker *collages() const { return m_collages; }
    CutSheetMaker *cutSheets() const { return m_cutSheets; }
    StripFinisher *strips() const { return m_strips; }
    QrMaker *qr() const { return m_qr; }
    DateTimeOverlay *dateTime() const { return m_dateTime; }
    PhotoEffects *effects() const { return m_effects; }
    SessionPhotoSaver *saver() const { return m_saver; }

private:
    CollageMaker *m_collages = nullptr;
    CutSheetMaker *m_cutSheets = nullptr;
    StripFinisher *m_strips = nullptr;
    QrMaker *m_qr = nullptr;
    DateTimeOverlay *m_dateTime = nullptr;
    PhotoEffects *m_effects = nullptr;
    SessionPhotoSaver *m_saver = nullptr;
};
