#pragma once

// Page geometry of an open print device, in device pixels unless named otherwise.
struct DeviceMetrics
{
    int physicalWidth = 0;
    int physicalHeight = 0;
    int physicalOffsetX = 0; // printable area's origin from the sheet's corner
    int physicalOffsetY = 0;
    int logPixelsX = 0;      // dpi
    int logPixelsY = 0;
    int horzRes = 0;         // printable area
    int vertRes = 0;
    int horzSizeMm = 0;
    int vertSizeMm = 0;
};
