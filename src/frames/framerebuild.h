#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Rebuilds frames from their kept originals (worker thread). Frames are rebuilt a few at a time:
// decoding, resampling and encoding one frame keeps a single core busy, and several full-size
// frames at once would use too much memory on a kiosk. Each frame is rebuilt under its lock.
class FrameRebuild
{
public:
    struct FolderResult
    {
        bool noItems = true;
        int processed = 0;
        QStringList deleted;
    };

    // The resolution every rebuild targets.
    static QString dpi();

    // A per-event rebuild: each frame kept, scaled for the QW410 or deleted by FrameRules.
    static FolderResult rebuildFolder(const QString& folder, int eventId, const QString& printer, bool qw410,
                                      bool deleteIncompatible);

    // Rebuilds the given frames for `printer`; `progress(ok, fileName)` after each frame (any
    // thread). Returns how many succeeded.
    static int rebuildFrames(const QStringList& pngs, const QString& printer,
                             const std::function<void(bool, const QString&)>& progress);
};
