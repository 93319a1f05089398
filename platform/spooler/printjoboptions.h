#pragma once

#include <QString>

// What a job tells its device beyond the driver record, for devices that take their settings
// from the queue rather than from the record (CUPS). Record-driven devices ignore it.
struct PrintJobOptions
{
    bool portraitCanvas = true; // the shape of the image that goes on the page
    bool cutMode = false;
    QString paperSize;          // the request's paper, such as "6x4" or "6x8" (inches); may be empty
};
