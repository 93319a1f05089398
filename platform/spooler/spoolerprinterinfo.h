#pragma once

#include <QString>
#include <QtGlobal>

// What the spooler says about one printer queue.
struct SpoolerPrinterInfo
{
    enum Result {
        NotFound,   // the spooler does not know the name
        NoDetails,  // known, but it has no detail record to give
        Unreadable, // known, but reading the details failed
        Ok,
    };
    // Bits of `status` and `attributes` that mean the queue cannot print now.
    enum : quint32 {
        StatusError = 0x00000002,
        StatusOffline = 0x00000080,
        StatusPrinting = 0x00000400,
        AttributeWorkOffline = 0x00000400,
    };

    Result result = NotFound;
    quint32 status = 0;
    quint32 attributes = 0;
    QString driverName;
    QString portName;

    bool offline() const
    {
        return (status & (StatusError | StatusOffline)) != 0 || (attributes & AttributeWorkOffline) != 0;
    }
};
