#pragma once

#include "camera/canon/downloadedfile.h"
#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace CameraApp {

class CameraDevice;
class CommandQueue;
class EventDispatcher;
class FileDownloader;

enum ShutterAction : std::uint32_t {
    ShutterButton_Off = 0,
    ShutterButton_Completely = 3,
    ShutterButton_Completely_NonAF = 0x10003,
};

// The shutter side of a capture and the handling of the camera's transfer requests: each request
// becomes a download command of the queue, so the SDK's event thread never waits for a file.
class CaptureController : public std::enable_shared_from_this<CaptureController>
{
public:
    // Made shared so the transfer handler can tell a request that races the controller's end.
    static std::shared_ptr<CaptureController> create(std::shared_ptr<CameraDevice> device,
                                                     std::shared_ptr<FileDownloader> downloader,
                                                     EventDispatcher &dispatcher);
    CaptureController(std::shared_ptr<CameraDevice> device, std::shared_ptr<FileDownloader> downloader,
                      EventDispatcher &dispatcher);
    ~CaptureController();

    void setQueue(CommandQueue *queue) { m_queue = queue; }
    void setShutterHook(std::function<void()> hook) { m_shutterHook = std::move(hook); }
    void setAutoDownload(bool on) { m_autoDownload = on; }
    bool autoDownload() const { return m_autoDownload; }
    DownloadedFile lastDownload() const;

    Result takePicture();
    Result takePictureNoAF();
    Result pressShutter(ShutterAction action);
    Result bulbStart();
    Result bulbEnd();
    void onTransferRequest(EdsDirectoryItemRef item);

private:
    struct LastDownload {
        std::mutex mutex;
        DownloadedFile file;
    };

    static std::uint32_t runDownload(FileDownloader &downloader, LastDownload &last, EdsDirectoryItemRef item);
    Result cameraCommand(std::uint32_t command, std::uint32_t param, const std::string &queueName,
                         const std::string &resultName);
    // Press and release in one queued command, so no other command runs between them.
    // Press then release as one queued unit; `pressReached` tells whether the press went through,
    // `onPressed` runs (on the queue's thread) right after it did.
    Result shoot(ShutterAction press, bool *pressReached, const std::function<void()> &onPressed);

    std::shared_ptr<CameraDevice> m_device;
    std::shared_ptr<FileDownloader> m_downloader;
    EventDispatcher &m_dispatcher;
    std::shared_ptr<LastDownload> m_last;
    CommandQueue *m_queue = nullptr;
    std::atomic<bool> m_autoDownload{true};
    std::function<void()> m_shutterHook;
};

} // namespace CameraApp
