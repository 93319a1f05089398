#pragma once

#include <QList>
#include <QRect>
#include <QVariantList>
#include <QVariantMap>

// One photo slot of a frame: the bounding box of a transparent hole, in pixels of the saved frame.
// In the sidecar and across QML it travels as {"id", "x", "y", "width", "height"}.
struct LayoutSlot
{
    int id = 0;   // 1-based position in reading order; 0 when unknown
    QRect rect;

    QVariantMap toVariantMap() const;
    static LayoutSlot fromVariant(const QVariant &value);

    static QVariantList toVariantList(const QList<LayoutSlot> &slotList);
    static QList<LayoutSlot> fromVariantList(const QVariantList &slotList);

    // Rows first (tops within 50 px of the row's first top), left to right inside a row,
    // rows top to bottom. A total order, so any number of slots sorts the same way every time.
    static void slotReadingOrder(QList<QRect> &rects);
    static constexpr int kRowTolerance = 50;
};
