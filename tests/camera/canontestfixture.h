#pragma once

#include "camera/canon/cameracontroller.h"
#include "camera/canon/canonlog.h"
#include "camera/canon/edscall.h"
#include "camera/canon/layertiming.h"
#include "camera/sdk/icameraeventlistener.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Collects camera events from the layer's threads and lets a test wait for one.
class RecordingListener : public CameraApp::ICameraEventListener
{
public:
    void onCameraEvent(const CameraApp::CameraEvent &event) override
    {
        std::lock_guard lock(m_mutex);
        if (event.type != CameraApp::LiveViewFrame) // frames are counted, not kept
            m_events.push_back(event);
        else
            ++m_frameEvents;
        m_changed.notify_all();
    }

    // Waits until `count` events of the type have arrived.
    bool waitFor(int type, int count = 1, int timeoutMs = TestWaits::kLongMs)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return countLocked(type) >= count; });
    }

    int count(int type) const
    {
        std::lock_guard lock(m_mutex);
        return countLocked(type);
    }

    std::vector<CameraApp::CameraEvent> events(int type) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<CameraApp::CameraEvent> out;
        for (const auto &e : m_events) {
            if (e.type == type)
                out.push_back(e);
        }
        return out;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_frameEvents = 0;
    }

private:
    int countLocked(int type) const
    {
        if (type == CameraApp::LiveViewFrame)
            return m_frameEvents;
        int n = 0;
        for (const auto &e : m_events)
            n += e.type == type;
        return n;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CameraApp::CameraEvent> m_events;
    int m_frameEvents = 0;
};

// Captures every line of the layer's log, debug included.
class LogCapture
{
public:
    LogCapture()
    {
        CameraApp::setLogSink([this](int, const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { CameraApp::setLogSink({}); }

    int count(const std::string &text) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto &l : m_lines)
            n += l.find(text) != std::string::npos;
        return n;
    }
    bool contains(const std::string &text) const { return count(text) > 0; }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Every test runs in its own temporary folder (the layer writes app.log into the working folder),
// against a fresh simulated SDK, with every layer pause and time-out shortened.
class CanonFixture
{
public:
    static constexpr double kScale = 0.1;
    // Calls and waits for them keep their real bounds: an answer that comes at once must not be
    // given up on because the machine is too busy to run its thread within a tenth of the bound.
    static constexpr double kCallBoundScale = 1.0;

    CanonFixture()
    {
        runDir(); // made before the layer's singleton, so it is removed after the singleton's last log line
        QDir::setCurrent(m_dir.path());
        CameraApp::LayerTiming::setScale(kScale);
        CameraApp::LayerTiming::setCallBoundScale(kCallBoundScale);
        sim = std::make_shared<EdsSimulator>();
        sim->setBusyWindowMs(int(250 * kScale)); // the body's busy moments shrink with the layer's pauses
        setEdsApi(sim);
        controller().initialize();
        controller().addEventListener(&listener);
        controller().setSaveDirectory(saveDir().toStdString());
        QDir().mkpath(saveDir());
    }

    ~CanonFixture()
    {
        sim->releaseHangs();
        controller().removeEventListener(&listener);
        controller().setLiveViewFrameCallback({});
        controller().shutdown();
        setEdsApi(nullptr);
        CameraApp::LayerTiming::setScale(1.0);
        QDir::setCurrent(runDir().path());
    }

    // Where the layer logs between tests and at process exit.
    static QTemporaryDir &runDir()
    {
        static QTemporaryDir dir;
        return dir;
    }

    static CameraApp::CameraController &controller() { return CameraApp::CameraController::instance(); }
    QString saveDir() const { return m_dir.filePath("photos"); }
    QString path() const { return m_dir.path(); }

    EdsSimulator::CameraSpec smallCamera() const
    {
        EdsSimulator::CameraSpec spec;
        spec.captureWidth = 600;
        spec.captureHeight = 400;
        spec.evfWidth = 320;
        spec.evfHeight = 212;
        return spec;
    }

    // One small body, connected, past its boot window.
    bool connectOne()
    {
        body = sim->addCamera(smallCamera());
        if (!controller().connectCamera(0))
            return false;
        QTest::qWait(int(2000 * kScale) + 20);
        return true;
    }

    std::shared_ptr<EdsSimulator> sim;
    RecordingListener listener;
    int body = 0;

private:
    QTemporaryDir m_dir;
};
