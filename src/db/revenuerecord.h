#pragma once

#include <QString>

// One row of revenue_records, as the event manager builds it for writing.
struct RevenueRecord
{
    int id = 0; // assigned by the table, never written
    int eventId = 0;
    QString eventName;
    QString sessionId;
    QString recordedAt; // ISO local time; empty means the time of writing
    int printCount = 0;
    int amountRequired = 0;
    int cashReceived = 0;
    int transferAmount = 0;
    int changeAmount = 0;
    QString paymentMethod; // "cash", "transfer" or "voucher"
    int employeeId = 0; // 0 = no employee
    QString shift;
    QString source = QStringLiteral("session"); // "reprint" marks a reprint
    int receivedAmount = 0;
    QString note;
    int cutMode = -1; // 1 cut, 0 uncut, -1 nothing printed
};
