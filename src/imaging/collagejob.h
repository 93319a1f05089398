#pragma once

#include "imaging/compositionreport.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// Everything one collage render needs, taken on the GUI thread so that later setting changes
// cannot reach a render already asked for. render() picks the composition the frame and the
// printer call for (cut sheet, QW410 strip, plain frame); it runs on a worker.
struct CollageJob
{
    QStringList photos;
    QVariantList transforms;
    QVariantList slotList;
    QString framePath;
    QString outputPath;
    QString printer;
    bool cutMode = false;
    int cutShift = 0;
    int kerf = 0;
    bool wideFrame = false;  // aspect above 2
    bool stripFrame = false; // aspect at most 0.38
    bool beauty = false;
    float beautyIntensity = 0.f;

    // Sets wideFrame and stripFrame from the frame image's size.
    void readFrameShape();
    // `report` (optional) names the slots left blank because their photo could not be read.
    bool render(CompositionReport *report = nullptr) const;
    bool renderUncut(CompositionReport *report = nullptr) const;

    // Mirrors one photo in place; at every moment the photo exists under its name or as ".flip.bak".
    static bool mirrorPhotoFile(const QString& path);
};
