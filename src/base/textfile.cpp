/*
 * On any failed step QSaveFile leaves path untouched, and *error receives its errorString().
 */
#include "base/textfile.h"

#include <QSaveFile>

namespace TextFile {

bool write(const QString &path, const QString &content, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace TextFile
