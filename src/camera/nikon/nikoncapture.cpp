// The Nikon layer's capture, with the pick of the new JPEG in the save folder, and its remote
// live view.
#include "camera/nikon/nikoncontroller_p.h"

#include "camera/nikon/sdkmemory.h"
#include "camera/sdk/capturefiles.h"

#include <cstring>
#include <thread>

namespace NikonApp {

using Impl = NikonCameraController::Impl;
namespace fs = std::filesystem;

namespace {
// Longest wait for the SDK's completion callback, applied separately to each shooting attempt.
constexpr auto kCompletionWait = std::chrono::seconds(30);
// The folder is polled every 100 ms for up to 5 s, which is about 50 snapshots.
constexpr auto kResolveLimit = std::chrono::milliseconds(5000);
constexpr auto kResolvePoll = std::chrono::milliseconds(100);
// File times come from the kernel's coarse clock, which may lag the fine clock by a tick.
constexpr auto kFileClockSlack = std::chrono::milliseconds(20);
// Extra attempts after the first, and only when autofocus is used, so at most 3 StartShooting
// calls.
constexpr int kMaxRetries = 2;
} // namespace

// Listeners are called while listenerMutex is held.
void Impl::reportCaptureError(const std::string &text)
{
    CameraApp::CameraEvent ev;
    ev.type = CameraApp::CaptureError;
    ev.message = text;
    std::lock_guard g(listenerMutex);
    for (auto *l : listeners)
        l->onCameraEvent(ev);
}

// SDK completion callback. context is the Impl passed to StartShooting. The flag and result are
// stored under captureMutex before notifying, so the waiter's predicate sees both together.
void Impl::onShootingComplete(void *context, std::int32_t result)
{
    auto *self = static_cast<Impl *>(context);
    if (!self)
        return;
    {
        std::lock_guard g(self->captureMutex);
        self->captureDone = true;
        self->captureResult = result;
    }
    self->captureCond.notify_all();
}

// Maps each regular JPEG in the incoming folder to its write time. Entries with errors are
// skipped, a listing error ends the scan early, and an empty folder name gives an empty snapshot.
FolderSnapshot Impl::snapshotSaveFolder()
{
    FolderSnapshot snap;
    std::string folder;
    {
        std::lock_guard g(folderMutex);
        folder = CameraApp::incomingFolder(saveFolder);
    }
    if (folder.empty())
        return snap;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || fileEc || !isJpegFile(it->path().filename().string()))
            continue;
        const auto written = it->last_write_time(fileEc);
        if (!fileEc)
            snap.emplace(it->path(), written);
    }
    return snap;
}

std::string Impl::resolveCapturedImage(const FolderSnapshot &before, fs::file_time_type shotTime)
{
    // Only files written since the request count, and never one this layer handed out before
    // (the front may rewrite a delivered photo in place while the next shot runs).
    const fs::file_time_type threshold = shotTime - kFileClockSlack;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const FolderSnapshot now = snapshotSaveFolder();
        std::string chosen;
        {
            std::lock_guard g(folderMutex);
            const fs::path *pick = nullptr;
            fs::file_time_type pickTime;
            // Picks the newest file that is recent enough, has not been handed out, and is either
            // new since the snapshot or written again after it.
            for (const auto &[path, written] : now) {
                if (written < threshold || delivered.count(path))
                    continue;
                const auto old = before.find(path);
                if (old != before.end() && old->second == written)
                    continue;
                if (!pick || written > pickTime) {
                    pick = &path;
                    pickTime = written;
                }
            }
            if (pick) {
                // Beside the photos under a free name: a body whose counter started again never
                // writes over a kept photo, as the SDK only ever writes into its own folder.
                chosen = CameraApp::moveToNewFile(pick->string(), saveFolder);
                // If the move fails, the file is handed out where it is and recorded in delivered,
                // so a later capture never picks it again.
                if (chosen.empty()) {
                    log("LOI: khong chuyen duoc anh ra thu muc luu, giao tai cho: " + pick->string());
                    chosen = pick->string();
                    delivered.insert(*pick);
                } else if (fs::path(chosen).filename() != pick->filename()) {
                    log("Ten " + pick->filename().string() + " da co trong thu muc luu, luu thanh " + chosen);
                }
                lastCaptured = chosen;
            }
        }
        if (!chosen.empty()) {
            log("Captured image resolved: " + chosen);
            return chosen;
        }
        // The limit is checked after each unsuccessful poll, so at least one poll always runs.
        if (std::chrono::steady_clock::now() - start >= kResolveLimit)
            break;
        std::this_thread::sleep_for(kResolvePoll);
    }
    // On timeout, lastCaptured is cleared so no earlier path is reported for this shot.
    std::lock_guard g(folderMutex);
    lastCaptured.clear();
    return {};
}

bool Impl::capture(bool autoFocus)
{
    if (!connected || !StartShooting) {
        setLastError(autoFocus ? "takePhoto: not connected" : "takePhotoNoAF: not connected");
        reportCaptureError("Không thể chụp: máy ảnh Nikon chưa kết nối");
        return false;
    }
    // Taken before the snapshot and before shooting, so any file the shot writes is newer than the
    // threshold.
    const fs::file_time_type shotTime = fs::file_time_type::clock::now();
    const FolderSnapshot before = snapshotSaveFolder();
    // Failure is only logged; the shot is still attempted.
    if (!setCapability(Maid::Cap_ShootingMode, 0))
        log("CANH BAO: khong set duoc ShootingMode=Single truoc khi chup");

    std::vector<std::uint8_t> params(Maid::ShootingParams::Size, 0);
    const std::int32_t one = 1;
    std::memcpy(params.data() + Maid::ShootingParams::One, &one, sizeof one);
    params[Maid::ShootingParams::AutoFocus] = autoFocus ? 1 : 0;
    std::string folder;
    {
        std::lock_guard g(folderMutex);
        folder = CameraApp::incomingFolder(saveFolder);
    }
    if (!folder.empty()) {
        std::error_code made;
        fs::create_directories(folder, made);
        // The empty folder case was already excluded above, so an empty result here can only come
        // from a failed conversion.
        std::u16string wide = utf8ToWide(folder);
        if (wide.empty()) {
            setLastError(autoFocus ? "takePhoto: invalid UTF-8 save path" : "takePhotoNoAF: invalid UTF-8 save path");
            reportCaptureError("Không thể chụp: đường dẫn lưu ảnh Nikon không hợp lệ");
            return false;
        }
        // Truncated to one unit less than the field, so the zero-filled buffer still ends the
        // folder name with a zero character.
        if (wide.size() > Maid::ShootingParams::FolderChars - 1)
            wide.resize(Maid::ShootingParams::FolderChars - 1);
        std::memcpy(params.data() + Maid::ShootingParams::Folder, wide.data(), wide.size() * sizeof(char16_t));
    }

    auto finalFailure = [&](std::int32_t code) {
        if (autoFocus) {
            setLastError("Nikon capture failed: " + std::to_string(code));
            reportCaptureError("Nikon chụp thất bại (" + describeShootingError(code) + ")");
        } else {
            setLastError("Nikon capture without AF failed: " + std::to_string(code));
            reportCaptureError("Nikon chụp thất bại (mã lỗi " + std::to_string(code) + ")");
        }
        return false;
    };

    // Without autofocus, any failure ends the capture at once.
    const int maxRetries = autoFocus ? kMaxRetries : 0;
    bool fired = false;
    for (int n = 0;; ++n) {
        {
            std::lock_guard g(captureMutex);
            // Cleared before each attempt, so a completion left over from a previous attempt is
            // not taken as this one's result.
            captureDone = false;
        }
        const std::int32_t c = StartShooting(params.data(), &Impl::onShootingComplete, this);
        std::int32_t code = c;
        if (c != 0) {
            if (!autoFocus) {
                setLastError("MAIDStartShooting (no AF) failed: " + std::to_string(c));
                reportCaptureError("Nikon không thể bắt đầu chụp (mã lỗi " + std::to_string(c) + ")");
                return false;
            }
            if (!isRetryableShootingError(c)) {
                setLastError("MAIDStartShooting failed: " + std::to_string(c));
                reportCaptureError("Nikon không thể bắt đầu chụp (" + describeShootingError(c) + ")");
                return false;
            }
            if (n >= maxRetries)
                return finalFailure(c);
        } else {
            // ShutterFired is dispatched once, even when later attempts follow.
            if (!fired) {
                fired = true;
                dispatch(CameraApp::ShutterFired, autoFocus ? "Capture started" : "Capture started (no AF)");
            }
            bool done = false;
            {
                // An unplugged body never completes the shot: its removal ends the wait too.
                std::unique_lock lk(captureMutex);
                done = captureCond.wait_for(lk, kCompletionWait, [this] { return captureDone || !connected; });
                // The predicate may have ended the wait because of a disconnect, so completion is
                // read from captureDone itself.
                done = captureDone;
                code = captureResult;
            }
            if (!done && !connected) {
                setLastError(autoFocus ? "takePhoto: camera disconnected during capture"
                                       : "takePhotoNoAF: camera disconnected during capture");
                reportCaptureError("Máy ảnh Nikon bị ngắt kết nối khi đang chụp");
                return false;
            }
            if (!done) {
                setLastError(autoFocus ? "takePhoto: timeout waiting for capture completion"
                                       : "takePhotoNoAF: timeout waiting for capture completion");
                // On timeout the pending shot is cancelled before the error is reported.
                if (CancelShooting)
                    CancelShooting(0, 0);
                reportCaptureError("Nikon chụp quá thời gian chờ");
                return false;
            }
            // A successful shot still fails if no new JPEG appears within the resolve limit.
            if (code == 0) {
                const std::string path = resolveCapturedImage(before, shotTime);
                if (path.empty()) {
                    setLastError("Capture completed but no new JPEG was found in save folder");
                    reportCaptureError("Nikon đã chụp nhưng không tìm thấy ảnh JPEG trong thư mục phiên");
                    return false;
                }
                CameraApp::CameraEvent ev;
                ev.type = CameraApp::CaptureCompleted;
                ev.message = "Capture completed";
                ev.filePath = path;
                std::lock_guard g(listenerMutex);
                for (auto *l : listeners)
                    l->onCameraEvent(ev);
                return true;
            }
            // A retryable completion error falls through to the retry delay. All other errors end
            // the capture.
            if (!isRetryableShootingError(code) || n >= maxRetries)
                return finalFailure(code);
        }
        log("Chup that bai (" + describeShootingError(code) + ") — thu lai lan " + std::to_string(n + 1) + "/"
            + std::to_string(kMaxRetries));
        // Both retryable start errors and retryable completion errors wait 500 ms before the next
        // attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// ---- live view ----

bool Impl::startLiveView()
{
    // Returns true at once if live view is already on, without changing anything.
    if (!connected || !StartLiveView)
        return false;
    if (liveViewOn)
        return true;
    if (!setCapability(Maid::Cap_LiveViewSelector, 0))
        log("CANH BAO: khong set duoc LiveViewSelector=Photo — live view co the khong co frame");
    // A live view already in a nonzero state is stopped first, with 300 ms allowed before starting
    // again.
    if (GetLiveViewStatus && StopLiveView) {
        std::int32_t status = 0;
        GetLiveViewStatus(&status);
        if (status != 0) {
            log("Live view dang o trang thai " + std::to_string(status)
                + " — StopLiveView truoc khi Start lai de ep sang RemoteLV");
            StopLiveView(&Impl::s_noop, this);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    const std::int32_t r = StartLiveView(&Impl::s_noop, this);
    if (r != 0) {
        setLastError("MAIDStartLiveView failed: " + std::to_string(r));
        return false;
    }
    // Marked on before the status poll. The poll waits up to 10 × 100 ms for the remote state, but
    // LiveViewStarted is dispatched even if that state is never seen.
    liveViewOn = true;
    if (GetLiveViewStatus) {
        for (int i = 0; i < 10; ++i) {
            std::int32_t status = 0;
            const std::int32_t hr = GetLiveViewStatus(&status);
            log("GetLiveViewStatus[" + std::to_string(i) + "]: hr=0x" + hexLower(static_cast<std::uint32_t>(hr))
                + " status=" + std::to_string(status) + " (0=OFF 1=ON 2=ON_Menu 3=ON_RemoteLV 4=ON_CameraLV)");
            if (status == Maid::LiveView_RemoteOn)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    dispatch(CameraApp::LiveViewStarted, {});
    return true;
}

void Impl::stopLiveView()
{
    if (!liveViewOn || !StopLiveView)
        return;
    // Streaming is cleared before the SDK stop call.
    streaming = false;
    StopLiveView(&Impl::s_noop, this);
    liveViewOn = false;
    dispatch(CameraApp::LiveViewStopped, {});
}

// Per-frame SDK callback. The first three calls are logged. The owner comes from context or, when
// context is null, from s_current.
void Impl::s_lvDataProc(void *context, void *record)
{
    static std::atomic_int calls{0};
    const int n = ++calls;
    Impl *self = context ? static_cast<Impl *>(context) : s_current.load();
    std::uint32_t size = 0, length = 0;
    const std::uint8_t *data = nullptr;
    SdkMemory::read(record, Maid::LiveViewData::ImageSize, &size);
    SdkMemory::read(record, Maid::LiveViewData::ImageLength, &length);
    SdkMemory::read(record, Maid::LiveViewData::Data, &data);
    if (n <= 3 && self) {
        std::string line = "s_lvDataProc call #" + std::to_string(n) + " ref="
                         + std::to_string(reinterpret_cast<std::uintptr_t>(context));
        line += record ? " ulLvImageSize=" + std::to_string(size) + " LvImageLength=" + std::to_string(length)
                       : std::string(" pData=null");
        self->log(line);
    }
    if (!record)
        return;
    // When no size is given, the image length is used instead.
    if (size == 0)
        size = length;
    // Never past the block the library allocated for the image.
    if (size > SdkMemory::sizeOf(data))
        size = 0;
    // The sink is copied under frameMutex and called without it, so setLiveViewFrameCallback never
    // waits on a running callback.
    if (size != 0 && data && self) {
        FrameCallback sink;
        {
            std::lock_guard g(self->frameMutex);
            sink = self->frameSink;
        }
        if (sink)
            sink(data, size);
    }
    // Both blocks are freed as soon as the sink returns, so the sink must copy any bytes it keeps.
    SdkMemory::release(const_cast<std::uint8_t *>(data));
    SdkMemory::release(record);
}

// ---- the controller's members ----

bool NikonCameraController::takePhoto() { return d->capture(true); }
// Same capture path as takePhoto, without autofocus, which also means without retries.
bool NikonCameraController::takePhotoNoAF() { return d->capture(false); }
bool NikonCameraController::startRemoteLiveView() { return d->startLiveView(); }

bool NikonCameraController::stopLiveView()
{
    d->stopLiveView();
    return true;
}

// streaming is set only after live view has started.
bool NikonCameraController::startLiveViewStreaming()
{
    if (!d->startLiveView())
        return false;
    d->streaming = true;
    return true;
}

bool NikonCameraController::stopLiveViewStreaming()
{
    d->streaming = false;
    d->stopLiveView();
    return true;
}

// Replaces the sink under frameMutex. An empty callback stops delivery, because the frame path
// checks the sink before calling it.
void NikonCameraController::setLiveViewFrameCallback(FrameCallback callback)
{
    std::lock_guard g(d->frameMutex);
    d->frameSink = std::move(callback);
}

} // namespace NikonApp
