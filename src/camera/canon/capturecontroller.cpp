/*
 * Sends shutter, bulb and other camera commands for one device and downloads the files the camera
 * offers after a shot. Commands go through the command queue when one is wired, otherwise through
 * retryOnBusy; shoot() bundles press and release into one unit that may be retried. create()
 * registers a transfer handler that holds the controller only weakly, and onTransferRequest either
 * cancels the transfer or runs a download step that records the file in the shared LastDownload
 * and reports failures through the FileDownloader, even when the step outlives the queue's wait.
 */
#include "camera/canon/capturecontroller.h"

#include "camera/canon/cameradevice.h"
#include "camera/canon/canonlog.h"
#include "camera/canon/commandqueue.h"
#include "camera/canon/edscall.h"
#include "camera/canon/eventdispatcher.h"
#include "camera/canon/filedownloader.h"
#include "camera/canon/result.h"

#include <atomic>
#include <memory>


namespace CameraApp {

// The file entry is stored whether or not the download succeeded, so lastDownload() after a
// failure returns whatever the downloader filled in.
std::uint32_t CaptureController::runDownload(FileDownloader &downloader, LastDownload &last, EdsDirectoryItemRef item)
{
    DownloadedFile file;
    const Result r = downloader.download(item, file);
    {
        std::lock_guard lock(last.mutex);
        last.file = file;
    }
    if (!r.ok())
        logLine(LogError, "Download FAILED: " + r.text + " (0x" + hex8(r.code) + ")");
    else
        logLine(LogInfo, "Download COMPLETE: " + file.name + " size=" + std::to_string(file.size) + " bytes saved_to="
                             + file.path);
    // Zero means success to both the queue and report(); any other code is a failure.
    return r.code;
}

CaptureController::CaptureController(std::shared_ptr<CameraDevice> device, std::shared_ptr<FileDownloader> downloader,
                                     EventDispatcher &dispatcher)
    : m_device(std::move(device))
    , m_downloader(std::move(downloader))
    , m_dispatcher(dispatcher)
    , m_last(std::make_shared<LastDownload>())
{
}

std::shared_ptr<CaptureController> CaptureController::create(std::shared_ptr<CameraDevice> device,
                                                             std::shared_ptr<FileDownloader> downloader,
                                                             EventDispatcher &dispatcher)
{
    auto controller = std::make_shared<CaptureController>(std::move(device), std::move(downloader), dispatcher);
    logDebug("CaptureController::ctor", "Registering transfer request handler on dispatcher");
    // The handler holds only a weak pointer, so the dispatcher never keeps the controller alive; a
    // request arriving after it ended is logged and otherwise left alone.
    std::weak_ptr<CaptureController> weak = controller;
    dispatcher.setTransferHandler([weak](EdsBaseRef item) {
        if (auto self = weak.lock())
            self->onTransferRequest(item);
        else
            logLine(LogWarning, "Transfer request after the capture controller ended — not answered");
    });
    return controller;
}

CaptureController::~CaptureController()
{
    logDebug("CaptureController::dtor", "Unregistering transfer handler");
    m_dispatcher.setTransferHandler({});
}

DownloadedFile CaptureController::lastDownload() const
{
    std::lock_guard lock(m_last->mutex);
    return m_last->file;
}

Result CaptureController::takePicture()
{
    logLine(LogInfo, "========== CaptureController::takePicture() START ==========");
    logLine(LogDebug, std::string("PRE-STATE: autoDownload=") + (m_autoDownload ? "Y" : "N") + " cameraRef=0x"
                          + refHex(m_device->camera()));
    logLine(LogInfo, "[Capture Step 1] Sending PressShutterButton COMPLETELY (with AF), then OFF");
    bool pressed = false;
    // Full press with autofocus; the callback only logs, between the press and the release.
    Result r = shoot(ShutterButton_Completely, &pressed, [] {
        logLine(LogInfo, "SUCCESS - Shutter pressed completely");
        logLine(LogInfo, "[Capture Step 2] Releasing shutter (ShutterButton OFF)");
    });
    if (!r.ok()) {
        // pressed tells which half failed: false means the press itself, true means the release
        // after a press that went through.
        if (!pressed)
            logLine(LogError, "FAILED at ShutterButton_Completely: " + r.text + " (0x" + hex8(r.code) + ")");
        else
            logLine(LogError, "FAILED at ShutterButton_Off: " + r.text);
        return r;
    }
    logLine(LogInfo, "SUCCESS - Shutter released. NOW WAITING FOR TRANSFER CALLBACK FROM CAMERA...");
    // The hook runs only after both press and release succeeded.
    if (m_shutterHook)
        m_shutterHook();
    return {};
}

Result CaptureController::takePictureNoAF()
{
    const char *component = "CaptureController::takePictureNoAF";
    logDebug(component, "START - Sending ShutterButton_Completely_NonAF, then ShutterButton_Off");
    bool pressed = false;
    Result r = shoot(ShutterButton_Completely_NonAF, &pressed, [component] { logDebug(component, "Sending ShutterButton_Off"); });
    if (!r.ok()) {
        if (!pressed)
            logDebug(component, "FAILED at CompletelyNoAF: " + r.text);
        return r;
    }
    if (m_shutterHook)
        m_shutterHook();
    return {};
}

Result CaptureController::cameraCommand(std::uint32_t command, std::uint32_t param, const std::string &queueName,
                                        const std::string &resultName)
{
    auto api = edsApi();
    auto camera = holdRef(m_device->camera());
    auto body = [api, camera, command, param] { return api->sendCommand(camera.get(), command, EdsInt32(param)); };
    if (m_queue) {
        // The queue returns a raw code, which makeEdsResult turns into a Result and logs if it is
        // not zero.
        const std::uint32_t code = m_queue->enqueueAndWait(8, 0, queueName, body);
        return makeEdsResult(code, resultName);
    }
    return retryOnBusy(resultName, body);
}

Result CaptureController::shoot(ShutterAction press, bool *pressReached, const std::function<void()> &onPressed)
{
    auto api = edsApi();
    auto camera = holdRef(m_device->camera());
    // A busy answer repeats the whole unit; a press that already went through is not sent again,
    // or one request would take two pictures.
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    // When the release answers busy and the unit is repeated, the press is skipped and only the
    // release is sent again.
    auto body = [api, camera, press, pressed, onPressed]() -> std::uint32_t {
        if (!*pressed) {
            const EdsError e = api->sendCommand(camera.get(), Eds::CommandPressShutterButton, EdsInt32(press));
            // A failed press returns at once and no release is sent.
            if (e != 0)
                return e;
            *pressed = true;
            if (onPressed)
                onPressed();
        }
        return api->sendCommand(camera.get(), Eds::CommandPressShutterButton, EdsInt32(ShutterButton_Off));
    };
    const std::string name = "PressShutter(action=" + std::to_string(press) + "+0)";
    const Result r = m_queue ? makeEdsResult(m_queue->enqueueAndWait(8, 0, name, body), "PressShutter")
                             : retryOnBusy("PressShutter", body);
    // A unit left behind by a time-out may still be running: read the flag once, after the wait.
    *pressReached = *pressed;
    return r;
}

Result CaptureController::pressShutter(ShutterAction action)
{
    const char *component = "CaptureController::pressShutter";
    logDebug(component, "Lệnh chụp được gửi (action=" + std::to_string(action) + " cameraRef="
                            + std::to_string(reinterpret_cast<std::uintptr_t>(m_device->camera())) + ")");
    // One press command with the given action and no release afterwards; pairing actions is left
    // to the caller.
    Result r = cameraCommand(Eds::CommandPressShutterButton, action,
                             "PressShutter(action=" + std::to_string(action) + ")", "PressShutter");
    logDebug(component, std::string(m_queue ? "Queue result: " : "Camera phản hồi: ") + r.text);
    return r;
}

Result CaptureController::bulbStart()
{
    logDebug("CaptureController::bulbStart", "START");
    return cameraCommand(Eds::CommandBulbStart, 0, "BulbStart", "BulbStart");
}

Result CaptureController::bulbEnd()
{
    logDebug("CaptureController::bulbEnd", "END");
    return cameraCommand(Eds::CommandBulbEnd, 0, "BulbEnd", "BulbEnd");
}

void CaptureController::onTransferRequest(EdsDirectoryItemRef item)
{
    logLine(LogInfo, "========== CaptureController::onTransferRequest() FIRED ==========");
    logLine(LogDebug, "objectRef=0x" + refHex(item) + " autoDownload=" + (m_autoDownload ? "Y" : "N"));
    auto api = edsApi();
    // With auto-download off, the transfer is cancelled and the item released at once.
    if (!m_autoDownload) {
        logLine(LogWarning, "Auto-download is DISABLED, cancelling transfer");
        api->downloadCancel(item);
        api->release(item);
        return;
    }
    // The download step owns what it uses: it may run on after the queue abandoned it, or after
    // this controller is gone.
    auto downloader = m_downloader;
    auto last = m_last;
    // The queue stops waiting for a call after 3 s, but a large file on a slow machine takes
    // longer and still arrives: a download the queue gave up on is not a failure until it ends,
    // and then it reports its own outcome.
    enum : int { Running, Finished, GivenUp };
    // Step and report each swap the phase; whichever swaps second learns what the other did.
    // Example: the queue stops waiting, report swaps Running to GivenUp and returns; the download
    // later ends with a nonzero code, step swaps to Finished, sees GivenUp and reports the failure
    // itself.
    auto phase = std::make_shared<std::atomic<int>>(Running);
    auto outcome = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto step = [downloader, last, item, phase, outcome]() -> std::uint32_t {
        // Set back to Running at each start, because the queue's busy retries may run the step
        // more than once.
        phase->store(Running);
        const std::uint32_t code = runDownload(*downloader, *last, item);
        outcome->store(code);
        if (phase->exchange(Finished) == GivenUp && code != 0)
            downloader->reportFailure(code);
        return code;
    };
    // Judged on the final outcome, after the queue's busy retries.
    auto report = [downloader, phase, outcome](std::uint32_t code) {
        if (code == kTimedOut) {
            if (phase->exchange(GivenUp) == Running) {
                logLine(LogWarning, "Download still running after the queue stopped waiting — its outcome comes when it ends");
                return;
            }
            // Timed out, but the step had already finished: its stored outcome decides, so a late
            // success reports nothing.
            code = outcome->load();
        }
        if (code != 0)
            downloader->reportFailure(code);
    };
    if (m_queue) {
        logLine(LogInfo, "Queueing file download on executor thread (async, non-blocking)...");
        // enqueue does not wait; report is called with the final code once the queue is done with
        // the unit.
        m_queue->enqueue(9, 0, "FileDownload", step, report);
        return;
    }
    logLine(LogWarning, "CommandQueue unavailable — downloading synchronously (may block UI)");
    // Without a queue the step runs on the calling thread and report receives its code directly.
    report(step());
}

} // namespace CameraApp
