#pragma once

#include "camera/canon/devicestate.h"
#include "camera/canon/propertydescriptor.h"
#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace CameraApp {

class CommandQueue;

// Reads and writes one session's camera properties and keeps what it saw in the state block's
// caches. 32-bit reads and writes go through the command queue once one is wired; every SDK call
// is bounded by the call guard, and everything an abandoned call touches is shared with it.
class CameraProperties
{
public:
    CameraProperties(EdsCameraRef camera, std::shared_ptr<DeviceState> state, std::function<bool()> bootWindow);

    void setQueue(CommandQueue *queue) { m_queue = queue; }
    CommandQueue *queue() const { return m_queue; }

    Result getDescriptor(std::uint32_t id, PropertyDescriptor &descriptor);
    Result loadAllProperties();
    Result getString(std::uint32_t id, std::string &text);
    Result getUInt32(std::uint32_t id, std::uint32_t &value);
    Result setUInt32(std::uint32_t id, std::uint32_t value);
    Result setRaw(std::uint32_t id, std::uint32_t size, const void *data);
    Result getWBShift(std::int32_t &first, std::int32_t &second);

private:
    EdsCameraRef m_camera;
    std::shared_ptr<DeviceState> m_state;
    std::function<bool()> m_bootWindow;
    CommandQueue *m_queue = nullptr;
};

} // namespace CameraApp
