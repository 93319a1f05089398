/*
 * Builds one camera connection at a time and routes SDK events to the front's callback. connect()
 * opens a CameraDevice, then creates the downloader, capture and live-view controllers on it and
 * wires each of them to the facade's command queue; disconnectLocked() takes them apart again,
 * stopping live view before the device's session closes. Two mutexes split the work: m_mutex
 * serializes connect, disconnect and shutdown, while m_partsMutex guards only the shared pointers,
 * so getters and event handlers copy a reference and drop the lock before using it.
 */
#include "camera/canon/camerafacade.h"

#include "camera/canon/cameradevice.h"
#include "camera/canon/canonlog.h"
#include "camera/canon/capturecontroller.h"
#include "camera/canon/filedownloader.h"
#include "camera/canon/icameracallback.h"
#include "camera/canon/liveviewcontroller.h"
#include "camera/canon/sdkinitstate.h"

#include <sstream>

namespace CameraApp {

CameraFacade::CameraFacade()
{
    // The queue is started before any connect, so every device and controller wired to it later
    // finds it already running.
    m_queue.start();
    logLine(LogDebug, "CameraFacade::ctor: CommandQueue started");
}

CameraFacade::~CameraFacade()
{
    m_queue.stop();
    shutdown();
}

Result CameraFacade::connect(const CameraInfo &camera, std::uint32_t saveTarget)
{
    std::lock_guard lock(m_mutex);
    // A second connect first tears down the earlier session under the same lock, so two sessions
    // never exist side by side.
    disconnectLocked();

    auto device = std::make_shared<CameraDevice>(camera, *m_dispatcher);
    {
        std::lock_guard parts(m_partsMutex);
        // Published before open() so event handlers can already see the device while it opens; if
        // open() fails it is withdrawn again below.
        m_device = device;
    }
    Result r = device->open(saveTarget);
    if (!r.ok()) {
        std::lock_guard parts(m_partsMutex);
        m_device.reset();
        return r;
    }

    // The new downloader starts from the facade's current save directory; later changes reach it
    // through setSaveDirectory().
    auto downloader = std::make_shared<FileDownloader>(*m_dispatcher);
    downloader->setSaveDirectory(saveDirectory());
    auto capture = CaptureController::create(device, downloader, *m_dispatcher);
    // The interval comes from m_liveViewInterval, so a value set while disconnected applies to
    // this controller.
    auto liveView = std::make_shared<LiveViewController>(device, m_liveViewInterval);

    // Wiring comes only after open() succeeded, so property reads made during open() take
    // CameraProperties' direct retryOnBusy path instead of the queue.
    device->setQueue(&m_queue);
    device->properties().setQueue(&m_queue);
    capture->setQueue(&m_queue);
    liveView->setQueue(&m_queue);
    logLine(LogDebug, "CameraFacade::connect: CommandQueue wired to sub-controllers");

    // The hook reads m_callback each time it fires, so a callback set or cleared after connect is
    // the one used.
    capture->setShutterHook([this] {
        if (ICameraCallback *cb = m_callback)
            cb->onShutterFired();
    });
    {
        // The controllers become visible to getters only once fully built and wired, all three
        // under one lock.
        std::lock_guard parts(m_partsMutex);
        m_downloader = downloader;
        m_capture = capture;
        m_liveView = liveView;
    }
    return {};
}

Result CameraFacade::disconnect()
{
    std::lock_guard lock(m_mutex);
    return disconnectLocked();
}

Result CameraFacade::disconnectLocked()
{
    // The parts are moved out under m_partsMutex and torn down outside it, so getters are never
    // blocked by slow SDK work, and readers that still hold a reference keep their object alive.
    std::shared_ptr<LiveViewController> liveView;
    std::shared_ptr<CaptureController> capture;
    std::shared_ptr<FileDownloader> downloader;
    std::shared_ptr<CameraDevice> device;
    {
        std::lock_guard parts(m_partsMutex);
        liveView = std::move(m_liveView);
        capture = std::move(m_capture);
        downloader = std::move(m_downloader);
    }
    // Live view is stopped before the session it reads from is closed.
    if (liveView) {
        liveView->stop();
        liveView.reset();
    }
    // If this held the last reference, the capture controller's destructor runs here and clears
    // the dispatcher's transfer handler.
    capture.reset();
    downloader.reset();
    Result r;
    {
        std::lock_guard parts(m_partsMutex);
        // The device stays published while close() runs and is cleared only afterwards, so event
        // handlers arriving meanwhile still find it.
        device = m_device;
    }
    if (device) {
        r = device->close();
        std::lock_guard parts(m_partsMutex);
        m_device.reset();
    }
    // With no device this is the default Result, the same value connect() returns for success.
    return r;
}

void CameraFacade::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        // Disconnecting happens under the facade mutex; the listener is removed and the SDK state
        // ended only after it is released.
        disconnectLocked();
    }
    m_dispatcher->removeListener(this);
    SdkInitState::terminate();
}

void CameraFacade::setSaveDirectory(const std::string &directory)
{
    std::shared_ptr<FileDownloader> downloader;
    {
        std::lock_guard parts(m_partsMutex);
        m_saveDirectory = directory;
        downloader = m_downloader;
    }
    if (downloader)
        downloader->setSaveDirectory(directory);
}

std::string CameraFacade::saveDirectory() const
{
    std::lock_guard parts(m_partsMutex);
    return m_saveDirectory;
}

void CameraFacade::setLiveViewInterval(int ms)
{
    // Negative values are kept as 0: setLiveViewInterval(-5) stores 0 for the next controller.
    m_liveViewInterval = ms < 0 ? 0 : ms;
    if (auto lv = liveView())
        lv->setInterval(ms);
}

std::shared_ptr<CameraDevice> CameraFacade::device() const
{
    std::lock_guard parts(m_partsMutex);
    return m_device;
}

std::shared_ptr<CaptureController> CameraFacade::captureController() const
{
    std::lock_guard parts(m_partsMutex);
    return m_capture;
}

std::shared_ptr<LiveViewController> CameraFacade::liveView() const
{
    std::lock_guard parts(m_partsMutex);
    return m_liveView;
}

std::shared_ptr<FileDownloader> CameraFacade::downloader() const
{
    std::lock_guard parts(m_partsMutex);
    return m_downloader;
}

void CameraFacade::handOffFrame(const LiveViewFrameData &frame)
{
    // The atomic is read once into a local, so a concurrent setCallback cannot change it between
    // the test and the call.
    if (ICameraCallback *cb = m_callback)
        cb->onLiveViewFrame(frame.data(), frame.size());
}

void CameraFacade::onObjectEvent(const ObjectEvent &) {}

void CameraFacade::onPropertyEvent(const PropertyEvent &event)
{
    auto device = this->device();
    ICameraCallback *cb = m_callback;
    if (!device || !cb)
        return;
    // During the boot window a property event is dropped entirely: nothing is cached and nothing
    // is forwarded.
    if (device->isSessionOpen() && device->inBootWindow()) {
        logDebug("CameraFacade::onPropertyEvent", "[Filtered] PropertyEvent propId=" + std::to_string(event.propertyId)
                                                      + " during boot window - skipping redundant property read");
        return;
    }
    if (event.eventId == Eds::PropertyEventPropertyChanged) {
        {
            std::lock_guard lock(device->state()->mutex);
            // The value is cached before the callback runs, so a callback that reads the state
            // block already sees it.
            device->state()->values[event.propertyId] = event.parameter;
        }
        const bool exposure = event.propertyId == Eds::PropIso || event.propertyId == Eds::PropAv
                              || event.propertyId == Eds::PropTv;
        // A zero ISO, aperture or shutter value is cached but not forwarded; for example PropTv
        // with parameter 0 updates the cache and sends nothing, while any other property forwards
        // zero as usual.
        if (!(event.parameter == 0 && exposure))
            cb->onPropertyChanged(event.propertyId, event.parameter);
    } else if (event.eventId == Eds::PropertyEventPropertyDescChanged) {
        PropertyDescriptor descriptor;
        // The descriptor is read afresh from the camera; if that read fails, the callback receives
        // it as default-constructed.
        device->properties().getDescriptor(event.propertyId, descriptor);
        cb->onDescriptorChanged(event.propertyId, descriptor);
    }
}

void CameraFacade::onStateEvent(const StateEvent &event)
{
    ICameraCallback *cb = m_callback;
    if (!cb)
        return;
    // try_to_lock: while connect, disconnect or shutdown holds m_mutex, the handler does not wait
    // and skips its SDK calls instead.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    const bool busy = !lock.owns_lock();
    if (event.eventId == Eds::StateEventShutdown) {
        cb->onStatusText("Camera is shutting down");
        if (busy)
            logLine(LogWarning, "CameraFacade::onStateEvent: Shutdown while connect/disconnect in flight — skipping EdsCloseSession to avoid cross-thread EDSDK deadlock");
        else
            disconnectLocked();
        // onDisconnected is sent whether or not the session was closed here.
        cb->onDisconnected();
    } else if (event.eventId == Eds::StateEventWillSoonShutDown) {
        if (busy) {
            logLine(LogWarning, "CameraFacade::onStateEvent: WillShutdown while connect/disconnect in flight — skipping ExtendShutDownTimer to avoid cross-thread EDSDK deadlock");
        } else if (auto device = this->device()) {
            device->extendShutdownTimer();
        }
    } else if (event.eventId == Eds::StateEventCaptureError) {
        cb->onCaptureError(event.parameter, edsErrorText(event.parameter));
    }
}

void CameraFacade::onDownloadProgressEvent(const DownloadProgressEvent &event)
{
    ICameraCallback *cb = m_callback;
    if (!cb)
        return;
    // Only a finished and successful download counts as saved; a finished failure is passed on as
    // progress with its percent.
    if (event.completed && event.succeeded)
        cb->onImageSaved(event.filePath);
    else
        cb->onDownloadProgress(event.filePath, event.percent);
}

void CameraFacade::onConnectionEvent(const ConnectionEvent &event)
{
    ICameraCallback *cb = m_callback;
    if (!cb)
        return;
    if (event.connected)
        cb->onConnected(event.cameraName);
    else
        cb->onDisconnected();
}

} // namespace CameraApp
