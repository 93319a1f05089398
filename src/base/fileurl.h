#pragma once

#include <QString>

// Paths from the QML may arrive as file URLs ("file:///C:/x", "file:///home/x") or as plain paths.
class FileUrl
{
public:
    // A "file:" URL becomes its local file (percent escapes decoded, host form kept as UNC);
    // any other text is taken as a local path. Both come back with native separators.
    static QString toLocalPath(const QString &pathOrUrl);
    // "file:///" URL of a local path, with forward slashes; empty for an empty path.
    static QString fromLocalPath(const QString &localPath);
};
