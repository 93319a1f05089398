#pragma once

#include <QLibrary>
#include <QString>
#include <QtGlobal>

// A test's handle on a simulated printer-status library: it loads the same shared object the
// printer manager loads (one copy per process) and steers the printers behind its ports.
class SimPrinter
{
public:
    enum Variant { Primary, Alternative, NoStatus, None };

    // The folder that holds the variant's CyStat64 (empty for None).
    static QString folder(Variant variant);

    explicit SimPrinter(Variant variant = Primary);
    bool isLoaded() const;

    void reset();
    void addPort(const QString &name, quint32 status, const QString &firmware = QString(),
                 const QString &serial = QString());
    void setStatus(const QString &name, quint32 status);
    void setPresent(const QString &name, bool present);
    void setReportedLength(const QString &name, int length);
    int cutterMode(const QString &name);
    int statusCalls();

private:
    QLibrary m_library;
};
