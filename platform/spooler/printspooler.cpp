#include "platform/spooler/printspooler.h"

#include "platform/spooler/cupsspooler.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
std::shared_ptr<PrintSpooler> s_spooler;
}

std::shared_ptr<PrintSpooler> PrintSpooler::system()
{
    QMutexLocker lock(&s_mutex);
    if (!s_spooler)
        s_spooler = std::make_shared<CupsSpooler>();
    return s_spooler;
}

void PrintSpooler::setSystem(std::shared_ptr<PrintSpooler> spooler)
{
    QMutexLocker lock(&s_mutex);
    s_spooler = std::move(spooler);
}
