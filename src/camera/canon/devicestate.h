/*
 * Holds the state of one camera session that several threads read, with every field guarded by the
 * one mutex. The readers below take the lock themselves; other code must lock it before touching
 * the maps or flags.
 */
#pragma once

#include "camera/canon/propertydescriptor.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace CameraApp {

// Everything about one camera session that other threads read; every field under the mutex.
struct DeviceState {
    enum Session : std::int32_t { Closed = 0, Opening = 1, Connected = 2, Failed = 3 };

    mutable std::mutex mutex;
    std::int32_t sessionState = Closed;
    std::map<std::uint32_t, std::uint32_t> values;
    std::map<std::uint32_t, std::string> strings;
    std::map<std::uint32_t, PropertyDescriptor> descriptors;
    bool liveViewActive = false;
    bool afRunning = false;
    std::uint32_t lastAfError = 0;

    // Convenience readers that take the lock.
    bool cachedValue(std::uint32_t id, std::uint32_t *value) const
    {
        std::lock_guard lock(mutex);
        auto it = values.find(id);
        if (it == values.end())
            return false;
        // A null value pointer turns the call into a plain presence test.
        if (value)
            *value = it->second;
        return true;
    }
    std::string cachedString(std::uint32_t id) const
    {
        std::lock_guard lock(mutex);
        auto it = strings.find(id);
        // An absent id and a stored empty string both read as empty.
        return it == strings.end() ? std::string() : it->second;
    }
    std::int32_t session() const
    {
        std::lock_guard lock(mutex);
        return sessionState;
    }
};

} // namespace CameraApp
