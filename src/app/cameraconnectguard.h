#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class CameraController;

// Shared between start-up and the camera-connect thread, which is never joined:
// the thread reaches the camera front only through run(), and close() (GUI
// thread, before the front is destroyed) waits out a call in progress and
// makes every later run() a no-op.
class CameraConnectGuard
{
public:
    explicit CameraConnectGuard(CameraController *camera);

    // Runs call with the camera front; false when the guard is closed.
    bool run(const std::function<void(CameraController *)> &call);
    // GUI thread. Keeps serving queued calls while it waits, so a call that
    // hops to the GUI thread cannot deadlock with it. Waits at most `limit`: false
    // when a camera call is still running then (a hung SDK call must not hang the
    // program's exit; the caller must then leave the camera front alive). Later
    // run() calls are no-ops either way.
    bool close(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    bool isClosed() const;

private:
    mutable std::timed_mutex m_mutex;
    CameraController *m_camera = nullptr;
    std::atomic_bool m_closed{false};
};

using CameraConnectGuardPtr = std::shared_ptr<CameraConnectGuard>;
