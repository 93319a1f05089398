#pragma once

#include "camera/canon/camerainfo.h"
#include "camera/canon/commandqueue.h"
#include "camera/canon/eventdispatcher.h"
#include "camera/canon/ieventlistener.h"
#include "camera/canon/liveviewframedata.h"
#include "camera/canon/result.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace CameraApp {

class CameraDevice;
class CaptureController;
class FileDownloader;
class ICameraCallback;
class LiveViewController;

// Puts the layer's pieces together for one connection at a time and turns SDK events into calls of
// the front's callback. The session and its controllers are shared objects: readers on other
// threads (SDK events, the front's members) take a reference and never see one destroyed under them.
class CameraFacade : public IEventListener
{
public:
    CameraFacade();
    ~CameraFacade() override;

    Result connect(const CameraInfo &camera, std::uint32_t saveTarget);
    Result disconnect(); // takes the facade mutex
    void shutdown();

    void setCallback(ICameraCallback *callback) { m_callback = callback; }
    ICameraCallback *callback() const { return m_callback; }
    EventDispatcher &dispatcher() { return *m_dispatcher; }
    CommandQueue &queue() { return m_queue; }

    void setSaveDirectory(const std::string &directory);
    std::string saveDirectory() const;
    // Kept for the next live-view controller as well as applied to the current one.
    void setLiveViewInterval(int ms);
    int liveViewInterval() const { return m_liveViewInterval; }

    std::shared_ptr<CameraDevice> device() const;
    std::shared_ptr<CaptureController> captureController() const;
    std::shared_ptr<LiveViewController> liveView() const;
    std::shared_ptr<FileDownloader> downloader() const;

    // Hands a delivered frame to the callback.
    void handOffFrame(const LiveViewFrameData &frame);

    void onObjectEvent(const ObjectEvent &event) override;
    void onPropertyEvent(const PropertyEvent &event) override;
    void onStateEvent(const StateEvent &event) override;
    void onDownloadProgressEvent(const DownloadProgressEvent &event) override;
    void onConnectionEvent(const ConnectionEvent &event) override;

private:
    Result disconnectLocked();

    CommandQueue m_queue;
    std::atomic<ICameraCallback *> m_callback{nullptr};
    // Never freed: the SDK keeps it as the context of its event handlers, which may still fire
    // while the process ends.
    EventDispatcher *m_dispatcher = new EventDispatcher;
    std::mutex m_mutex; // connect, disconnect, shutdown
    mutable std::mutex m_partsMutex; // the pointers below
    std::shared_ptr<CameraDevice> m_device;
    std::shared_ptr<FileDownloader> m_downloader;
    std::shared_ptr<CaptureController> m_capture;
    std::shared_ptr<LiveViewController> m_liveView;
    std::string m_saveDirectory = "./image/";
    std::atomic<int> m_liveViewInterval{40};
};

} // namespace CameraApp
