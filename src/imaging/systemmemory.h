#pragma once

#include <QtGlobal>
#include <functional>

// Free physical memory, for the RAM ceiling of composition canvases. Reads MemAvailable from
// /proc/meminfo; tests install their own query.
namespace SystemMemory {
using Query = std::function<quint64()>;

// Bytes available, or 0 when the query fails.
quint64 availablePhysicalMemory();
// Replaces the query (an empty function restores the /proc/meminfo reader).
void setQuery(Query query);
// Parses the text of /proc/meminfo; 0 when MemAvailable is missing.
quint64 parseMemAvailable(const QByteArray &meminfo);
}

inline quint64 availablePhysicalMemory() { return SystemMemory::availablePhysicalMemory(); }
