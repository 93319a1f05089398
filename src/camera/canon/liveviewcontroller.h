#pragma once

#include "camera/canon/liveviewframedata.h"
#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CameraApp {

class CameraDevice;
class CommandQueue;

enum FocusDrive : std::uint32_t { FocusNear2 = 0x2, FocusFar2 = 0x8002 };

// The camera's live view for one session: a download thread that fetches frames as fast as the
// camera gives them and keeps only the newest, and a delivery thread that hands the newest frame on
// at a fixed interval, so a slow consumer never builds a backlog.
class LiveViewController
{
public:
    using FrameCallback = std::function<void(const LiveViewFrameData &)>;

    LiveViewController(std::shared_ptr<CameraDevice> device, int intervalMs = 40);
    ~LiveViewController();

    void setQueue(CommandQueue *queue) { m_queue = queue; }
    void setInterval(int ms) { m_interval = ms < 0 ? 0 : ms; }
    int interval() const { return m_interval; }
    bool isStreaming() const { return m_running; }
    std::uint64_t framesDownloaded() const { return m_framesDownloaded; }

    Result start();
    Result stop();
    void startStreaming(FrameCallback callback);
    void stopStreaming();
    Result downloadFrame(LiveViewFrameData &frame);
    Result setZoom(std::uint32_t level);
    Result driveLens(FocusDrive direction);
    Result startAF();
    Result stopAF();
    void preallocateEvfBuffers();

private:
    Result runAf(bool start);
    void downloadLoop();
    void deliverLoop();
    void releasePersistent();

    std::shared_ptr<CameraDevice> m_device;
    FrameCallback m_frameCallback;
    std::atomic<bool> m_running{false};
    std::thread m_downloadThread;
    std::atomic<int> m_interval{40};
    std::atomic<std::uint64_t> m_framesDownloaded{0};
    std::atomic<std::uint64_t> m_bufferFailures{0};
    EdsStreamRef m_stream = nullptr;
    EdsEvfImageRef m_image = nullptr;
    std::atomic<bool> m_paused{false};
    std::mutex m_frameMutex;
    std::condition_variable m_frameSignal;
    std::vector<unsigned char> m_newest;
    bool m_newestReady = false;
    std::thread m_deliverThread;
    CommandQueue *m_queue = nullptr;
};

} // namespace CameraApp
