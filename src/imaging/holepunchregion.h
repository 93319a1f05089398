#pragma once

#include <QImage>
#include <QRect>

// One area the operator marked in a hole-punch session.
struct HolePunchRegion
{
    int id = 0;
    QRect bounds;        // frame pixels, always inside the working image
    QImage mask;         // Format_Alpha8 of bounds.size(): 255 inside the region, 0 outside
    bool preExisting = false;  // already transparent in the file (or merged with such a region)
};
