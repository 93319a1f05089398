/*
 * Maps a frame's pixel size, through its aspect ratio width / height, to paper names, the
 * automatic cut and the rebuild action. It also finds an event's frames folder and checks bare
 * file names.
 */
#include "frames/framerules.h"

#include <QDir>
#include <QFileInfo>


namespace FrameRules {

QString paperSizeFor(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QStringLiteral("6x4");
    const double a = double(width) / double(height);
    // For example, 1200×3600 gives 0.33, so "2x6"; 2362×3543 gives 0.67, so "4x6".
    if (a <= 0.45)
        return QStringLiteral("2x6");
    if (a <= 1.1)
        return QStringLiteral("4x6");
    return QStringLiteral("6x4");
}

bool autoCutFor(int width, int height, bool qw410)
{
    if (width < 1 || height < 1)
        return false;
    const double a = double(width) / double(height);
    // The QW410 cuts only narrow strips in (0.38, 0.55]; other printers cut strips up to 0.45 and
    // wide frames above 2.0.
    if (qw410)
        return a > 0.38 && a <= 0.55;
    return a <= 0.45 || a > 2.0;
}

ReprocessAction reprocessActionFor(int width, int height, bool qw410, bool deleteIncompatible)
{
    // rebuildFolder only calls this with both sides above zero.
    const double a = double(width) / double(height);
    if (qw410) {
        if (a > 2.0)
            return deleteIncompatible ? ReprocessAction::Delete : ReprocessAction::Keep;
        return ReprocessAction::ScaleQw410;
    }
    // Without deleteIncompatible both outcomes are Keep, so the flag alone decides whether a frame
    // in this range is removed.
    if (a > 0.38 && a <= 0.58)
        return deleteIncompatible ? ReprocessAction::Delete : ReprocessAction::Keep;
    return ReprocessAction::Keep;
}

QString actionName(ReprocessAction action)
{
    switch (action) {
    case ReprocessAction::Keep: return QStringLiteral("→ KEEP");
    case ReprocessAction::ScaleQw410: return QStringLiteral("→ SCALE(QW410)");
    case ReprocessAction::Delete: return QStringLiteral("→ DELETE");
    }
    return QString();
}

QString framesFolderForRawPath(const QString& rawPath)
{
    if (rawPath.isEmpty())
        return QString();
    QDir dir(rawPath);
    // "/e/Originals" becomes "/e" and then "/e/Layouts"; any other folder gets "Layouts" appended
    // directly.
    if (dir.dirName() == QLatin1String("Originals"))
        dir.setPath(QFileInfo(dir.absolutePath()).path());
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("Layouts")));
}

bool isPlainFileName(const QString& name)
{
    // Any "..", even inside a name such as "a..b", rejects it.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

float clampUnit(float value)
{
    if (value > 1.0f)
        return 1.0f;
    if (!(value > 0.0f))
        return 0.0f;
    return value;
}

} // namespace FrameRules
