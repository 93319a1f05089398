#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// Who a print queue is: its name together with the driver the spooler reports. The print
// settings and the print job both ask these questions, so they sit apart from either.
namespace PrinterIdentity {
// Driver name and port of a queue; both empty when the spooler does not know it.
std::pair<QString, QString> driverAndPort(const QString &printerName);
// The queue name followed by its driver name, or the name alone when no driver is known.
QString of(const QString &printerName);
const QStringList &dnpModelWords();
bool isDnp(const QString &identity);
bool isHiTiName(const QString &text);
bool isHiTiPrinter(const QString &printerName);
}
