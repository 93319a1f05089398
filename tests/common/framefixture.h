#pragma once

#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "tests/imaging/imagingfixtures.h"

#include <QDir>
#include <QFileInfo>

// A frame as operators export it (opaque, with transparent holes for the photos), saved as PNG
// and analysed into its sidecar, so that the frame library and the screens find its slots.
inline bool writeAnalysedFrame(const QString &path, QSize size, const QList<QRect> &holes,
                               const QColor &fill = Qt::white)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !Fixtures::frame(size, holes, fill).save(path, "PNG"))
        return false;
    LayoutAnalyzer analyzer;
    return analyzer.processLayout(path, LayoutMetadata::sidecarPathFor(path), QStringLiteral("300dpi"), {});
}
