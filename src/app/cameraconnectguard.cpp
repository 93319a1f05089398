/*
 * Gives the never-joined camera-connect thread its only way to the camera front: run() makes the
 * call while holding a timed mutex. close() first marks the guard closed, then waits for a call in
 * progress before clearing the pointer.
 */
#include "app/cameraconnectguard.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

CameraConnectGuard::CameraConnectGuard(CameraController *camera)
    : m_camera(camera)
{
}

bool CameraConnectGuard::run(const std::function<void(CameraController *)> &call)
{
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    if (m_closed || !m_camera)
        return false;
    call(m_camera);
    return true;
}

bool CameraConnectGuard::close(std::chrono::milliseconds limit)
{
    using namespace std::chrono_literals;
    m_closed = true; // a call that starts from now on does nothing
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Tried in 20 ms slices so that queued GUI work, which a running camera call may be waiting
    // on, is served in between.
    while (!m_mutex.try_lock_for(20ms)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_camera = nullptr;
    m_mutex.unlock();
    return true;
}

bool CameraConnectGuard::isClosed() const
{
    return m_closed;
}
