#pragma once

#include "camera/canon/camerainfo.h"
#include "camera/canon/cameraproperties.h"
#include "camera/canon/devicestate.h"
#include "camera/canon/result.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace CameraApp {

class CommandQueue;
class EventDispatcher;

enum SaveTarget : std::uint32_t { SaveToCamera = 1, SaveToHost = 2, SaveToBoth = 3 };

// One camera with its SDK session: opens it in steps that tolerate a slow or busy body, keeps its
// state and caches, and closes it so that the program goes on even when the camera stopped answering.
class CameraDevice
{
public:
    CameraDevice(const CameraInfo &info, EventDispatcher &dispatcher);
    ~CameraDevice(); // closes an open session
    CameraDevice(const CameraDevice &) = delete;
    CameraDevice &operator=(const CameraDevice &) = delete;

    Result open(std::uint32_t saveTarget);
    Result close();
    Result extendShutdownTimer();
    Result acquireUILock();
    Result releaseUILock();

    bool inBootWindow() const;
    bool isSessionOpen() const { return m_sessionOpen; }
    std::string cachedString(std::uint32_t id) const { return m_state->cachedString(id); }

    const std::string &name() const { return m_name; }
    const std::string &port() const { return m_port; }
    EdsCameraRef camera() const { return m_camera; }
    const std::shared_ptr<DeviceState> &state() const { return m_state; }
    CameraProperties &properties() { return m_properties; }
    void setQueue(CommandQueue *queue) { m_queue = queue; }

private:
    void setSessionState(std::int32_t state);
    void sendConnectionEvent(bool connected);

    std::string m_name;
    std::string m_port;
    std::uint32_t m_deviceSubType = 0;
    EdsCameraRef m_camera = nullptr;
    EventDispatcher &m_dispatcher;
    std::shared_ptr<DeviceState> m_state;
    CameraProperties m_properties;
    EdsCapacity m_capacity;
    CommandQueue *m_queue = nullptr;
    std::atomic<bool> m_sessionOpen{false};
    std::atomic<std::int64_t> m_sessionOpenedAt{0};
};

} // namespace CameraApp
