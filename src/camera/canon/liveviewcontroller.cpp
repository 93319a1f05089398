#include "camera/canon/liveviewcontroller.h"

#include "camera/canon/cameradevice.h"
#include "camera/canon/canonlog.h"
#include "camera/canon/edscall.h"
#include "camera/canon/layertiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace CameraApp {

namespace {
constexpr std::uint64_t kStreamSize = 0x200000; // 2 MiB

std::string fps(std::uint64_t count, std::chrono::steady_clock::time_point since)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%f", seconds > 0 ? double(count) / double(seconds) : 0.0);
    return buffer;
}
} // namespace

LiveViewController::LiveViewController(std::shared_ptr<CameraDevice> device, int intervalMs)
    : m_device(std::move(device))
    , m_interval(intervalMs < 0 ? 0 : intervalMs)
{
    logDebug("LiveViewController::ctor",
             "Created, cameraRef=" + std::to_string(reinterpret_cast<std::uintptr_t>(m_device->camera())));
}

LiveViewController::~LiveViewController()
{
    logDebug("LiveViewController::dtor", "Destroying, calling stop()");
    stop();
    // A stream stopped from one of its own threads left them joinable.
    if (m_downloadThread.joinable())
        m_downloadThread.join();
    if (m_deliverThread.joinable())
        m_deliverThread.join();
}

Result LiveViewController::start()
{
    auto &state = *m_device->state();
    bool active;
    {
        std::lock_guard lock(state.mutex);
        active = state.liveViewActive;
    }
    logLine(LogInfo, "========== LiveViewController::start() CALLED ==========");
    logDebug("LiveViewController::start",
             std::string("PRE-STATE: isEvfActive=") + (active ? "Y" : "N") + " cameraRef=0x"
                 + hex8(reinterpret_cast<std::uintptr_t>(m_device->camera()) & 0xFFFFFFFFu)
                 + " sessionOpen=" + (m_device->isSessionOpen() ? "Y" : "N"));
    if (active) {
        logLine(LogWarning, "EVF already active, skipping init");
        return {};
    }
    if (!m_device->isSessionOpen()) {
        logLine(LogError, "CANNOT START EVF - session not open!");
        return {kNotConnected, "Session not open"};
    }
    auto api = edsApi();
    // A reference of this call's own: the device may let go of the camera while a write is still
    // inside the SDK.
    auto camera = holdRef(m_device->camera());

    logLine(LogInfo, "[EVF Step 1] Setting Evf_Mode property to 1");
    Result r = retryOnBusy("StartEVF_Mode", [api, camera] {
        const std::uint32_t one = 1;
        return api->setPropertyData(camera.get(), Eds::PropEvfMode, 0, 4, &one);
    });
    if (!r.ok()) {
        logLine(LogError, "FAILED at Evf_Mode: " + r.text + " (0x" + hex8(r.code) + ")");
        return r;
    }
    logLine(LogInfo, "SUCCESS - Evf_Mode=1");
    std::uint32_t output = 0;
    state.cachedValue(Eds::PropEvfOutputDevice, &output);
    logLine(LogInfo, "[EVF Step 2] Setting output to PC-ONLY: current=0x" + hex8(output)
                         + " (LCD off -> less camera workload)");
    r = retryOnBusy("StartEVF_Output", [api, camera] {
        const std::uint32_t pc = Eds::EvfOutputDevicePC;
        return api->setPropertyData(camera.get(), Eds::PropEvfOutputDevice, 0, 4, &pc);
    });
    if (!r.ok()) {
        logLine(LogError, "FAILED at Evf_OutputDevice: " + r.text + " (0x" + hex8(r.code) + ")");
        return r;
    }
    logLine(LogInfo, "SUCCESS - OutputDevice=0x" + hex8(Eds::EvfOutputDevicePC));
    {
        std::lock_guard lock(state.mutex);
        state.liveViewActive = true;
        state.values[Eds::PropEvfOutputDevice] = Eds::EvfOutputDevicePC;
    }
    const std::uint32_t fit = 1;
    const EdsError zoom = api->setPropertyData(camera.get(), Eds::PropEvfZoom, 0, 4, &fit);
    if (zoom)
        logLine(LogWarning, "[EVF OPT4] Could not set Evf_Zoom (0x" + hex8(zoom) + ") — non-fatal, continuing");
    else
        logLine(LogInfo, "[EVF OPT4] Zoom set to 1 (fit) — smaller USB frames");
    preallocateEvfBuffers();
    logLine(LogInfo, "========== LiveView STARTED SUCCESSFULLY ==========");
    return {};
}

void LiveViewController::preallocateEvfBuffers()
{
    auto api = edsApi();
    if (!m_stream) {
        const EdsError e = api->createMemoryStream(kStreamSize, &m_stream);
        if (e) {
            m_stream = nullptr;
            logLine(LogWarning, "EVF pre-alloc: EdsCreateMemoryStream failed 0x" + hex8(e));
            return;
        }
    }
    if (!m_image) {
        const EdsError e = api->createEvfImageRef(m_stream, &m_image);
        if (e) {
            m_image = nullptr;
            logLine(LogWarning, "EVF pre-alloc: EdsCreateEvfImageRef failed 0x" + hex8(e));
        }
    }
    if (m_stream && m_image)
        logLine(LogInfo, "EVF pre-alloc: persistent stream+image ready (2048 KB)");
}

void LiveViewController::releasePersistent()
{
    auto api = edsApi();
    if (m_image)
        api->release(m_image);
    if (m_stream)
        api->release(m_stream);
    m_image = nullptr;
    m_stream = nullptr;
}

Result LiveViewController::stop()
{
    const char *component = "LiveViewController::stop";
    logDebug(component, "Stop LiveView - stopping streaming first...");
    stopStreaming();
    releasePersistent();
    auto &state = *m_device->state();
    bool active;
    std::uint32_t output = 0;
    {
        std::lock_guard lock(state.mutex);
        active = state.liveViewActive;
        if (auto it = state.values.find(Eds::PropEvfOutputDevice); it != state.values.end())
            output = it->second;
    }
    if (!active) {
        logDebug(component, "EVF not active, nothing to stop");
        return {};
    }
    logDebug(component, "Removing PC from outputDevice=0x" + hex8(output));
    const std::uint32_t written = output & ~Eds::EvfOutputDevicePC;
    auto api = edsApi();
    auto camera = holdRef(m_device->camera());
    Result r = retryOnBusy("StopEVF", [api, camera, written] {
        return api->setPropertyData(camera.get(), Eds::PropEvfOutputDevice, 0, 4, &written);
    });
    {
        std::lock_guard lock(state.mutex);
        state.liveViewActive = false;
        state.values[Eds::PropEvfOutputDevice] = written;
    }
    logLine(LogInfo, "Live View stopped");
    return r;
}

void LiveViewController::startStreaming(FrameCallback callback)
{
    const char *component = "LiveViewController::startStreaming";
    logDebug(component, "START - stopping existing stream first...");
    stopStreaming();
    m_frameCallback = std::move(callback);
    m_running = true;
    m_framesDownloaded = 0;
    m_bufferFailures = 0;
    {
        std::lock_guard lock(m_frameMutex);
        m_newestReady = false;
    }
    // Frames are handed on as JPEG bytes; nothing here decodes them, so no imaging library is started.
    logDebug(component, "Launching download+deliver pipeline, interval=" + std::to_string(m_interval) + "ms");
    m_downloadThread = std::thread([this] {
        logDebug("LiveViewController::downloadThread", "started");
        downloadLoop();
    });
    m_deliverThread = std::thread([this] {
        logDebug("LiveViewController::deliverThread", "started");
        deliverLoop();
    });
}

void LiveViewController::stopStreaming()
{
    const char *component = "LiveViewController::stopStreaming";
    if (m_running.exchange(false))
        logDebug(component, "Signaling pipeline threads to stop...");
    {
        std::lock_guard lock(m_frameMutex);
    }
    m_frameSignal.notify_all();
    const auto self = std::this_thread::get_id();
    // Called from a frame callback (the delivery thread) it cannot join itself, but it does join the
    // download thread: that one uses the stream, which a stop() after this releases. The delivery
    // thread ends on its own and is joined by the next start or stop from outside.
    if (m_downloadThread.joinable() && m_downloadThread.get_id() != self) {
        m_downloadThread.join();
        logDebug(component, "downloadThread joined");
    }
    if (m_deliverThread.joinable() && m_deliverThread.get_id() != self && m_downloadThread.get_id() != self) {
        m_deliverThread.join();
        logDebug(component, "deliverThread joined");
    }
}

void LiveViewController::downloadLoop()
{
    logLine(LogInfo, "LiveView downloadLoop started on " + threadIdText());
    std::uint64_t errors = 0;
    std::uint64_t passed = 0;
    const auto startTime = std::chrono::steady_clock::now();
    while (m_running) {
        // Windows needs its message queue pumped on this thread; nothing to do on this platform.
        if (m_paused) {
            LayerTiming::sleepMs(10);
            continue;
        }
        LiveViewFrameData frame;
        const Result r = downloadFrame(frame);
        if (!r.ok()) {
            ++errors;
            if (errors == 1 || errors % 50 == 0)
                logLine(LogWarning, "Frame download ERROR #" + std::to_string(errors) + ": " + r.text);
            if (errors > 149) {
                logLine(LogError,
                        "EVF STUCK after " + std::to_string(errors) + " errors — stopping stream to allow reconnect");
                m_running = false;
                {
                    std::lock_guard lock(m_frameMutex);
                }
                m_frameSignal.notify_all();
                break;
            }
            if (errors > 20)
                LayerTiming::sleepMs(100);
            continue;
        }
        const unsigned char *bytes = frame.data();
        const std::uint64_t size = frame.size();
        if (bytes && size > 0) {
            {
                std::lock_guard lock(m_frameMutex);
                m_newest.assign(bytes, bytes + size);
                m_newestReady = true;
            }
            m_frameSignal.notify_one();
            ++passed;
            if (passed == 1)
                logLine(LogInfo, "FIRST FRAME in pipeline: jpeg_size=" + std::to_string(size));
            else if (passed % 200 == 0)
                logDebug("LiveViewController::downloadLoop",
                         "downloaded=" + std::to_string(passed) + " avg_dl_fps=" + fps(passed, startTime));
        }
        errors = 0;
    }
    {
        std::lock_guard lock(m_frameMutex);
    }
    m_frameSignal.notify_all();
    logLine(LogInfo, "downloadLoop STOPPED. total_downloaded=" + std::to_string(passed));
}

void LiveViewController::deliverLoop()
{
    const int stored = m_interval;
    const auto interval = std::chrono::milliseconds(stored > 0 ? stored : 40);
    logLine(LogInfo, "LiveView deliverLoop started on " + threadIdText() + " target_interval=" + std::to_string(stored)
                         + "ms");
    auto tick = std::chrono::steady_clock::now();
    const auto startTime = tick;
    std::uint64_t delivered = 0;
    std::vector<unsigned char> taken;
    while (m_running) {
        {
            std::unique_lock lock(m_frameMutex);
            m_frameSignal.wait(lock, [&] { return m_newestReady || !m_running; });
            if (!m_running && !m_newestReady)
                break;
            // Swap rather than copy: the old buffer's storage is reused for the next download.
            taken.swap(m_newest);
            m_newestReady = false;
        }
        if (!taken.empty() && m_frameCallback) {
            // Paced from this delivery: a frame that came late is not followed by one sooner
            // than the interval, as a catch-up to the schedule would be.
            tick = std::max(tick, std::chrono::steady_clock::now());
            LiveViewFrameData frame;
            frame.jpeg.swap(taken);
            m_frameCallback(frame);
            frame.jpeg.swap(taken);
            ++delivered;
            if (delivered % 100 == 0)
                logDebug("LiveViewController::deliverLoop",
                         "delivered=" + std::to_string(delivered) + " avg_fps=" + fps(delivered, startTime));
        }
        const auto deadline = tick + interval;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            tick = now;
        } else {
            std::this_thread::sleep_until(deadline);
            tick = deadline;
        }
    }
    logLine(LogInfo, "deliverLoop STOPPED. delivered=" + std::to_string(delivered));
}

Result LiveViewController::downloadFrame(LiveViewFrameData &frame)
{
    auto api = edsApi();
    const bool streaming = bool(m_frameCallback);
    EdsStreamRef stream = nullptr;
    EdsEvfImageRef image = nullptr;
    bool persistent = false;
    if (m_stream && m_image) {
        const EdsError e = api->seek(m_stream, 0, Eds::SeekBegin);
        if (e == 0) {
            stream = m_stream;
            image = m_image;
            persistent = true;
        } else if (m_bufferFailures++ < 3) {
            logLine(LogWarning, "EdsSeek reset failed (0x" + hex8(e) + "), falling back to per-frame alloc");
        }
    }
    auto releaseLocal = [&] {
        if (!persistent) {
            if (image)
                api->release(image);
            if (stream)
                api->release(stream);
        }
    };
    if (!persistent) {
        EdsError e = api->createMemoryStream(kStreamSize, &stream);
        if (e) {
            stream = nullptr;
            if (m_bufferFailures++ < 3)
                logLine(LogError, "EdsCreateMemoryStream FAILED: 0x" + hex8(e) + " (" + edsErrorText(e) + ")");
            return makeEdsResult(e, "EdsCreateMemoryStream(EVF)");
        }
        e = api->createEvfImageRef(stream, &image);
        if (e) {
            image = nullptr;
            if (m_bufferFailures++ < 3)
                logLine(LogError, "EdsCreateEvfImageRef FAILED: 0x" + hex8(e) + " (" + edsErrorText(e) + ")");
            api->release(stream);
            return makeEdsResult(e, "EdsCreateEvfImageRef");
        }
    }

    EdsCameraRef camera = m_device->camera();
    if (streaming) {
        EdsError e = api->downloadEvfImage(camera, image);
        for (int retry = 0; isBusy(e) && retry < 2; ++retry) {
            LayerTiming::sleepMs(15);
            e = api->downloadEvfImage(camera, image);
        }
        if (e) {
            if (m_bufferFailures < 6 || m_framesDownloaded % 300 == 0)
                logLine(LogWarning, "EVF frame skipped (camera busy) #" + std::to_string(m_framesDownloaded) + ": "
                                        + edsErrorText(e));
            releaseLocal();
            return {e, "EVF frame skipped"};
        }
    } else {
        const Result r = retryOnBusy("DownloadEvfImage", [api, camera, image] {
            return api->downloadEvfImage(camera, image);
        });
        if (!r.ok()) {
            if (m_bufferFailures < 6)
                logLine(LogError, "EdsDownloadEvfImage FAILED (#" + std::to_string(m_framesDownloaded) + "): " + r.text);
            releaseLocal();
            return r;
        }
    }

    void *pointer = nullptr;
    EdsUInt64 size = 0;
    api->getPointer(stream, &pointer);
    api->getPosition(stream, &size);
    if (size == 0 || size > kStreamSize)
        api->getLength(stream, &size);

    const std::uint64_t number = m_framesDownloaded;
    if (number < 3) {
        char line[160];
        std::snprintf(line, sizeof line, "Frame #%llu: ptr=0x%p size=%lluB persist=%s",
                      static_cast<unsigned long long>(number), pointer, static_cast<unsigned long long>(size),
                      persistent ? "Y" : "N");
        logLine(LogDebug, line);
    } else if (number % 100 == 0) {
        logDebug("LiveViewController::downloadFrame",
                 "Frame #" + std::to_string(number) + " size=" + std::to_string(size) + "B");
    }

    if (!streaming) {
        api->getPropertyData(image, Eds::PropEvfZoom, 0, 4, &frame.zoom);
        api->getPropertyData(image, Eds::PropEvfImagePosition, 0, 8, frame.imagePosition);
        api->getPropertyData(image, Eds::PropEvfZoomRect, 0, 16, frame.zoomRect);
        api->getPropertyData(image, Eds::PropEvfCoordinateSystem, 0, 8, frame.coordinateSystem);
        frame.histogram.assign(4096, 0);
        frame.histogramValid = api->getPropertyData(image, Eds::PropEvfHistogram, 0, 4096, frame.histogram.data()) == 0;
    }

    const auto *bytes = static_cast<const unsigned char *>(pointer);
    if (bytes && size > 0) {
        if (size >= 2 && !(bytes[0] == 0xFF && bytes[1] == 0xD8)) {
            char line[128];
            std::snprintf(line, sizeof line, "INVALID JPEG HEADER! Expected 0xFF 0xD8, got 0x%02X 0x%02X",
                          bytes[0], bytes[1]);
            logLine(LogWarning, std::string(line) + " — frame may be corrupted");
        }
        if (streaming && persistent) {
            frame.externalData = bytes;
            frame.externalSize = size;
        } else {
            // Per-frame buffers are released below, so their bytes must be copied out first.
            frame.jpeg.assign(bytes, bytes + size);
        }
    }
    releaseLocal();
    ++m_framesDownloaded;
    return {};
}

Result LiveViewController::setZoom(std::uint32_t level)
{
    return m_device->properties().setUInt32(Eds::PropEvfZoom, level);
}

Result LiveViewController::driveLens(FocusDrive direction)
{
    auto api = edsApi();
    auto camera = holdRef(m_device->camera());
    return retryOnBusy("DriveLens", [api, camera, direction] {
        return api->sendCommand(camera.get(), Eds::CommandDriveLensEvf, EdsInt32(direction));
    });
}

Result LiveViewController::startAF() { return runAf(true); }

Result LiveViewController::stopAF() { return runAf(false); }

Result LiveViewController::runAf(bool start)
{
    // Whole lines for each direction, so that a reader finds them by grep.
    struct Lines {
        const char *begin, *paused, *sentOk, *busy, *commandFailed, *complete, *success, *failed;
    };
    static const Lines startLines{"[AF] startAF: BEGIN - requesting EVF pause", "[AF] startAF: EVF paused, sending AF command",
                                  "[AF] startAF: Command sent OK (attempt ", "[AF] startAF: Device busy (attempt ",
                                  "[AF] startAF: Command failed with error 0x", "[AF] startAF: AF command processing complete",
                                  "[AF] startAF: SUCCESS (completed in ~100ms)", "[AF] startAF: FAILED with error 0x"};
    static const Lines stopLines{"[AF] stopAF: BEGIN - requesting EVF pause", "[AF] stopAF: EVF paused, sending AF command",
                                 "[AF] stopAF: Command sent OK (attempt ", "[AF] stopAF: Device busy (attempt ",
                                 "[AF] stopAF: Command failed with error 0x", "[AF] stopAF: AF command processing complete",
                                 "[AF] stopAF: SUCCESS (completed in ~100ms)", "[AF] stopAF: FAILED with error 0x"};
    const Lines &l = start ? startLines : stopLines;
    auto &state = *m_device->state();
    logLine(LogInfo, l.begin);
    m_paused = true;
    {
        std::lock_guard lock(state.mutex);
        state.afRunning = true;
    }
    LayerTiming::sleepMs(50);
    logLine(LogDebug, l.paused);
    auto api = edsApi();
    auto camera = holdRef(m_device->camera());
    EdsError code = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        code = api->sendCommand(camera.get(), Eds::CommandDoEvfAf, start ? 1 : 0);
        if (code == 0) {
            logLine(LogDebug, l.sentOk + std::to_string(attempt) + ")");
            break;
        }
        if (code == 0x81) {
            logLine(LogWarning, l.busy + std::to_string(attempt) + "/3)");
            if (attempt < 3)
                LayerTiming::sleepMs(200 * attempt);
            continue;
        }
        logLine(LogError, l.commandFailed + hex8(code));
        break;
    }
    LayerTiming::sleepMs(100);
    logLine(LogDebug, l.complete);
    m_paused = false;
    {
        std::lock_guard lock(state.mutex);
        state.afRunning = false;
    }
    if (code == 0) {
        logLine(LogInfo, l.success);
        return {};
    }
    logLine(LogError, l.failed + hex8(code));
    {
        std::lock_guard lock(state.mutex);
        state.lastAfError = code;
    }
    return {code, start ? "AF start failed" : "AF stop failed"};
}

} // namespace CameraApp
