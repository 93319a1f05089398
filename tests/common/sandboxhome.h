#pragma once

#include <QString>
#include <QtGlobal>

// Points the program's data, config and home folders into root, so a test never touches real ones.
inline void pointAppFoldersAt(const QString &root)
{
    qputenv("ProgramData", root.toUtf8());
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
}
