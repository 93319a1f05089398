#include "base/writablefolder.h"

#include <QDir>
#include <QTemporaryFile>

namespace WritableFolder {

bool check(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    // The file's own permissions or a full disk do not matter here: only whether a name can be made.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".mq_write_check_XXXXXX")));
    return probe.open();
}

} // namespace WritableFolder
