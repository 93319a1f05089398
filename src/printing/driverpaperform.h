#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

// One paper form of a printer driver.
struct DriverPaperForm
{
    QString name;        // at most 64 UTF-16 units
    quint16 paperId = 0; // the driver's paper number, as the device record carries it
    QSize sizeTenthMm;   // 0 x 0 when the driver gives no sizes
};
