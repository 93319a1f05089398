#include "platform/spooler/printspooler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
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
    QStringList folders;
    if (!qEnvironmentVariableIsEmpty("MARQUELAN_SPOOLER_MODULE_DIR"))
        folders << qEnvironmentVariable("MARQUELAN_SPOOLER_MODULE_DIR");
    else {
        if (QCoreApplication::instance())
            folders << QCoreApplication::applicationDirPath();
        folders << QStringLiteral(MQ_MODULE_DIR);
    }
    QStringList errors;
    for (const QString &folder : std::as_const(folders)) {
        const QString file = QDir(folder).filePath(QStringLiteral("libmq_spooler_cups.so"));
        if (!QFileInfo::exists(file))
            continue;
        // Kept loaded for the life of the process: the spooler and its devices run its code.
        QLibrary library(file);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (auto create = reinterpret_cast<Create>(library.resolve("mq_create_system_spooler"))) {
            if (PrintSpooler *spooler = create())
                return std::shared_ptr<PrintSpooler>(spooler);
            errors << file + QStringLiteral(": the module made no spooler");
        } else {
            errors << library.errorString();
        }
    }
    if (errors.isEmpty())
        errors << QStringLiteral("libmq_spooler_cups.so not found in ") + folders.join(QStringLiteral(", "));
    qWarning().noquote() << "[PrintSpooler] the system's print spooler is unavailable, no printer can be used:"
                         << errors.join(QStringLiteral("; "));
    return std::make_shared<NoSpooler>();
}
}

std::shared_ptr<PrintSpooler> PrintSpooler::system()
{
    QMutexLocker lock(&s_mutex);
    if (!s_spooler)
        s_spooler = loadPlatformSpooler();
    return s_spooler;
}

void PrintSpooler::setSystem(std::shared_ptr<PrintSpooler> spooler)
{
    QMutexLocker lock(&s_mutex);
    s_spooler = std::move(spooler);
}
