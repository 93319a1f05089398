#pragma once

#include <QMutex>
#include <QString>

#include <memory>

// One mutex per frame file, held while that frame (its PNG, sidecar and kept original) is being
// rewritten: by an analysis on a worker thread, or by a rename, delete or default-position edit
// on the GUI thread. So a deleted or renamed frame is never written back by a rebuild that had
// already read it. Jobs of a whole folder are kept apart by FrameFolderQueue instead.
class FrameLocks
{
public:
    static std::shared_ptr<QMutex> forFrame(const QString& pngPath);
    // Absolute, cleaned form used as the key of frames and folders.
    static QString key(const QString& path);
};
