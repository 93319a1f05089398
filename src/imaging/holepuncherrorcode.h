#pragma once

#include <QString>

// Refusals of the hole-punch tool, written to the operations' error out-parameter; the event
// manager turns them into texts for the operator.
namespace HolePunchErrorCode {
inline const QString NoSession = QStringLiteral("NO_SESSION");
inline const QString OutOfBounds = QStringLiteral("OUT_OF_BOUNDS");
inline const QString AlreadyTransparent = QStringLiteral("ALREADY_TRANSPARENT");
inline const QString ToleranceTooHigh = QStringLiteral("TOLERANCE_TOO_HIGH");
inline const QString RegionTooSmall = QStringLiteral("REGION_TOO_SMALL");
inline const QString RegionTooLarge = QStringLiteral("REGION_TOO_LARGE");
inline const QString EmptyRegion = QStringLiteral("EMPTY_REGION");
inline const QString RectTooSmall = QStringLiteral("RECT_TOO_SMALL");
inline const QString RegionNotFound = QStringLiteral("REGION_NOT_FOUND");
inline const QString InvalidMergeCount = QStringLiteral("INVALID_MERGE_COUNT");
}
