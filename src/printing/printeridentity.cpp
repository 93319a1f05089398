/*
 * Classifies a print queue by matching words against its name joined with the driver name the
 * spooler reports; when the spooler lookup fails, only the name is used.
 */
#include "printing/printeridentity.h"

#include "platform/spooler/printspooler.h"

namespace PrinterIdentity {

std::pair<QString, QString> driverAndPort(const QString &printerName)
{
    const SpoolerPrinterInfo info = PrintSpooler::system()->printerInfo(printerName);
    if (info.result != SpoolerPrinterInfo::Ok)
        return {};
    return {info.driverName, info.portName};
}

QString of(const QString &printerName)
{
    const QString driver = driverAndPort(printerName).first;
    // For example, queue "Photo" with driver "X" gives "Photo X", so a match in either part
    // counts.
    return driver.isEmpty() ? printerName : printerName + QLatin1Char(' ') + driver;
}

const QStringList &dnpModelWords()
{
    static const QStringList words = {QStringLiteral("DS-RX1"), QStringLiteral("RX1"),    QStringLiteral("DS620"),
                                      QStringLiteral("DS820"),  QStringLiteral("DS40"),   QStringLiteral("DS80"),
                                      QStringLiteral("QW410"),  QStringLiteral("QW-410"), QStringLiteral("Dai Nippon"),
                                      QStringLiteral("DNP")};
    return words;
}

bool isDnp(const QString &identity)
{
    for (const QString &word : dnpModelWords()) {
        // The match is a case-insensitive substring test, so the short words also match inside
        // longer model names.
        if (identity.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isHiTiName(const QString &text)
{
    return text.contains(QLatin1String("HiTi"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("Hi-Ti"), Qt::CaseInsensitive);
}

bool isHiTiPrinter(const QString &printerName)
{
    // An empty name never matches and skips the spooler call.
    if (printerName.isEmpty())
        return false;
    return isHiTiName(of(printerName));
}

}
