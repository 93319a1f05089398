#pragma once

#include <QList>
#include <QStringList>

// What a composition could not do while still writing its output: slots whose photo was missing or
// could not be decoded. The print goes ahead with those slots left blank.
struct CompositionReport
{
    QList<int> emptySlots;     // 0-based slot indices left without a photo
    QStringList failedPhotos;  // paths that were given but could not be loaded

    bool isComplete() const { return emptySlots.isEmpty(); }
    void clear()
    {
        emptySlots.clear();
        failedPhotos.clear();
    }
};
