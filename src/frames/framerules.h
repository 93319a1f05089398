#pragma once

#include <QString>

// Pure rules of the frame library: paper names, the automatic cut, what a rebuild does
// with a frame, and where an event keeps its frames. Kept free of Qt objects so they can
// be tested with plain data rows.
namespace FrameRules {

enum class ReprocessAction { Keep, ScaleQw410, Delete };

// "2x6" up to aspect 0.45, "4x6" up to 1.1, otherwise "6x4"; "6x4" when the size is unknown.
QString paperSizeFor(int width, int height);

// Whether prints of a frame of this size are cut in two. Sizes below 1 give false.
bool autoCutFor(int width, int height, bool qw410);

// What a per-event rebuild does with a frame of this size.
ReprocessAction reprocessActionFor(int width, int height, bool qw410, bool deleteIncompatible);
QString actionName(ReprocessAction action);

// The "Layouts" folder of an event, beside its "Originals" folder (found from the raw path).
QString framesFolderForRawPath(const QString& rawPath);

// A bare file name: not empty, no path separator, not "." or "..", no "..".
bool isPlainFileName(const QString& name);

// Beauty intensity and sharpness: above 1 -> 1, not above 0 (or NaN) -> 0.
float clampUnit(float value);

} // namespace FrameRules
