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
    struct Failure
    {
        QString png;
        QString reason; // in Vietnamese, for the operator
    };
    struct FolderResult
    {
        bool noItems = true;
        int processed = 0;
        QStringList deleted;
        QList<Failure> failed;
    };

    // Key of a frame's sidecar that holds why its last rebuild failed. A frame so marked keeps
    // its old sidecar (which no longer matches the resolution in force), so it is kept away from
    // guests until a rebuild or a new upload succeeds (either writes a fresh sidecar).
    static QString failedKey();
    // Marks the frame's sidecar with the reason; false when the sidecar could not be written.
    static bool markFailed(const QString& png, const QString& reason);

    // A frame without a sidecar was never shown to guests: one with see-through slots is analysed
    // by a rebuild like any other, one without waits for the operator to punch its photo holes
    // and is no failed rebuild.
    static bool awaitsHolePunch(const QString& png);

    // The resolution every rebuild targets.
    static QString dpi();

    // A per-event rebuild: each frame kept, scaled for the QW410 or deleted by FrameRules.
    static FolderResult rebuildFolder(const QString& folder, int eventId, const QString& printer, bool qw410,
                                      bool deleteIncompatible);

    // Rebuilds the given frames for `printer`; `progress(ok, fileName)` after each frame (any
    // thread). Returns how many succeeded; each failure is marked and added to `failed`.
    static int rebuildFrames(const QStringList& pngs, const QString& printer,
                             const std::function<void(bool, const QString&)>& progress,
                             QList<Failure>* failed = nullptr);
};
