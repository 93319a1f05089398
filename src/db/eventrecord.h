#pragma once

#include <QDateTime>
#include <QString>

// One row of the events table. The print counters live in the same row but are
// read and written through their own operations, not through this record.
struct EventRecord
{
    int id = 0; // 0 means "no event"
    QString name;
    QString location;
    QDateTime eventDate;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString captureMode;
    bool digitalProps = false;
    bool beautyFilter = false;
    float beautyIntensity = 0.7f;
    QString defaultFilterId;
    QString defaultSkinTone; // hexadecimal colour text
    float beautySharpness = 0.5f;
    bool watermark = false;
    bool postProcessing = false;
    QString thumbnailPath;
    QString rawPath;
    QString finalPath;
    QString startMessage;
    QString selectedLayout;
    bool autoCut = false;
    int countdownDuration = 3;
    int firstShotCountdown = 3;
    int nextShotCountdown = 3;
    int shotInterval = 2000; // milliseconds
    int shootingMode = 0; // 0 automatic, 1 manual photo count, 2 template
    int manualPhotoCount = 0; // 0 = the frame's slot count
    bool mirrorMode = false;
    bool liveViewOverlay = false;
    QString landingBackground;
    QString modeSelectionBackground;
    bool liveViewBackground = false;
    bool poseGuide = false;
    int defaultDisplayMode = 1; // 1 Full, 2 Frame, 3 Zoom
};
