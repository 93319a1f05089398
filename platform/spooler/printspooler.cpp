/*
 * Keeps the process-wide spooler behind a mutex and loads the platform's spooler module on first
 * demand. loadPlatformSpooler looks for the module file in the directory named by an environment
 * variable, or else among RuntimeModule's candidates, and calls the module's creation function.
 * Any failure is logged and yields NoSpooler instead. setSystem replaces the shared pointer, and
 * after it was set to null the next system() call loads again.
 */
#include "platform/spooler/printspooler.h"

#include "base/runtimemodule.h"

#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
std::shared_ptr<PrintSpooler> s_spooler;

// What printing meets when the platform's spooler is missing: no queues, nothing opens.
class NoSpooler : public PrintSpooler
{
public:
    QStringList printerNames() override { return {}; }
    SpoolerPrinterInfo printerInfo(const QString &) override { return {}; }
    std::unique_ptr<PrintDevice> openPrinter(const QString &) override { return nullptr; }
    QStringList paperNames(const QString &) override { return {}; }
    QList<quint16> paperIds(const QString &) override { return {}; }
    QList<QSize> paperSizesTenthMm(const QString &) override { return {}; }
    bool printFitted(const QString &, const QImage &, int, const QPageSize &) override { return false; }
};

using Create = PrintSpooler *(*)();

std::shared_ptr<PrintSpooler> loadPlatformSpooler()
{
    const QString file = QStringLiteral("libmq_spooler_cups.so");
    // A set environment variable names exactly one file to try; otherwise
    // RuntimeModule::candidates supplies the paths from the built-in module directory.
    const QStringList paths = qEnvironmentVariableIsEmpty("MARQUELAN_SPOOLER_MODULE_DIR")
                                  ? RuntimeModule::candidates(file, QStringLiteral(MQ_MODULE_DIR))
                                  : QStringList{QDir(qEnvironmentVariable("MARQUELAN_SPOOLER_MODULE_DIR")).filePath(file)};
    QString why;
    if (auto create = reinterpret_cast<Create>(RuntimeModule::resolve(paths, "mq_create_system_spooler", &why))) {
        if (PrintSpooler *spooler = create())
            return std::shared_ptr<PrintSpooler>(spooler);
        why = file + QStringLiteral(": the module made no spooler");
    }
    qWarning().noquote() << "[PrintSpooler] the system's print spooler is unavailable, no printer can be used:" << why;
    return std::make_shared<NoSpooler>();
}
}

std::shared_ptr<PrintSpooler> PrintSpooler::system()
{
    // Holding the lock across the load means threads calling at the same time get one spooler, the
    // later ones waiting for the load.
    QMutexLocker lock(&s_mutex);
    if (!s_spooler)
        s_spooler = loadPlatformSpooler();
    // Callers keep their copy alive even when setSystem replaces the stored one meanwhile.
    return s_spooler;
}

void PrintSpooler::setSystem(std::shared_ptr<PrintSpooler> spooler)
{
    QMutexLocker lock(&s_mutex);
    s_spooler = std::move(spooler);
}
