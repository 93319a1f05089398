#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points every place a test could write (home, XDG folders, ProgramData) into one temporary folder.
inline void isolateTestPaths(const QTemporaryDir &dir)
{
    const QByteArray root = dir.path().toUtf8();
    qputenv("HOME", root);
    qputenv("ProgramData", root + "/ProgramData");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
}
