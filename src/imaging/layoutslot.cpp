#include "imaging/layoutslot.h"

#include <algorithm>

QVariantMap LayoutSlot::toVariantMap() const
{
    QVariantMap map{{QStringLiteral("x"), rect.x()},
                    {QStringLiteral("y"), rect.y()},
                    {QStringLiteral("width"), rect.width()},
                    {QStringLiteral("height"), rect.height()}};
    if (id > 0)
        map.insert(QStringLiteral("id"), id);
    return map;
}

LayoutSlot LayoutSlot::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    LayoutSlot slot;
    slot.id = map.value(QStringLiteral("id")).toInt();
    slot.rect = QRect(map.value(QStringLiteral("x")).toInt(), map.value(QStringLiteral("y")).toInt(),
                      map.value(QStringLiteral("width")).toInt(),
                      map.value(QStringLiteral("height")).toInt());
    return slot;
}

QVariantList LayoutSlot::toVariantList(const QList<LayoutSlot> &slotList)
{
    QVariantList list;
    list.reserve(slotList.size());
    for (const LayoutSlot &slot : slotList)
        list.append(slot.toVariantMap());
    return list;
}

QList<LayoutSlot> LayoutSlot::fromVariantList(const QVariantList &slotList)
{
    QList<LayoutSlot> list;
    list.reserve(slotList.size());
    for (const QVariant &value : slotList)
        list.append(fromVariant(value));
    return list;
}

void LayoutSlot::slotReadingOrder(QList<QRect> &rects)
{
    // A pairwise "same row if within 50 px" comparator is not transitive, so group first: walk the
    // slots by their tops and open a new row whenever a top lies more than 50 px below the row's
    // first top; then order each row left to right.
    std::stable_sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    auto rowStart = rects.begin();
    while (rowStart != rects.end()) {
        const int anchor = rowStart->y();
        auto rowEnd = std::find_if(rowStart, rects.end(), [anchor](const QRect &r) {
            return r.y() - anchor > kRowTolerance;
        });
        std::stable_sort(rowStart, rowEnd, [](const QRect &a, const QRect &b) {
            return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
        });
        rowStart = rowEnd;
    }
}
