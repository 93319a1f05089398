#pragma once

#include <QJsonObject>
#include <QString>

// The JSON sidecar beside a frame PNG (its slots, size and default positions).
class FrameSidecar
{
public:
    // The sidecar of a frame given as a path or file URL, with native separators.
    static QString pathFor(const QString& layoutPath);

    // The sidecar's top-level object; `opened` tells a missing file from a bad one.
    static QJsonObject read(const QString& jsonPath, bool* opened = nullptr, bool* valid = nullptr);

    // Written whole through a temporary file: a reader never sees half a sidecar.
    static bool write(const QString& jsonPath, const QJsonObject& meta);

    // A JSON number that is a whole int, or -1.
    static int wholeNumber(const QJsonValue& value);
};
