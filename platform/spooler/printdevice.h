#pragma once

#include "platform/spooler/devicemetrics.h"
#include "platform/spooler/printjoboptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// One printer opened for printing, in the order a job uses it: size and fetch the driver's
// device record (DeviceRecord) into memory the device owns, optionally let the driver merge an
// edited copy, create the drawing context from the record, then documents of one page each.
// Results follow the spooler's habits: counts and positive values are success, 0 or negative
// values failure. Destroying the device releases whatever is still held (context, record
// memory, the printer handle) and aborts a document that was started and not ended.
class PrintDevice
{
public:
    virtual ~PrintDevice() = default;

    // Bytes of the driver's full device record; below 1 is failure.
    virtual int recordSize() = 0;
    // Zero-filled record memory of `size` bytes; false when it cannot be had.
    virtual bool allocateRecord(int size) = 0;
    // Pointer to the record memory, null on failure. Stays valid until unlockRecord().
    virtual uchar *lockRecord() = 0;
    virtual void unlockRecord() = 0;
    virtual void freeRecord() = 0;
    // Fills `out` (recordSize() bytes) with the driver's current settings; negative is failure.
    virtual int readRecord(uchar *out) = 0;
    // Lets the driver take an edited record: `in` is merged and validated into `out`.
    virtual int mergeRecord(const QByteArray &in, uchar *out) = 0;

    // The job's own wishes, given before createContext(); devices driven by the record ignore them.
    virtual void setJobOptions(const PrintJobOptions &) {}
    // Drawing context honouring `record`; false when the driver refuses it.
    virtual bool createContext(const uchar *record) = 0;
    virtual DeviceMetrics metrics() = 0;
    virtual void releaseContext() = 0;

    virtual int startDocument(const QString &name) = 0;
    virtual int startPage() = 0;
    // Draws `image` (24-bit, blue-green-red byte order) 1:1 with its top-left corner at (x, y)
    // relative to the printable area's origin; returns the scan lines drawn.
    virtual int blit(const QImage &image, int x, int y) = 0;
    virtual int endPage() = 0;
    // Hands the document to the spooler; positive only when the spooler took the job.
    virtual int endDocument() = 0;
    // Drops a started document so the spooler is not left with a half-written job.
    virtual bool abortDocument() = 0;
};
