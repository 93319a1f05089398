#pragma once

#include <QMutex>
#include <QString>

#include <memory>

// One mutex per frame folder, held while a single frame of that folder is rewritten (analysis on
// a worker thread, rename or delete on the GUI thread), so a deleted or renamed frame is never
// written back by a rebuild that had already read it. Held per frame, never for a whole folder.
class FrameLocks
{
public:
    static std::shared_ptr<QMutex> forFolder(const QString& folder);
    static QString folderKey(const QString& folder);
};
