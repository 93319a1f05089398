// The stream loop that empties the camera's image buffer, live view and the two-stage shutter.
#include "camera/fujifilm/fujifacade.h"
#include "camera/sdk/capturefiles.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace FujiCam {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Copies a 32-bit field at a byte offset of the image-info block with memcpy, so the offset needs
// no alignment; the bytes are taken in host order.
std::int32_t field(const unsigned char *info, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, info + offset, sizeof v);
    return v;
}

// Local time as YYYYmmdd_HHMMSS_mmm: two pictures within one second still get distinct names.
std::string pictureName(const char *extension)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    char ms[8];
    // Milliseconds within the current second, zero-padded to three digits: an epoch count ending
    // in 1234567 ms gives 567, so the name ends in _567 before the extension.
    std::snprintf(ms, sizeof ms, "_%03d", static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    return std::string(stamp) + ms + extension;
}

// Prefix placed before the technical detail in the messages takePicture returns when the camera
// refuses the half press or the full press.
const std::string kRefused =
    "Máy ảnh không nhận lệnh chụp. Vui lòng tắt rồi bật lại nguồn máy ảnh (kiểm tra thêm thẻ nhớ còn trống). Chi tiết kỹ thuật: ";

} // namespace

// Starts the stream loop unless one is running. It returns false only when a loop already told to
// stop has not ended within m_streamStopWaitMs.
bool FujiFacade::ensureStreamThread()
{
    std::unique_lock lock(m_streamMutex);
    if (m_streamRunning && m_stop) {
        // A loop told to stop is still finishing a call; a new one starts once it has.
        if (!m_streamEnded.wait_for(lock, std::chrono::milliseconds(m_streamStopWaitMs), [this] { return !m_streamRunning; }))
            return false;
    }
    if (m_streamRunning)
        return true;
    // A loop that has finished leaves its thread object joinable, and assigning to a joinable
    // std::thread calls std::terminate, so it is joined first.
    if (m_streamThread.joinable())
        m_streamThread.join();
    // Both flags are set under m_streamMutex before the thread exists, so a concurrent call sees
    // m_streamRunning and does not start a second loop.
    m_stop = false;
    m_streamRunning = true;
    m_streamThread = std::thread([this] {
        streamLoop();
        // The flag is cleared under the mutex before notifying, so the waits in ensureStreamThread
        // and stopStreamThread wake with their predicate true.
        std::lock_guard g(m_streamMutex);
        m_streamRunning = false;
        m_streamEnded.notify_all();
    });
    return true;
}

// Sets the stop flag before locking, so the loop can leave at its next check while this call
// waits. It returns at once when there is no thread, or when it is called from the stream thread
// itself, which cannot join itself.
void FujiFacade::stopStreamThread()
{
    m_stop = true;
    std::unique_lock lock(m_streamMutex);
    if (!m_streamThread.joinable() || m_streamThread.get_id() == std::this_thread::get_id())
        return;
    if (m_streamEnded.wait_for(lock, std::chrono::milliseconds(m_streamStopWaitMs), [this] { return !m_streamRunning; })) {
        m_streamThread.join();
    } else {
        // Stuck inside the library: it ends on its own once the call returns (the stop flag is set).
        log("Stream thread still inside XAPI — left to finish by itself");
        // Once detached, m_streamThread is no longer joinable, so a later ensureStreamThread does
        // not try to join it.
        m_streamThread.detach();
    }
}

// Polls the camera's buffer one item at a time. It reads the item's info block, then by format
// either delivers a live-view frame, downloads a JPEG or HEIC, or deletes the item unread. It runs
// until m_stop is set, the handle is zero, or a communication error occurs.
void FujiFacade::streamLoop()
{
    log("Stream thread started");
    while (!m_stop) {
        // While settings are being changed, the loop stays off the SDK and checks again every 5
        // ms.
        if (m_busySettings > 0) {
            sleepMs(5);
            continue;
        }
        if (m_restartPending) {
            // A pending restart waits until settings have been quiet for more than 249 ms: a last
            // change at t=1000 ms allows startLiveView at 1250 ms or later.
            if (m_restartPending && m_busySettings <= 0 && nowMs() - m_lastSettingChangeMs > 249) {
                m_restartPending = false;
                startLiveView();
            }
            sleepMs(5);
            continue;
        }
        unsigned char info[XSDK::ImageInfo::Size] = {};
        std::int32_t r;
        {
            // The handle is read and ReadImageInfo is called under m_sdkMutex, so no other SDK
            // call interleaves; a zero handle ends the loop.
            std::lock_guard lock(m_sdkMutex);
            const XSDK::Handle h = m_handle;
            if (h == 0)
                break;
            r = sdk(&XapiTable::ReadImageInfo, h, info);
        }
        // Only a communication error is treated as a disconnection; any other failure retries
        // after 16 ms.
        if (r != 0) {
            if (errorNumber() == XSDK::ErrCommunication) {
                log("Communication error — camera disconnected");
                m_connected = false;
                if (m_callback)
                    m_callback->onDisconnected();
                break;
            }
            sleepMs(16);
            continue;
        }
        // Only the low byte of the format field is compared.
        const int format = field(info, XSDK::ImageInfo::FormatOffset) & 0xFF;
        const std::int32_t size = field(info, XSDK::ImageInfo::DataSizeOffset);
        if (format == XSDK::FormatLiveView) {
            m_awaitingFirstFrame = false;
            m_restartAttempts = 0;
            deliverLiveViewFrame(size, field(info, XSDK::ImageInfo::WidthOffset), field(info, XSDK::ImageInfo::HeightOffset));
        } else if (format == XSDK::FormatNothing) {
            // With the buffer empty and live view on, a watchdog runs. A picture still awaited
            // more than 5 s after the last live-view event restarts live view. Otherwise, a
            // restart with no frame after 3 s re-sends the start, at most three times (attempts 1
            // to 3); after that the loop stops waiting for a frame.
            if (m_liveViewOn) {
                const std::int64_t now = nowMs();
                const std::int64_t last = m_lastLiveViewEventMs;
                if (m_awaitingPicture && now - last > 5000) {
                    m_awaitingPicture = false;
                    restartLiveView("qua 5s chua thay anh ve");
                } else if (m_awaitingFirstFrame && now - last > 3000) {
                    if (m_restartAttempts > 2) {
                        m_awaitingFirstFrame = false;
                        log("LV van chua co frame sau 3 lan thu — nhuong cho watchdog");
                    } else {
                        const int attempt = ++m_restartAttempts;
                        log("Chua co frame LIVE sau khi bat lai — thu StartLiveView lan " + std::to_string(attempt));
                        std::lock_guard lock(m_sdkMutex);
                        sdk(&XapiTable::SetProp, m_handle.load(), XSDK::PropLiveViewStart, std::int32_t(0));
                        // Resetting the event time gives each re-send its own 3 s window.
                        m_lastLiveViewEventMs = now;
                    }
                }
            }
            const int idle = m_idlePollMs;
            // The idle poll interval falls back to 8 ms when m_idlePollMs is below 1.
            sleepMs(idle < 1 ? 8 : idle);
        } else if (format == XSDK::FormatJpeg || format == XSDK::FormatHeic) {
            downloadImage(size, format == XSDK::FormatJpeg ? ".jpg" : ".heic");
        } else {
            // Items of any other format are deleted unread.
            std::lock_guard lock(m_sdkMutex);
            sdk(&XapiTable::DeleteImage, m_handle.load());
        }
    }
    log("Stream thread stopped");
}

// Reads one live-view frame of dataSize bytes and hands it to the callback. With no callback, or a
// size outside 1..MaxItemBytes, the item is deleted unread. A failed read deletes the item and
// pauses 16 ms.
void FujiFacade::deliverLiveViewFrame(std::int32_t dataSize, std::int32_t width, std::int32_t height)
{
    if (!m_callback || dataSize <= 0 || dataSize > MaxItemBytes) {
        std::lock_guard lock(m_sdkMutex);
        sdk(&XapiTable::DeleteImage, m_handle.load());
        return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(dataSize));
    bool read = false;
    {
        std::lock_guard lock(m_sdkMutex);
        const XSDK::Handle h = m_handle;
        if (h != 0) {
            read = sdk(&XapiTable::ReadImage, h, bytes.data(), static_cast<std::uint32_t>(dataSize)) == 0;
            if (!read)
                sdk(&XapiTable::DeleteImage, h);
        }
    }
    if (!read) {
        sleepMs(16);
        return;
    }
    // The size is logged only when it changes; startLiveView zeroes the stored size, so the first
    // frame after a start is logged.
    if (width != m_lastFrameWidth || height != m_lastFrameHeight) {
        m_lastFrameWidth = width;
        m_lastFrameHeight = height;
        log("LV frame thuc te: " + std::to_string(width) + "x" + std::to_string(height) + " (" +
            std::to_string(dataSize / 1024) + " KB)");
    }
    // The buffer is local to this call, so the callback must copy any bytes it wants to keep.
    m_callback->onLiveViewFrame(bytes.data(), bytes.size());
}

// Saves a captured picture into saveFolder() and reports a PhotoResult through onPhotoDownloaded.
// A size outside 1..MaxItemBytes deletes the item and reports an empty result with success false.
void FujiFacade::downloadImage(std::int32_t dataSize, const char *extension)
{
    if (dataSize <= 0 || dataSize > MaxItemBytes) {
        {
            std::lock_guard lock(m_sdkMutex);
            sdk(&XapiTable::DeleteImage, m_handle.load());
        }
        if (dataSize <= 0)
            log("Anh chup rong (lDataSize<=0) — bao that bai cho tang tren");
        else
            log("Anh chup qua lon (" + std::to_string(dataSize) + " bytes) — bo qua, bao that bai cho tang tren");
        if (m_callback)
            m_callback->onPhotoDownloaded({});
        // exchange(false) clears the awaited-picture flag and restarts live view only if the flag
        // was set, which happens when takePicture paused live view for this shot.
        if (m_awaitingPicture.exchange(false))
            restartLiveView("anh chup rong");
        return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(dataSize));
    PhotoResult result;
    {
        std::lock_guard lock(m_sdkMutex);
        const XSDK::Handle h = m_handle;
        // With a zero handle it returns with no callback and no restart.
        if (h == 0)
            return;
        const std::int32_t r = sdk(&XapiTable::ReadImage, h, bytes.data(), static_cast<std::uint32_t>(dataSize));
        // A failed read deletes the item and empties bytes, so the callback below gets a result
        // with no path and success false.
        if (r != 0) {
            sdk(&XapiTable::DeleteImage, h);
            log("ReadImage failed for captured photo: " + toHexString(r));
            bytes.clear();
        }
    }
    if (!bytes.empty()) {
        // Two pictures read within one millisecond, or a clock set back, would share a name: the
        // later one gets a free name of its own and never replaces the earlier.
        result.path = CameraApp::claimNewFile(saveFolder(), pictureName(extension));
        result.fileName = std::filesystem::path(result.path).filename().string();
        // An empty path from claimNewFile skips the write and leaves success false.
        if (!result.path.empty()) {
            std::ofstream out(result.path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            out.close();
            // Success reflects the stream state after close, so a failed open or a short write
            // reports failure.
            result.success = static_cast<bool>(out);
        }
        if (result.success)
            log("Photo saved: " + result.path + " (" + std::to_string(bytes.size()) + " bytes)");
        else
            log("LOI: khong ghi duoc file anh: " + result.path + " (dia day / khong co quyen?)");
    }
    if (m_callback)
        m_callback->onPhotoDownloaded(result);
    if (m_awaitingPicture.exchange(false))
        restartLiveView("anh da tai ve");
}

// Sets one property, retrying busy errors only: up to three tries 100 ms apart, so at most 200 ms
// of sleep. Any other error stops at once. Failure is only logged, never returned. It calls the
// SDK without locking; startLiveView holds m_sdkMutex around it.
void FujiFacade::setPropWithBusyRetry(std::int32_t code, std::int32_t value, const char *name)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::int32_t r = sdk(&XapiTable::SetPropValue, m_handle.load(), code, std::int32_t(1), value);
        if (r == 0)
            return;
        const std::int32_t err = errorNumber();
        if (!XSDK::isBusy(err)) {
            log(std::string(name) + " that bai: " + toHexString(r) + " errCode=" + toHexString(err) + " — may giu muc cu");
            return;
        }
        if (attempt == 3)
            log(std::string(name) + " van BUSY sau 3 lan — may giu muc cu");
        else
            sleepMs(100);
    }
}

// Under one lock, sets quality, size and mode to 1 (each best effort), then sends the start
// property. Only the start call's result decides success; on success m_liveViewOn is set and the
// owner is told.
FujiResult FujiFacade::startLiveView()
{
    if (!isConnected())
        return notConnectedResult;
    std::int32_t r;
    {
        std::lock_guard lock(m_sdkMutex);
        setPropWithBusyRetry(XSDK::PropLiveViewQuality, 1, "SetLiveViewImageQuality(FINE)");
        setPropWithBusyRetry(XSDK::PropLiveViewSize, 1, "SetLiveViewImageSize(L=1280)");
        setPropWithBusyRetry(XSDK::PropLiveViewMode, 1, "SetLiveViewMode(MODE1)");
        m_lastFrameWidth = m_lastFrameHeight = 0;
        r = sdk(&XapiTable::SetProp, m_handle.load(), XSDK::PropLiveViewStart, std::int32_t(0));
    }
    if (r != 0)
        return {r, "StartLiveView failed: " + toHexString(r)};
    m_liveViewOn = true;
    log("Live view started");
    if (m_callback)
        m_callback->onLiveViewStateChanged(true);
    return {};
}

FujiResult FujiFacade::stopLiveView()
{
    // Both watchdog waits are cleared first, so streamLoop does not restart live view during or
    // after the stop.
    m_awaitingPicture = false;
    m_awaitingFirstFrame = false;
    if (!m_liveViewOn || m_handle == 0)
        return {};
    {
        std::lock_guard lock(m_sdkMutex);
        const XSDK::Handle h = m_handle;
        sdk(&XapiTable::SetProp, h, XSDK::PropLiveViewStop, std::int32_t(0));
        // Only queued live-view frames are dropped: a captured picture waiting behind them stays for the loop.
        for (int i = 0; i < 10; ++i) {
            unsigned char info[XSDK::ImageInfo::Size] = {};
            if (sdk(&XapiTable::ReadImageInfo, h, info) != 0)
                break;
            if ((field(info, XSDK::ImageInfo::FormatOffset) & 0xFF) != XSDK::FormatLiveView)
                break;
            sdk(&XapiTable::DeleteImage, h);
        }
    }
    m_liveViewOn = false;
    log("Live view stopped");
    if (m_callback)
        m_callback->onLiveViewStateChanged(false);
    return {};
}

// Re-sends the start property without re-applying the quality settings. It arms streamLoop's
// first-frame watchdog with a fresh time, so the loop waits 3 s before trying again.
void FujiFacade::restartLiveView(const std::string &reason)
{
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    if (h == 0)
        return;
    sdk(&XapiTable::SetProp, h, XSDK::PropLiveViewStart, std::int32_t(0));
    m_lastLiveViewEventMs = nowMs();
    m_awaitingFirstFrame = true;
    log("Da bat lai live view (" + reason + ")");
}

// Polls the release status every 50 ms, at most 40 times (about 2 s), until the ready bits match.
// It returns true when ready, when the status cannot be read, or after a fixed 300 ms if the entry
// point is absent. With autofocus, a ready status whose focus is not locked returns false at once;
// a timeout also returns false. status receives the last value read.
bool FujiFacade::waitReleaseReady(int autofocus, std::int32_t *status)
{
    if (!has(&XapiTable::GetReleaseStatus)) {
        sleepMs(300);
        return true;
    }
    for (int i = 0; i < 40; ++i) {
        std::int32_t s = 0, r;
        {
            std::lock_guard lock(m_sdkMutex);
            r = sdk(&XapiTable::GetReleaseStatus, m_handle.load(), &s);
        }
        if (r != 0)
            return true;
        *status = s;
        if ((s & XSDK::StatusReadyMask) == XSDK::StatusReady) {
            if (autofocus && !(s & XSDK::StatusFocusLocked))
                return false;
            log("ReleaseStatus san sang cho S2: " + toHexString(s));
            return true;
        }
        sleepMs(50);
    }
    return false;
}

// Fires the shutter in two stages: a half press (S1), a wait for ready and focus, then a full
// press with release (S2). Live view is paused only when the half press fails with a shoot error
// while live view runs. After success, the stream loop restarts live view once the picture
// arrives; after failure, resume restarts it at once.
FujiResult FujiFacade::takePicture(int autofocus)
{
    if (!isConnected())
        return notConnectedResult;
    const XSDK::Handle h = m_handle;
    // The focus mode is switched per shot only when m_manualFocus is set: AF-S for autofocus,
    // manual otherwise. If the switch fails, the old mode stays and the shot goes on.
    if (m_manualFocus && has(&XapiTable::SetPropValue)) {
        const std::int32_t wanted = autofocus ? XSDK::FocusAFS : XSDK::FocusManual;
        if (m_focusMode != wanted) {
            std::lock_guard lock(m_sdkMutex);
            const std::int32_t r = sdk(&XapiTable::SetPropValue, h, XSDK::PropFocusMode, std::int32_t(1), wanted);
            if (r != 0) {
                log(std::string("SetFocusMode(") + (autofocus ? "AF-S" : "MF") + ") failed: " + toHexString(r));
            } else {
                m_focusMode = wanted;
                log(std::string("FocusMode → ") + (autofocus ? "AF-S" : "MANUAL (MF)"));
            }
        }
    }
    if (!has(&XapiTable::Release))
        return {-1, "XSDK_Release not exported by XAPI.dll"};
    std::int32_t shot = 0, status = 0;
    {
        std::lock_guard lock(m_sdkMutex);
        std::int32_t priority = XSDK::PriorityPC;
        // A non-PC priority leads to PC being requested again; if the priority cannot be read, PC
        // is assumed.
        if (sdk(&XapiTable::GetPriorityMode, h, &priority) == 0 && priority != XSDK::PriorityPC) {
            log("takePicture: may dang o CAMERA priority — thu SetPriorityMode(PC) lai");
            sdk(&XapiTable::SetPriorityMode, h, XSDK::PriorityPC);
        }
        // Releases any leftover half press, so the S1 press below starts from a released state.
        sdk(&XapiTable::Release, h, XSDK::ReleaseS1Off, &shot, &status);
        std::int32_t before = 0;
        if (has(&XapiTable::GetReleaseStatus) && sdk(&XapiTable::GetReleaseStatus, h, &before) == 0)
            log("GetReleaseStatus truoc S1: " + toHexString(before));
    }
    bool paused = false;
    // Each release call takes m_sdkMutex on its own, so the stream loop can read images between
    // the stages.
    auto release = [&](std::int32_t mode) {
        std::lock_guard lock(m_sdkMutex);
        return sdk(&XapiTable::Release, h, mode, &shot, &status);
    };
    // resume re-sends the start only if this call paused live view.
    auto resume = [&] {
        if (!paused)
            return;
        std::lock_guard lock(m_sdkMutex);
        sdk(&XapiTable::SetProp, h, XSDK::PropLiveViewStart, std::int32_t(0));
    };

    std::int32_t r = -1;
    bool halfPressed = false;
    // For the half press, busy errors retry every 100 ms for up to ten tries. A shoot error while
    // live view runs stops live view once and retries. Any other error returns at once.
    for (int attempt = 1; attempt <= 10 && !halfPressed; ++attempt) {
        r = release(XSDK::ReleaseS1On);
        if (r == 0) {
            halfPressed = true;
            break;
        }
        std::int32_t api = 0;
        const std::int32_t err = errorNumber(&api);
        if (XSDK::isBusy(err)) {
            sleepMs(100);
            continue;
        }
        if (err == XSDK::ErrShootError && m_liveViewOn && !paused) {
            log("Release(S1ON) SHOOT_ERROR khi live view dang chay — tam dung LV thu lai");
            {
                std::lock_guard lock(m_sdkMutex);
                sdk(&XapiTable::SetProp, h, XSDK::PropLiveViewStop, std::int32_t(0));
            }
            sleepMs(300);
            paused = true;
            continue;
        }
        resume();
        return {r, kRefused + "Release(S1ON) failed: " + toHexString(r) + " (apiCode=" + toHexString(api) +
                       " errCode=" + toHexString(err) + ")"};
    }
    if (!halfPressed) {
        resume();
        return {r, "Release(S1ON) van loi sau cac lan thu"};
    }
    log("Release(S1ON) OK, afStatus=" + std::to_string(status) + (paused ? " (LV da tam dung)" : ""));

    std::int32_t readyStatus = 0;
    // Focus that is not ready gets one more try: release, wait 250 ms, half press again. A second
    // failure releases the button and returns a message for the user without a full press.
    if (!waitReleaseReady(autofocus, &readyStatus)) {
        log("AF chua khoa duoc net (status=" + toHexString(readyStatus) + ") — thu lay net lai");
        release(XSDK::ReleaseS1Off);
        sleepMs(250);
        if (release(XSDK::ReleaseS1On) != 0 || !waitReleaseReady(autofocus, &readyStatus)) {
            log("AF van khong khoa duoc net (status=" + toHexString(readyStatus) +
                ") — bo qua S2, bao nguoi dung thay vi ban may de nhan SHOOT_ERROR");
            release(XSDK::ReleaseS1Off);
            resume();
            return {-1,
                    "Máy ảnh chưa lấy được nét nên chưa chụp được. Mời khách đứng lùi lại một chút hoặc bật thêm đèn, rồi chụp lại."};
        }
    }

    // For the full press, busy errors retry up to 20 times, 100 ms apart. A shoot error is not
    // retried, since the shutter may already have fired.
    for (int attempt = 1; attempt <= 20; ++attempt) {
        r = release(XSDK::ReleaseS2S1Off);
        if (r == 0) {
            if (m_callback)
                m_callback->onShutterFired();
            log("Release(S2_S1OFF) OK, status=" + std::to_string(status));
            // When live view was paused, the picture watchdog is armed: downloadImage restarts
            // live view when the picture arrives, or streamLoop does after 5 s without one.
            if (paused) {
                m_restartAttempts = 0;
                m_lastLiveViewEventMs = nowMs();
                m_awaitingPicture = true;
                log("Cho anh tai ve xong roi moi bat lai live view");
            }
            return {};
        }
        const std::int32_t err = errorNumber();
        if (XSDK::isBusy(err) && attempt < 20) {
            sleepMs(100);
            continue;
        }
        if (err == XSDK::ErrShootError)
            log("S2 tra SHOOT_ERROR — KHONG retry (co the may da ban roi, retry se chup thua). Cho stream thread xem co anh ve khong.");
        break;
    }
    // The error is read before the S1-off call below, so the message describes the full-press
    // failure.
    std::int32_t api = 0;
    const std::int32_t err = errorNumber(&api);
    release(XSDK::ReleaseS1Off);
    resume();
    return {r, kRefused + "Release(S2_S1OFF) failed: " + toHexString(r) + " (apiCode=" + toHexString(api) +
                   " errCode=" + toHexString(err) + ")"};
}

} // namespace FujiCam
