/*
 * Builds one set of session media helpers. The collage maker is declared first, so it exists
 * before the cut-sheet maker, strip finisher and QR maker that take it.
 */
#include "media/sessionmedia.h"

#include "media/beautyretouch.h"
#include "media/collagemaker.h"
#include "media/cutsheetmaker.h"
#include "media/datetimeoverlay.h"
#include "media/photoeffects.h"
#include "media/qrmaker.h"
#include "media/sessionphotosaver.h"
#include "media/stripfinisher.h"

// All seven are children of this object, so they are deleted with it.
SessionMedia::SessionMedia(DatabaseManager *db, QObject *parent)
    : QObject(parent)
    , m_collages(new CollageMaker(db, this))
    , m_cutSheets(new CutSheetMaker(db, m_collages, this))
    , m_strips(new StripFinisher(db, m_collages, this))
    , m_qr(new QrMaker(db, m_collages, this))
    , m_dateTime(new DateTimeOverlay(this))
    , m_effects(new PhotoEffects(this))
    , m_saver(new SessionPhotoSaver(db, this))
{
    // The strip finisher and the photo effects are given the same skin retouch.
    m_strips->setSkinRetouch(beautyRetouch());
    m_effects->setSkinRetouch(beautyRetouch());
}
