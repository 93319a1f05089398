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

void CameraConnectGuard::close()
{
    using namespace std::chrono_literals;
    while (!m_mutex.try_lock_for(20ms)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_closed = true;
    m_camera = nullptr;
    m_mutex.unlock();
}

bool CameraConnectGuard::isClosed() const
{
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    return m_closed;
}
