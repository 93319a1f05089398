/*
 * Reads and writes a frame's JSON sidecar, finds it from a frame path or file URL, and reads whole
 * numbers out of it.
 */
#include "frames/framesidecar.h"

#include "base/fileurl.h"
#include "imaging/layoutmetadata.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

QString FrameSidecar::pathFor(const QString& layoutPath)
{
    return QDir::toNativeSeparators(LayoutMetadata::sidecarPathFor(FileUrl::toLocalPath(layoutPath)));
}

QJsonObject FrameSidecar::read(const QString& jsonPath, bool* opened, bool* valid)
{
    QFile f(jsonPath);
    const bool isOpen = f.open(QIODevice::ReadOnly);
    if (opened)
        *opened = isOpen;
    if (!isOpen) {
        if (valid)
            *valid = false;
        return {};
    }
    // A parse error or a top-level array yields an empty object from doc.object(), with valid set
    // to false.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (valid)
        *valid = doc.isObject();
    return doc.object();
}

bool FrameSidecar::write(const QString& jsonPath, const QJsonObject& meta)
{
    QSaveFile file(jsonPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(meta).toJson(QJsonDocument::Indented));
    return file.commit();
}

int FrameSidecar::wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    // For example, 3.0 gives 3, while 2.5 and 3e9 give -1; NaN fails the floor comparison and also
    // gives -1.
    return (d == std::floor(d) && std::abs(d) < 2147483647.0) ? int(d) : -1;
}
