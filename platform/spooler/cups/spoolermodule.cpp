// The module's one entry, found by name when the program loads it.
#include "platform/spooler/cups/cupsspooler.h"

extern "C" __attribute__((visibility("default"))) PrintSpooler *mq_create_system_spooler()
{
    return new CupsSpooler;
}
