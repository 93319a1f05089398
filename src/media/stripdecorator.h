#pragma once

#include <QImage>
#include <QString>
#include <QVariantList>

// Guests' stickers (StickerPlacement maps: path, xNorm, yNorm, wNorm, rotDeg) and texts
// (TextOverlaySpec maps: text, fontFamily, fontSize, colorHex, xNorm, yNorm, rotDeg, bold, italic)
// painted onto a strip. Positions are fractions of the strip; rotations clockwise in degrees.
namespace StripDecorator {

void paintStickers(QImage &image, const QVariantList &stickers);
void paintTextOverlays(QImage &image, const QVariantList &texts);

// Paint one list onto a copy of the strip written beside it ("_stk." / "_txt."); the URL of the
// new file, or `stripPath` when the list is empty or anything fails.
QString applyStickersToStrip(const QString &stripPath, const QVariantList &stickers);
QString applyTextOverlaysToStrip(const QString &stripPath, const QVariantList &texts);

} // namespace StripDecorator
