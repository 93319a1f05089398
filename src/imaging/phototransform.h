#pragma once

#include <QVariant>
#include <QVariantMap>

// A guest's placement of one photo in its slot: zoom over the cover fit and offsets from the centred
// position as fractions of the slot's width and height (positive = right / down).
struct PhotoTransform
{
    double scale = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    // Below these limits the photo is simply centre-cropped.
    bool isIdentity() const;

    QVariantMap toVariantMap() const;
    // Missing keys (or a value that is not a map) keep their defaults.
    static PhotoTransform fromVariant(const QVariant &value);
    // Entry i of the list, or the defaults when the list is shorter.
    static PhotoTransform at(const QVariantList &transforms, int index);
};
