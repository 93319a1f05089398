/*
 * Drives one Sony camera through the loaded SDK library and turns its callbacks into the
 * application's camera events, log lines and saved photos. The public controller forwards to a
 * private Impl, which is also the SDK's device callback, so connect, capture, property and
 * transfer results all run through the same state. Scans hold the newest camera list, and a
 * connect takes its entry from that list. After a connect, the cache of reported properties feeds
 * the exposure values and option lists, and downloaded stills are confined to the SDK's folder and
 * then moved beside the photos. Live view runs on its own thread, and a dropped camera is only
 * fully given back to the SDK by the next connect, disconnect, USB release or shutdown.
 */
#include "camera/sony/sonycameracontroller.h"

#include "camera/sdk/camerapropertyids.h"
#include "camera/sdk/capturefiles.h"
#include "camera/sony/sonyvalues.h"
#include "platform/sony/crlibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace SonyApp {

namespace {

// Formats a value as lower-case hex with a 0x prefix; 24 bytes hold the 18 characters of the
// widest 64-bit value plus the terminator.
std::string hex(std::uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Lower-cases byte by byte through unsigned char, so bytes above 0x7F are passed to tolower
// without undefined behaviour.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Converts a null-terminated UTF-16 string to UTF-8; a null pointer gives an empty string, and so
// does any unpaired surrogate, which throws away the whole result rather than part of it.
std::string wideToUtf8(const char16_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (const char16_t *p = text; *p; ++p) {
        std::uint32_t cp = *p;
        // A high surrogate must be followed by a low one; the pair D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::uint32_t lo = p[1];
            if (lo < 0xDC00 || lo > 0xDFFF)
                return {};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            // Steps over the low half so the loop's own increment moves past the pair.
            ++p;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Converts UTF-8 to UTF-16 for the SDK; any bad lead byte or a sequence cut short by the end of
// the text returns an empty string.
std::u16string utf8ToWide(const std::string &text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return {};
        }
        // Rejects a sequence whose continuation bytes would run past the end: a lone 0xC3 at index
        // 0 of a one-byte text has 0 + 1 >= 1.
        if (i + static_cast<size_t>(extra) >= text.size() && extra > 0)
            return {};
        // Each continuation byte adds its low six bits, so 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
        // 0xE9.
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // Code points above the BMP are split into a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
        // giving 0xD800 + 0x3D and 0xDC00 + 0x200.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Looks up one of six generic exposure ids; any other id gives 0, which cannot be told apart from
// a stored value of 0.
std::int32_t ExposureValues::get(std::uint32_t id) const
{
    switch (id) {
    case CameraPropertyId::WhiteBalance: return whiteBalance;
    case CameraPropertyId::ColorTemperature: return colorTemperature;
    case CameraPropertyId::Iso: return iso;
    case CameraPropertyId::Aperture: return aperture;
    case CameraPropertyId::ShutterSpeed: return shutterSpeed;
    case CameraPropertyId::ExposureCompensation: return exposureCompensation;
    default: return 0;
    }
}

// The controller's private state, and also the callback object handed to the SDK on Connect, so
// the SDK calls its On* methods on its own threads.
class SonyCameraController::Impl : public SCRSDK::IDeviceCallback
{
public:
    CrLibrary lib;
    // The open device, 0 when none. It stays open after a lost connection until the next connect,
    // disconnect, USB release or shutdown gives it back to the SDK.
    std::atomic<SCRSDK::CrDeviceHandle> handle{0};
    // The list of the last enumeration, released through its own Release() when the last holder
    // (the layer, or a connect still using one of its entries) lets go. Scans may overlap (a hung
    // one is given up by the detection time-out, not stopped): the list of the newest scan is kept,
    // an older one's is released as it returns, and one that returns after a USB release or a
    // shutdown is released too.
    std::mutex listMutex;
    // Swapped out under listMutex, and its Release runs when the last shared owner drops it.
    std::shared_ptr<SCRSDK::ICrEnumCameraObjectInfo> cameraList;
    // Counts every scan begun; each findCameras call takes the next number.
    std::uint64_t scansStarted = 0;
    std::uint64_t keepScansFrom = 0; // scans numbered below this one are dropped as they return
    // True from a successful Connect until a disconnect or the camera's drop; most operations
    // check it before touching the handle.
    std::atomic_bool connected{false};
    std::atomic_bool sdkStarted{false};
    // Set by OnConnected under connectMutex and waited on by connectSequence through connectCond.
    std::atomic_bool confirmed{false};
    std::mutex connectMutex;
    std::condition_variable connectCond;
    // Written just before Connect and put back if Connect fails, so listeners of the connected
    // event see the new body's name.
    std::string model;
    mutable std::mutex folderMutex;
    std::string saveFolder;
    // The path of the last CaptureCompleted event, used to drop a repeat of the same file; guarded
    // by folderMutex.
    std::string lastCaptured;
    ExposureValues exposure;
    // Every property the camera reported since connecting, by its code; guarded by cacheMutex,
    // which also guards the exposure values.
    struct CachedProperty {
        std::uint32_t code = 0;
        std::uint64_t current = 0;
        bool writable = false;
        std::uint32_t valueType = 0;
        std::vector<std::int64_t> allowed;
    };
    mutable std::mutex cacheMutex;
    std::map<std::uint32_t, CachedProperty> cache;
    // The cache size at the last diagnostic dump; -1 forces a dump on the next refresh.
    long lastDumpSize = -1;
    std::mutex listenerMutex;
    std::vector<CameraApp::ICameraEventListener *> listeners;
    LogCallback logSink;
    FrameCallback frameCallback;
    std::thread liveThread;
    std::atomic_bool liveRunning{false};
    // Live view was streaming when the camera dropped: the next connect starts it again.
    std::atomic_bool resumeLiveView{false};
    // Reused by each live-view fetch; it grows to the largest frame size reported and never
    // shrinks.
    std::vector<std::uint8_t> frameBuffer;
    std::string lastError;
    std::int32_t lastErrorCode = 0;
    // How long a connect waits for OnConnected before going on with setup anyway.
    int connectWaitMs = 5000;

    void log(const std::string &text)
    {
        if (logSink)
            logSink("[Sony] " + text);
    }

    // Keeps the message and code for lastError and lastErrorCode and logs them; the previous error
    // is overwritten.
    void setError(const std::string &text, std::int32_t code)
    {
        lastError = text;
        lastErrorCode = code;
        log("ERROR: " + text);
    }

    // Listeners are called under listenerMutex, so a listener that adds or removes listeners from
    // inside its handler would lock the mutex a second time on the same thread.
    void emit(const CameraApp::CameraEvent &ev)
    {
        std::lock_guard g(listenerMutex);
        for (auto *l : listeners)
            if (l)
                l->onCameraEvent(ev);
    }

    void emitType(std::int32_t type, const std::string &message, const std::string &path = {},
                  std::uint32_t code = 0)
    {
        CameraApp::CameraEvent ev;
        ev.type = type;
        ev.message = message;
        ev.filePath = path;
        ev.errorCode = code;
        emit(ev);
    }

    // Loads the library and starts the SDK once; later calls return true at once. A load failure
    // keeps the loader's reason as the last error, and an Init failure leaves no message.
    bool initialize()
    {
        if (sdkStarted)
            return true;
        std::string why;
        if (!lib.load(&why)) {
            lastError = why;
            return false;
        }
        if (!lib.Init(0))
            return false;
        sdkStarted = true;
        log("Sony Camera Remote SDK initialized.");
        return true;
    }

    // Drops the held list and the result of every scan still running.
    void releaseList()
    {
        // Declared before the guard so the list is destroyed after the guard unlocks: the list's
        // Release runs outside listMutex.
        std::shared_ptr<SCRSDK::ICrEnumCameraObjectInfo> dropped;
        std::lock_guard g(listMutex);
        dropped.swap(cameraList);
        // Marks every scan already begun as closed: with three scans started, the mark becomes 4
        // and scan 3, returning late, drops its list.
        keepScansFrom = scansStarted + 1;
    }

    bool holdsList()
    {
        std::lock_guard g(listMutex);
        return cameraList != nullptr;
    }

    std::shared_ptr<SCRSDK::ICrEnumCameraObjectInfo> heldList()
    {
        std::lock_guard g(listMutex);
        return cameraList;
    }

    // Gives the device of this or an earlier (lost) connection back to the SDK.
    void releaseDevice()
    {
        // Exchange makes sure only one caller gets the handle, so Disconnect and ReleaseDevice run
        // at most once for it.
        const SCRSDK::CrDeviceHandle h = handle.exchange(0);
        if (h == 0)
            return;
        lib.Disconnect(h);
        lib.ReleaseDevice(h);
    }

    void joinLiveView()
    {
        // Clearing the flag ends the streaming loop after its current frame, and join waits for
        // that.
        liveRunning = false;
        if (liveThread.joinable())
            liveThread.join();
    }

    // Always returns true. Without a connection it still reaps the thread and gives back a lost
    // connection's device, but it keeps the cache and the resume flag for the next connect.
    bool disconnectSteps()
    {
        if (!connected) {
            // A connection the camera dropped still holds its device.
            joinLiveView();
            releaseDevice();
            return true;
        }
        log("Disconnecting...");
        joinLiveView();
        // An explicit disconnect cancels any pending resume of live view.
        resumeLiveView = false;
        releaseDevice();
        connected = false;
        {
            std::lock_guard g(cacheMutex);
            // The next connection starts with an empty property cache.
            cache.clear();
        }
        log("Disconnected.");
        return true;
    }

    void applySaveFolder()
    {
        std::string folder;
        {
            std::lock_guard g(folderMutex);
            folder = saveFolder;
        }
        // Needs a live connection and a set folder; otherwise the folder is only applied on the
        // next connect.
        if (!connected || handle == 0 || folder.empty())
            return;
        // The SDK writes into a folder of its own; each file is then moved beside the photos under
        // a free name, so a body whose counter started again never writes over a kept photo.
        folder = CameraApp::incomingFolder(folder);
        std::error_code made;
        // A failure to create the folder is not checked here; SetSaveInfo then reports whatever
        // the SDK makes of it.
        std::filesystem::create_directories(folder, made);
        std::u16string wide = utf8ToWide(folder);
        // Trailing slashes or backslashes are stripped before the path goes to the SDK.
        while (!wide.empty() && (wide.back() == u'/' || wide.back() == u'\\'))
            wide.pop_back();
        const SCRSDK::CrError r = lib.SetSaveInfo(handle, wide.c_str(), u"", -1);
        if (r == 0)
            log("Save path: " + folder);
        else
            setError("SetSaveInfo failed: " + hex(static_cast<std::uint32_t>(r)), r);
    }

    // Connects the entry at index of the held list, then sets up the body. It returns true once
    // Connect succeeded, even if OnConnected never came and later setup calls failed.
    bool connectSequence(int index)
    {
        // Held for the whole sequence: the entry below must outlive a scan that replaces the list.
        const auto list = heldList();
        // No list, or a negative index, ends the attempt before any state changes.
        if (index < 0 || !list)
            return false;
        const SCRSDK::ICrCameraObjectInfo *info = list->GetCameraObjectInfo(static_cast<SCRSDK::CrInt32u>(index));
        if (!info) {
            setError("Null camera info at index " + std::to_string(index), 1);
            return false;
        }
        log("Connecting to camera " + std::to_string(index) + "...");
        {
            // Cleared under the same mutex as the wait, so a confirmation left over from an
            // earlier connection cannot end this wait.
            std::lock_guard g(connectMutex);
            confirmed = false;
        }
        // A previous stream ended on its own when the camera dropped; reap it before a new one.
        if (!liveRunning && liveThread.joinable())
            liveThread.join();
        // Taken and cleared now. It is put back if Connect fails, so a later successful connect
        // can still resume live view.
        const bool resume = resumeLiveView.exchange(false);
        // A stream still marked running is stopped before the device is replaced.
        if (liveRunning)
            joinLiveView();
        if (handle != 0) {
            log("Releasing the device of the lost connection before connecting again.");
            releaseDevice();
        }
        // Known before the SDK can call back: listeners read the model on the connected event.
        const std::string previousModel = model;
        model = wideToUtf8(info->GetModel());
        SCRSDK::CrDeviceHandle opened = 0;
        const SCRSDK::CrError r = lib.Connect(info, this, &opened, 0, 1, nullptr, nullptr, nullptr, 0, nullptr);
        // Stored even when Connect fails, so whatever handle the SDK wrote out can still be
        // released later.
        handle = opened;
        if (r != 0) {
            model = previousModel;
            setError("Connect failed: " + hex(static_cast<std::uint32_t>(r)), r);
            resumeLiveView = resume;
            return false;
        }
        connected = true;
        log("Connect() sent — cho OnConnected truoc khi cau hinh...");
        {
            std::unique_lock lk(connectMutex);
            // Waits up to connectWaitMs; the predicate also covers a confirmation that came before
            // the wait began.
            const bool ok = connectCond.wait_for(lk, std::chrono::milliseconds(connectWaitMs), [this] { return confirmed.load(); });
            if (ok)
                log("OnConnected da toi — bat dau cau hinh camera.");
            else
                log("WARNING: het 5s chua thay OnConnected — van tiep tuc cau hinh.");
        }
        const SCRSDK::CrError lv = lib.SetDeviceSetting(handle, SCRSDK::Setting_EnableLiveView, 1);
        if (lv == 0)
            log("EnableLiveView OK.");
        else
            log("EnableLiveView FAILED: " + hex(static_cast<std::uint32_t>(lv)));
        // Both settings' results are ignored; only the live-view setting's result is logged.
        lib.SetDeviceSetting(handle, SCRSDK::Setting_Key9, 1);
        lib.SetDeviceSetting(handle, SCRSDK::Setting_Key10, 0);
        bool haveFolder = false;
        {
            std::lock_guard g(folderMutex);
            if (saveFolder.empty()) {
                // The user's Pictures folder, as the desktop names it.
                const char *pictures = std::getenv("XDG_PICTURES_DIR");
                const char *home = std::getenv("HOME");
                // An XDG_PICTURES_DIR that is not an absolute path is ignored for $HOME/Pictures.
                // With neither set, no folder is applied and downloads have nowhere confined to
                // go.
                if (pictures && *pictures == '/')
                    saveFolder = pictures;
                else if (home && *home == '/')
                    saveFolder = std::string(home) + "/Pictures";
            }
            haveFolder = !saveFolder.empty();
        }
        if (haveFolder)
            applySaveFolder();
        {
            // A new connection starts from what this body reports.
            std::lock_guard g(cacheMutex);
            cache.clear();
            // -1 makes the first full refresh of this connection write a property dump.
            lastDumpSize = -1;
        }
        refreshProperties();
        if (resume) {
            log("Live view resumed after reconnect.");
            // Only when live view was streaming at the last drop and no disconnect or stop came
            // since.
            startStreaming();
        }
        return true;
    }

    // The file the SDK reports, inside the folder it writes into, or empty when it names anything
    // else (or no folder is set).
    std::filesystem::path confinedPath(const std::string &name)
    {
        namespace fs = std::filesystem;
        std::string folder;
        {
            std::lock_guard g(folderMutex);
            folder = CameraApp::incomingFolder(saveFolder);
        }
        if (folder.empty() || name.empty())
            return {};
        std::error_code ec;
        // Canonical so the comparison below is not fooled by symlinks in existing parts of the
        // path or by "." and ".." parts.
        const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
        if (ec)
            return {};
        fs::path p(name);
        if (p.is_relative()) {
            // Only a bare file name is taken relative to the folder.
            if (p.has_parent_path() || p == "." || p == "..")
                return {};
            p = base / p;
        }
        p = fs::weakly_canonical(p, ec);
        // The parent must be exactly the base: a file in a subfolder of it is refused too.
        if (ec || p.parent_path() != base)
            return {};
        return p;
    }

    // Moves a file the SDK wrote out of its folder, beside the photos, under a free name; reports it.
    void deliverDownloaded(const std::filesystem::path &written, const std::string &message)
    {
        std::string folder;
        {
            std::lock_guard g(folderMutex);
            folder = saveFolder;
        }
        std::error_code ec;
        // Falls back to the folder as set when it cannot be made canonical.
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
        if (!ec)
            folder = canonical.string();
        // The same file can be reported by both the transfer and the download callback; whichever
        // comes second finds it gone and stops here.
        if (!std::filesystem::is_regular_file(written, ec)) {
            log("Bo qua file khong con trong thu muc tai ve (da giao?): " + written.string());
            return;
        }
        const std::string moved = CameraApp::moveToNewFile(written.string(), folder);
        // An empty result from the move is taken as failure: the photo is still reported, at the
        // place the SDK wrote it.
        if (moved.empty()) {
            log("LOI: khong chuyen duoc anh ra thu muc luu, giao tai cho: " + written.string());
            reportCaptureCompleted(written.string(), message);
            return;
        }
        // A different file name means the move picked a free name because the original was taken.
        if (std::filesystem::path(moved).filename() != written.filename())
            log("Ten " + written.filename().string() + " da co trong thu muc luu, luu thanh " + moved);
        reportCaptureCompleted(moved, message);
    }

    // Emits CaptureCompleted once for each new path. Only the last path is remembered, so a repeat
    // of an older one is reported again.
    void reportCaptureCompleted(const std::string &path, const std::string &message)
    {
        if (path.empty())
            return;
        {
            std::lock_guard g(folderMutex);
            if (path == lastCaptured) {
                log("Bo qua CaptureCompleted trung lap cho: " + path);
                return;
            }
            lastCaptured = path;
        }
        emitType(CameraApp::CaptureCompleted, message, path);
    }

    // Presses and releases the shutter with a command chosen by focus mode. It returns false only
    // when not connected or when the press is rejected; the release's result is ignored.
    bool capture()
    {
        if (!connected) {
            setError("Not connected", 1);
            return false;
        }
        bool manual = false;
        {
            std::lock_guard g(cacheMutex);
            auto it = cache.find(SonyProperty::FocusMode);
            // Manual focus is read as the low 16 bits of the cached FocusMode equal to 1, the
            // value takePhotoNoAF writes; with no cached FocusMode the autofocus release is used.
            manual = it != cache.end() && (it->second.current & 0xFFFF) == 1;
        }
        const SCRSDK::CrInt32u command = manual ? SCRSDK::Command_Release : SCRSDK::Command_AFRelease;
        // The press is held 800 ms with autofocus and 100 ms without.
        const int holdMs = manual ? 100 : 800;
        log(manual ? "Capture: Release (MF)..." : "Capture: AF+Release...");
        const SCRSDK::CrError r = lib.SendCommand(handle, command, SCRSDK::Param_Down);
        if (r != 0) {
            setError("Capture Down rejected: " + hex(static_cast<std::uint32_t>(r)), r);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        lib.SendCommand(handle, command, SCRSDK::Param_Up);
        log("Capture Up sent.");
        return true;
    }

    // Frame fetches of this process run, for the diagnostic lines: the first five fetches and every
    // hundredth write what went wrong, and the first frame that arrives is described once.
    static inline std::atomic<long long> fetchCount{0};
    static inline std::atomic_bool firstFrameLogged{false};

    // Reads one live-view image into out, starting at its first FF D8 FF bytes. It returns false,
    // leaving out untouched, on any SDK failure, an empty image, or no such start.
    bool fetchLiveViewFrame(std::vector<std::uint8_t> &out)
    {
        const long long n = ++fetchCount;
        // Diagnostics go to the log on calls 1 to 5 and then on 100, 200, 300 and so on, so a
        // failing stream does not flood the log.
        const bool diag = n <= 5 || n % 100 == 0;
        const std::string call = " (call " + std::to_string(n) + ")";
        // Copied once so the whole fetch uses the same handle even if another thread clears it.
        const SCRSDK::CrDeviceHandle h = handle;
        if (!connected || h == 0)
            return false;
        SCRSDK::CrImageInfo info;
        const SCRSDK::CrError infoResult = lib.GetLiveViewImageInfo(h, &info);
        if (infoResult != 0) {
            if (diag)
                log("LV diag: GetLiveViewImageInfo FAILED err=" + hex(static_cast<std::uint32_t>(infoResult)) + call);
            return false;
        }
        const SCRSDK::CrInt32u size = info.bufferSize;
        if (size == 0) {
            if (diag)
                log("LV diag: bufferSize=0 — chua co frame LV" + call);
            return false;
        }
        // Sized to what the SDK reports before the image call writes into it.
        if (frameBuffer.size() < size)
            frameBuffer.resize(size);
        SCRSDK::CrImageDataBlock block;
        block.bufferSize = size;
        block.buffer = frameBuffer.data();
        const SCRSDK::CrError imageResult = lib.GetLiveViewImage(h, &block);
        const std::string bufSz = " bufSz=" + std::to_string(size);
        if (imageResult != 0) {
            if (diag)
                log("LV diag: GetLiveViewImage FAILED err=" + hex(static_cast<std::uint32_t>(imageResult)) + bufSz + call);
            return false;
        }
        const size_t imageSize = block.imageSize;
        if (imageSize == 0) {
            if (diag)
                log("LV diag: imageSize=0" + bufSz + call);
            return false;
        }
        const std::uint8_t *img = block.imageData;
        if (!img) {
            if (diag)
                log("LV diag: GetImageData()=null" + bufSz + " imgSz=" + std::to_string(imageSize));
            return false;
        }
        // The exchange lets exactly one fetch describe its frame: its first 16 bytes and the
        // offset of the first FF D8 pair.
        if (!firstFrameLogged.exchange(true)) {
            std::string bytes;
            const size_t shown = std::min<size_t>(imageSize, 16);
            for (size_t i = 0; i < shown; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, "%x", img[i]);
                bytes += b;
                if (i != 15)
                    bytes += ',';
            }
            long soi = -1;
            for (size_t i = 0; i + 1 < imageSize; ++i) {
                if (img[i] == 0xFF && img[i + 1] == 0xD8) {
                    soi = static_cast<long>(i);
                    break;
                }
            }
            log("LV diag: FIRST FRAME" + bufSz + " imgSz=" + std::to_string(imageSize)
                + " ptrEqBuf=" + (img == frameBuffer.data() ? "1" : "0") + " b0-15=" + bytes + " SOI@" + std::to_string(soi));
        }
        if (imageSize < 3)
            return false;
        size_t start = 0;
        // Skips any leading bytes before the image start: if FF D8 FF sits at offset 8, the 8
        // bytes before it are left out of out.
        while (start + 3 <= imageSize && !(img[start] == 0xFF && img[start + 1] == 0xD8 && img[start + 2] == 0xFF))
            ++start;
        if (start + 3 > imageSize)
            return false;
        out.assign(img + start, img + imageSize);
        return true;
    }

    bool stepControl(SCRSDK::CrInt64 step)
    {
        const SCRSDK::CrDeviceHandle h = handle;
        // True only if connected and the SDK accepted the step; -1 and +1 come from the public
        // down and up calls.
        return connected && h != 0 && lib.ExecuteControlCodeValue(h, SCRSDK::ControlCode_Step, step) == 0;
    }

    // The shutter-type commands of the layer's own operations: false without a connection.
    bool sendButton(SCRSDK::CrInt32u command, SCRSDK::CrInt32u param, SCRSDK::CrError *result = nullptr)
    {
        const SCRSDK::CrDeviceHandle h = handle;
        if (!connected || h == 0)
            return false;
        // True means the command was sent; the SDK's own result is only seen through result.
        const SCRSDK::CrError r = lib.SendCommand(h, command, param);
        if (result)
            *result = r;
        return true;
    }

    // The live-view thread's body: one frame every 40 ms while streaming.
    void startLiveViewStreamingThread()
    {
        log("Live view streaming thread started (adaptive ~25 fps).");
        using clock = std::chrono::steady_clock;
        constexpr auto interval = std::chrono::milliseconds(40);
        auto due = clock::now() + interval;
        std::vector<std::uint8_t> frame;
        // Ends when live view is stopped or the connection drops; OnDisconnected clears both
        // flags.
        while (liveRunning && connected) {
            if (fetchLiveViewFrame(frame) && !frame.empty() && frameCallback)
                frameCallback(frame.data(), frame.size());
            const auto now = clock::now();
            if (now < due)
                std::this_thread::sleep_until(due);
            else
                due = now;
            due += interval;
        }
        log("Live view streaming thread stopped.");
    }

    // True when already streaming, false without a connection.
    bool startStreaming()
    {
        if (!connected)
            return false;
        if (liveRunning)
            return true;
        // A thread that ended on its own is still joinable and must be joined before a new one is
        // assigned, or the assignment terminates the process.
        if (liveThread.joinable())
            liveThread.join();
        // Set before the thread starts so its loop condition already holds.
        liveRunning = true;
        liveThread = std::thread([this] { startLiveViewStreamingThread(); });
        return true;
    }

    // ---- properties ----

    static CachedProperty fromRecord(const SCRSDK::CrDeviceProperty &r)
    {
        CachedProperty p;
        p.code = r.code;
        p.current = r.currentValue;
        p.writable = r.enableFlag == 1 || r.enableFlag == 3;
        p.valueType = r.valueType;
        p.allowed = decodeValues(r.valueType, r.values, r.valuesSize);
        return p;
    }

    // Under cacheMutex.
    void updateExposureValues()
    {
        if (cache.empty())
            return;
        // Applies the setter only when the code is cached, so a value the body never reported
        // keeps its previous number.
        auto value = [this](std::uint32_t code, auto apply) {
            if (auto it = cache.find(code); it != cache.end())
                apply(it->second.current);
        };
        value(SonyProperty::Iso, [this](std::uint64_t v) {
            // ISO sits in the low 24 bits, and all of them set is read as 0; this is the same
            // value setIso sends for iso <= 0.
            const auto n = static_cast<std::int32_t>(v & 0xFFFFFF);
            exposure.iso = n == 0xFFFFFF ? 0 : n;
        });
        // Aperture uses the low 16 bits; shutter speed, compensation and colour temperature use
        // the low 32.
        value(SonyProperty::Aperture, [this](std::uint64_t v) { exposure.aperture = static_cast<std::int32_t>(v & 0xFFFF); });
        value(SonyProperty::ShutterSpeed, [this](std::uint64_t v) { exposure.shutterSpeed = static_cast<std::int32_t>(v & 0xFFFFFFFFu); });
        value(SonyProperty::WhiteBalance, [this](std::uint64_t v) { exposure.whiteBalance = whiteBalanceFromSony(v); });
        value(SonyProperty::ExposureCompensation,
              [this](std::uint64_t v) { exposure.exposureCompensation = static_cast<std::int32_t>(v & 0xFFFFFFFFu); });
        value(SonyProperty::ColorTemperature,
              [this](std::uint64_t v) { exposure.colorTemperature = static_cast<std::int32_t>(v & 0xFFFFFFFFu); });
    }

    // Under cacheMutex; only when the cache changed size since the last dump.
    void dumpProperties()
    {
        const long size = static_cast<long>(cache.size());
        if (size == lastDumpSize)
            return;
        lastDumpSize = size;
        log("---- CHAN DOAN property cua may (tong so: " + std::to_string(size) + ") ----");
        std::string line;
        int inLine = 0;
        for (const auto &[code, p] : cache) {
            line += hex(code) + (p.writable ? "*" : "") + " ";
            if (++inLine == 16) {
                log("  codes: " + line);
                line.clear();
                inLine = 0;
            }
        }
        if (inLine > 0)
            log("  codes: " + line);
        log("  (dau * = writable)");
        const std::pair<const char *, std::uint32_t> named[] = {
            {"WhiteBalance", SonyProperty::WhiteBalance}, {"Colortemp", SonyProperty::ColorTemperature},
            {"ExposureBias", SonyProperty::ExposureCompensation}, {"CreativeLook", SonyProperty::CreativeLook},
            {"PictureEffect", SonyProperty::PictureEffect}, {"ExposureProgram", SonyProperty::ExposureProgram}};
        for (const auto &[name, code] : named) {
            std::string text = std::string(name) + " (" + hex(code) + "): ";
            auto it = cache.find(code);
            if (it == cache.end())
                text += "MAY KHONG CONG BO";
            else
                text += "type=" + std::to_string(it->second.valueType) + " writable=" + (it->second.writable ? "CO" : "KHONG")
                        + " soGiaTriHopLe=" + std::to_string(it->second.allowed.size())
                        + " hienTai=" + std::to_string(it->second.current);
            log(text);
        }
    }

    // Reads all properties and merges them into the cache. Codes the body no longer reports stay
    // cached. A failed call, or a call with no records, changes nothing, and any records handed
    // back are still released.
    void refreshProperties()
    {
        if (!connected || handle == 0)
            return;
        SCRSDK::CrDeviceProperty *records = nullptr;
        SCRSDK::CrInt32 count = 0;
        const SCRSDK::CrError r = lib.GetDeviceProperties(handle, &records, &count);
        if (r != 0 || !records || count < 1) {
            if (records)
                lib.ReleaseDeviceProperties(handle, records);
            return;
        }
        std::lock_guard g(cacheMutex);
        for (SCRSDK::CrInt32 i = 0; i < count; ++i)
            cache[records[i].code] = fromRecord(records[i]);
        lib.ReleaseDeviceProperties(handle, records);
        dumpProperties();
        updateExposureValues();
    }

    // Refreshes only the given codes. A code not yet cached is added whole; an answer of zero
    // records still reaches the exposure update.
    void refreshSelectedProperties(SCRSDK::CrInt32u n, const SCRSDK::CrInt32u *codes)
    {
        if (!connected || handle == 0)
            return;
        SCRSDK::CrDeviceProperty *records = nullptr;
        SCRSDK::CrInt32 count = 0;
        const SCRSDK::CrError r = lib.GetSelectDeviceProperties(handle, n, codes, &records, &count);
        if (r != 0 || !records) {
            if (records)
                lib.ReleaseDeviceProperties(handle, records);
            return;
        }
        std::lock_guard g(cacheMutex);
        for (SCRSDK::CrInt32 i = 0; i < count; ++i) {
            const SCRSDK::CrDeviceProperty &rec = records[i];
            auto it = cache.find(rec.code);
            if (it == cache.end()) {
                cache[rec.code] = fromRecord(rec);
                continue;
            }
            // A partial answer keeps the list the full refresh read.
            it->second.current = rec.currentValue;
            it->second.writable = rec.enableFlag == 1 || rec.enableFlag == 3;
            it->second.valueType = rec.valueType;
        }
        lib.ReleaseDeviceProperties(handle, records);
        updateExposureValues();
    }

    // wideFlag 1 sends an uncached code as a two-byte value, 0 as a four-byte value.
    bool setDeviceProperty(std::uint32_t code, std::uint64_t value, int wideFlag)
    {
        // Without a connection this also sets the last error, which the public setters avoid by
        // checking connected first.
        if (!connected || handle == 0) {
            setError("Camera not connected", 1);
            return false;
        }
        SCRSDK::CrDeviceProperty record;
        record.code = code;
        record.currentValue = value;
        {
            std::lock_guard g(cacheMutex);
            auto it = cache.find(code);
            // The cached type of the property wins; wideFlag only matters for a code the body has
            // not reported.
            record.valueType = it != cache.end() ? it->second.valueType : (wideFlag == 1 ? 0x2002u : 0x2003u);
        }
        const SCRSDK::CrError r = lib.SetDeviceProperty(handle, &record);
        if (r != 0) {
            setError("SetDeviceProperty " + hex(code) + " = " + hex(value) + " failed: " + hex(static_cast<std::uint32_t>(r)), r);
            return false;
        }
        log("SetDeviceProperty OK: code=" + hex(code) + " value=" + hex(value));
        const SCRSDK::CrInt32u one = code;
        // Reads back just this code so the cache and the exposure values show what the body
        // accepted.
        refreshSelectedProperties(1, &one);
        emitType(CameraApp::PropertyChanged, "Property set");
        return true;
    }

    // Switches white balance to colour temperature, then writes kelvin once the body shows the
    // temperature as writable. It polls up to 8 times, 50 ms apart, about 400 ms in all.
    bool setColorTemperature(int kelvin)
    {
        if (!connected)
            return false;
        // The camera's colour-temperature white balance, as the value tables name it.
        if (!setDeviceProperty(SonyProperty::WhiteBalance, whiteBalanceToSony(9), 1)) {
            log("Khong chuyen duoc WB sang Color Temp — bo qua dat Kelvin");
            return false;
        }
        const SCRSDK::CrInt32u codes[] = {SonyProperty::WhiteBalance, SonyProperty::ColorTemperature};
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Reads both codes because the body may only open the temperature after its
            // white-balance change shows up.
            refreshSelectedProperties(2, codes);
            bool writable = false;
            {
                std::lock_guard g(cacheMutex);
                auto it = cache.find(SonyProperty::ColorTemperature);
                writable = it != cache.end() && it->second.writable;
            }
            if (writable)
                return setDeviceProperty(SonyProperty::ColorTemperature, static_cast<std::uint32_t>(kelvin), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        log("Colortemp van khong ghi duoc sau khi da chuyen WB sang Color Temp — than may dang khoa (kiem tra banh xe che do / WB tren may)");
        return false;
    }

    static std::string labelOf(std::uint32_t code, std::int64_t value)
    {
        switch (code) {
        case SonyProperty::Aperture: return apertureLabel(value);
        case SonyProperty::ExposureCompensation: return exposureCompensationLabel(value);
        case SonyProperty::ShutterSpeed: return shutterSpeedLabel(value);
        case SonyProperty::Iso: return isoLabel(value);
        case SonyProperty::WhiteBalance: return whiteBalanceName(value);
        default: return std::to_string(value);
        }
    }

    // Fills labels with the allowed values of a generic property and current with its present
    // value. It is false for an unknown id, an uncached code, or an empty allowed list.
    bool propertyOptions(int genericId, std::vector<std::string> &labels, std::string &current)
    {
        const auto code = sonyCodeFor(static_cast<std::uint32_t>(genericId));
        if (!code) {
            setError("Unknown Canon property ID: " + std::to_string(genericId), 1);
            return false;
        }
        {
            std::lock_guard g(cacheMutex);
            auto it = cache.find(*code);
            if (it != cache.end()) {
                const CachedProperty &p = it->second;
                labels.clear();
                // The stored value is read as signed by its value type before it is labelled.
                current = labelOf(*code, currentAsSigned(p.valueType, p.current));
                if (*code == SonyProperty::ColorTemperature && (p.valueType & ValueTypeRange) && p.allowed.size() >= 3) {
                    // A range holds min, max and step in that order, and a step of zero or less
                    // becomes 100. For example, 2500, 9900, 100 gives 75 labels from 2500 to 9900.
                    const std::int64_t step = p.allowed[2] > 0 ? p.allowed[2] : 100;
                    // A hostile range cannot make an endless list.
                    for (std::int64_t k = p.allowed[0]; k <= p.allowed[1] && labels.size() < 10000; k += step)
                        labels.push_back(std::to_string(k));
                } else {
                    for (std::int64_t v : p.allowed)
                        labels.push_back(labelOf(*code, v));
                }
                return !labels.empty();
            }
        }
        setError("Property not in cache for code: " + std::to_string(*code), 1);
        return false;
    }

    // Both outputs are cleared first, so a false result always leaves them empty.
    bool creativeLooks(std::vector<std::string> &labels, std::string &current)
    {
        labels.clear();
        current.clear();
        if (!connected)
            return false;
        std::lock_guard g(cacheMutex);
        auto it = cache.find(SonyProperty::CreativeLook);
        if (it == cache.end())
            return false;
        for (std::int64_t v : it->second.allowed)
            labels.push_back(creativeLookLabel(v));
        current = creativeLookLabel(currentAsSigned(it->second.valueType, it->second.current));
        return !labels.empty();
    }

    // SCRSDK::IDeviceCallback
    void OnConnected(SCRSDK::CrInt32u) override
    {
        log("OnConnected callback received.");
        {
            // Set under connectMutex before the notify, so the waiter in connectSequence cannot
            // check the flag and then miss the wake-up.
            std::lock_guard g(connectMutex);
            confirmed = true;
        }
        connectCond.notify_all();
        emitType(CameraApp::Connected, "Camera connected");
    }

    // Runs on the SDK's thread: it only stops the streaming loop without joining it, and keeps the
    // handle for the next connect or disconnect to release.
    void OnDisconnected(SCRSDK::CrInt32u code) override
    {
        const std::string text = "Camera disconnected (" + hex(code) + ")";
        log(text);
        // Remembers that live view was on, so the next connect restarts it.
        if (liveRunning)
            resumeLiveView = true;
        liveRunning = false;
        connected = false;
        emitType(CameraApp::Disconnected, text);
    }

    void OnPropertyChanged() override
    {
        refreshProperties();
        emitType(CameraApp::PropertyChanged, "Properties changed");
    }

    void OnPropertyCodesChanged(SCRSDK::CrInt32u n, const SCRSDK::CrInt32u *codes) override
    {
        // An empty or missing code list is treated as "anything may have changed" and triggers a
        // full refresh.
        if (n != 0 && codes)
            refreshSelectedProperties(n, codes);
        else
            refreshProperties();
        emitType(CameraApp::PropertyChanged, "Properties changed");
    }

    void OnRemoteTransfer(SCRSDK::CrInt32u notify, SCRSDK::CrInt32u percent, const SCRSDK::CrChar *filename) override
    {
        // Goes on when the transfer reports 100 percent or the done notification, whichever comes.
        if (percent != 100 && notify != SCRSDK::Notify_RemoteTransferDone)
            return;
        const std::string name = wideToUtf8(filename);
        log("RemoteTransfer OK: " + name);
        if (name.empty())
            return;
        // The same confinement as a finished download: only files inside our save folder.
        const std::filesystem::path path = confinedPath(name);
        if (path.empty()) {
            log("Ignored file outside the save folder: " + name);
            return;
        }
        deliverDownloaded(path, "Photo captured");
    }

    void OnContentsTransfer(SCRSDK::CrInt32u notify, std::uint64_t, const SCRSDK::CrChar *filename) override
    {
        log("ContentsTransfer notify=" + hex(notify) + " file=" + wideToUtf8(filename));
    }

    void OnWarningDetail(SCRSDK::CrInt32u code, SCRSDK::CrInt32 param, SCRSDK::CrInt32, SCRSDK::CrInt32) override
    {
        if (code != SCRSDK::Warning_AFStatus)
            return;
        if (param == 2)
            log("AF status: AF Focused");
        else if (param == 3)
            log("AF status: AF Not Focused");
        else if (param == 5)
            log("AF status: AF Tracking");
    }

    void OnCompleteDownload(const SCRSDK::CrChar *filename, SCRSDK::CrInt32u type) override
    {
        const std::string name = wideToUtf8(filename);
        log("OnCompleteDownload: " + name + " type=" + std::to_string(type));
        // Only stills go on; other download types are just logged.
        if (type != SCRSDK::Download_Still)
            return;
        // Files are only ever touched inside our save folder, whatever name the SDK hands over.
        const std::filesystem::path path = confinedPath(name);
        if (path.empty()) {
            log("Ignored file outside the save folder: " + name);
            return;
        }
        const std::string l = lower(name);
        // RAW files in the folder are deleted rather than delivered; a failure to delete is
        // ignored.
        if (l.size() > 3 && (l.ends_with(".arw") || l.ends_with(".raw"))) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            log("RAW deleted: " + name);
            return;
        }
        log("Photo saved: " + name);
        deliverDownloaded(path, "Photo captured");
    }

    void OnWarning(SCRSDK::CrInt32u code) override
    {
        log("Warning: " + hex(code));
        if (code == SCRSDK::Warning_ShutterFired)
            emitType(CameraApp::ShutterFired, "Shutter fired");
    }

    // Every error is kept as the last error; only three code groups, taken from bits 8 to 15,
    // reach listeners as CaptureError.
    void OnError(SCRSDK::CrInt32u code) override
    {
        const std::string text = "Camera error: " + hex(code);
        lastError = text;
        lastErrorCode = static_cast<std::int32_t>(code);
        log("ERROR: " + text);
        const std::uint32_t group = code & 0xFF00;
        if (group == 0x8100 || group == 0x8800 || group == 0x8D00)
            emitType(CameraApp::CaptureError, text, {}, code);
        else
            log("SDK error (khong chan chup): " + text);
    }
};

// One controller per process. The exit handler is registered once, after the object is built, so
// shutdown runs before the controller's destructor at exit.
SonyCameraController &SonyCameraController::instance()
{
    static SonyCameraController controller;
    static const bool registered = [] {
        std::atexit([] { SonyCameraController::instance().shutdown(); });
        return true;
    }();
    (void)registered;
    return controller;
}

SonyCameraController::SonyCameraController() : d(std::make_unique<Impl>()) {}
SonyCameraController::~SonyCameraController() = default;

bool SonyCameraController::initialize() { return d->initialize(); }

// Stops live view, gives back any device and the list, then releases the SDK. It is false when the
// SDK was never started, though the release steps still run first.
bool SonyCameraController::shutdown()
{
    d->joinLiveView();
    d->disconnectSteps();
    d->releaseList();
    if (!d->sdkStarted)
        return false;
    // Waits half a second between dropping the device and releasing the SDK.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    d->lib.Release();
    d->sdkStarted = false;
    return true;
}

// Gives back the live-view thread, device and list but keeps the SDK started. The log line is
// skipped only when there was nothing to give back.
void SonyCameraController::releaseUsbResources()
{
    bool released = false;
    if (d->liveThread.joinable()) {
        d->joinLiveView();
        released = true;
    }
    if (d->connected) {
        d->disconnectSteps();
        d->releaseList();
    } else if (d->holdsList() || d->handle != 0) {
        d->disconnectSteps(); // the device of a lost connection
        d->releaseList();
    } else if (!released) {
        // Marks running scans closed so their lists are dropped when they return.
        d->releaseList(); // a scan still running keeps nothing
        return;
    }
    d->log("USB resources released (SDK giu init — an toan thread).");
}

// Enumerates cameras and keeps the new list for connects. A scan overtaken by a newer one still
// fills out and returns true without keeping its list, while one closed by a release or shutdown
// returns false.
bool SonyCameraController::findCameras(std::vector<SonyCameraInfo> &out)
{
    out.clear();
    if (!d->sdkStarted && !d->initialize())
        return false;
    std::shared_ptr<SCRSDK::ICrEnumCameraObjectInfo> previous;
    std::uint64_t scan = 0;
    {
        std::lock_guard g(d->listMutex);
        // The old list is taken out and released outside the lock before enumerating, so no
        // connect can pick from it during the scan.
        previous.swap(d->cameraList);
        scan = ++d->scansStarted;
    }
    previous.reset();
    SCRSDK::ICrEnumCameraObjectInfo *raw = nullptr;
    const SCRSDK::CrError r = d->lib.EnumCameraObjects(&raw, 5);
    // Released through its own call by whoever holds it last.
    const std::shared_ptr<SCRSDK::ICrEnumCameraObjectInfo> list(raw, [](SCRSDK::ICrEnumCameraObjectInfo *l) {
        if (l)
            l->Release();
    });
    if (r != 0 || !list)
        return false;
    {
        std::lock_guard g(d->listMutex);
        // A scan number below the close mark, or below the newest started scan, means this list is
        // out of date.
        if (scan < d->keepScansFrom || scan < d->scansStarted) {
            // A newer scan, a USB release or a shutdown came while this one hung: its list goes.
            const bool closed = scan < d->keepScansFrom;
            d->log(closed ? "Dropped the camera list of a scan that ended after the USB release."
                          : "Dropped the camera list of an older scan that ended late.");
            if (closed)
                return false;
        } else {
            d->cameraList = list;
        }
    }
    const SCRSDK::CrInt32u n = list->GetCount();
    for (SCRSDK::CrInt32u i = 0; i < n; ++i) {
        const SCRSDK::ICrCameraObjectInfo *info = list->GetCameraObjectInfo(i);
        if (!info)
            continue;
        // Index i is stored with each entry so it can be passed back to connectCamera.
        out.push_back({wideToUtf8(info->GetModel()), {}, wideToUtf8(info->GetId()), static_cast<std::int32_t>(i)});
    }
    d->log("Found " + std::to_string(n) + " Sony camera(s).");
    return true;
}

bool SonyCameraController::connectCamera(int index)
{
    if (!d->sdkStarted && !d->initialize())
        return false;
    // Scans first when no list is held; an empty scan fails the connect.
    if (!d->holdsList()) {
        std::vector<SonyCameraInfo> tmp;
        if (!findCameras(tmp) || tmp.empty())
            return false;
    }
    return d->connectSequence(index);
}

bool SonyCameraController::disconnect() { return d->disconnectSteps(); }
bool SonyCameraController::isConnected() const { return d->connected; }
int SonyCameraController::cameraCount() const
{
    const auto list = d->heldList();
    return list ? static_cast<int>(list->GetCount()) : 0;
}
void SonyCameraController::setLogCallback(LogCallback callback) { d->logSink = std::move(callback); }

// Null and already added listeners are ignored, so each listener is called once per event.
void SonyCameraController::addEventListener(CameraApp::ICameraEventListener *listener)
{
    if (!listener)
        return;
    std::lock_guard g(d->listenerMutex);
    if (std::find(d->listeners.begin(), d->listeners.end(), listener) == d->listeners.end())
        d->listeners.push_back(listener);
}

void SonyCameraController::removeEventListener(CameraApp::ICameraEventListener *listener)
{
    std::lock_guard g(d->listenerMutex);
    std::erase(d->listeners, listener);
}

// Stored at once and applied to the SDK right away if connected, otherwise at the next connect.
void SonyCameraController::setSaveFolder(const std::string &folder)
{
    {
        std::lock_guard g(d->folderMutex);
        d->saveFolder = folder;
    }
    if (d->connected)
        d->applySaveFolder();
}

std::string SonyCameraController::saveFolder() const
{
    std::lock_guard g(d->folderMutex);
    return d->saveFolder;
}

std::string SonyCameraController::cameraModel() const { return d->model; }
std::string SonyCameraController::lastError() const { return d->lastError; }
std::int32_t SonyCameraController::lastErrorCode() const { return d->lastErrorCode; }
// Null without a connection; the pointed values change as property refreshes arrive.
const ExposureValues *SonyCameraController::exposureValues() const { return d->connected ? &d->exposure : nullptr; }

bool SonyCameraController::takePhoto() { return d->capture(); }

bool SonyCameraController::takePhotoNoAF()
{
    // Manual focus stays set: later shots also release without focusing until it changes.
    d->setDeviceProperty(SonyProperty::FocusMode, 1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return d->capture();
}

// Only checks the connection, since live view is enabled as part of each connect.
bool SonyCameraController::startLiveView()
{
    if (!d->connected)
        return false;
    d->log("Live view ready (enabled at connection time).");
    return true;
}

bool SonyCameraController::stopLiveView()
{
    // Clearing resume first keeps a reconnect from restarting a stream the user stopped.
    d->resumeLiveView = false;
    d->joinLiveView();
    return true;
}

bool SonyCameraController::startLiveViewStreaming() { return d->startStreaming(); }

bool SonyCameraController::stopLiveViewStreaming()
{
    d->resumeLiveView = false;
    d->joinLiveView();
    return true;
}

void SonyCameraController::setLiveViewFrameCallback(FrameCallback callback) { d->frameCallback = std::move(callback); }

std::string SonyCameraController::lastCapturedPath() const
{
    std::lock_guard g(d->folderMutex);
    return d->lastCaptured;
}

bool SonyCameraController::getLiveViewFrame(std::vector<std::uint8_t> &frame) { return d->fetchLiveViewFrame(frame); }

// Holds the plain release for ms milliseconds, or not at all when ms is 0 or less; the release-up
// result is ignored.
bool SonyCameraController::pressShutterFor(int ms)
{
    if (!d->sendButton(SCRSDK::Command_Release, SCRSDK::Param_Down))
        return false;
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    d->sendButton(SCRSDK::Command_Release, SCRSDK::Param_Up);
    return true;
}

bool SonyCameraController::afReleaseDown() { return d->sendButton(SCRSDK::Command_AFRelease, SCRSDK::Param_Down); }
bool SonyCameraController::afReleaseUp() { return d->sendButton(SCRSDK::Command_AFRelease, SCRSDK::Param_Up); }

bool SonyCameraController::stepControlCodeDown() { return d->stepControl(-1); }
bool SonyCameraController::stepControlCodeUp() { return d->stepControl(1); }

bool SonyCameraController::getPropertyOptions(int genericId, std::vector<std::string> &labels, std::string &current)
{
    return d->propertyOptions(genericId, labels, current);
}

bool SonyCameraController::setIso(int iso)
{
    // An ISO of zero or less is sent as all 24 bits set, which the exposure update reads back as
    // 0.
    return d->connected && d->setDeviceProperty(SonyProperty::Iso, iso <= 0 ? 0xFFFFFFu : static_cast<std::uint32_t>(iso), 0);
}

bool SonyCameraController::setShutterSpeed(const std::string &label)
{
    if (!d->connected)
        return false;
    const auto value = parseShutterSpeed(label);
    // A label the parser does not accept fails without contacting the camera.
    return value && d->setDeviceProperty(SonyProperty::ShutterSpeed, *value, 0);
}

bool SonyCameraController::setAperture(const std::string &label)
{
    if (!d->connected)
        return false;
    const auto value = parseAperture(label);
    return value && d->setDeviceProperty(SonyProperty::Aperture, *value, 1);
}

bool SonyCameraController::setWhiteBalance(int code)
{
    return d->connected && d->setDeviceProperty(SonyProperty::WhiteBalance, whiteBalanceToSony(code), 1);
}

bool SonyCameraController::setColorTemperature(int kelvin) { return d->setColorTemperature(kelvin); }

bool SonyCameraController::setExposureCompensation(int code)
{
    return d->connected && d->setDeviceProperty(SonyProperty::ExposureCompensation, static_cast<std::uint32_t>(code), 0);
}

bool SonyCameraController::setImageQuality(int index)
{
    return d->connected && d->setDeviceProperty(SonyProperty::ImageQuality, qualityValue(index), 1);
}

bool SonyCameraController::setCompressionSetting(int index)
{
    return d->connected && d->setDeviceProperty(SonyProperty::Compression, qualityValue(index), 1);
}

bool SonyCameraController::setIndexedProperty10A(int index)
{
    static constexpr std::uint32_t values[] = {0x8001, 0x8002, 0x8004, 0x8003};
    // An index outside 0 to 3 falls back to the first table value; the same holds in the next
    // setter.
    const std::uint32_t v = index >= 0 && index < 4 ? values[index] : values[0];
    return d->connected && d->setDeviceProperty(SonyProperty::Indexed10A, v, 1);
}

bool SonyCameraController::setIndexedProperty10E(int index)
{
    static constexpr std::uint32_t values[] = {1, 0x10001, 0x30003, 0x30001};
    const std::uint32_t v = index >= 0 && index < 4 ? values[index] : values[0];
    return d->connected && d->setDeviceProperty(SonyProperty::Indexed10E, v, 0);
}

bool SonyCameraController::applyExposureSettings(const ExposureSettings &settings)
{
    // Each write is tried even after one failed, so the camera gets as much of the set as it takes.
    bool ok = setIso(settings.iso);
    ok = setShutterSpeed(settings.shutterLabel) && ok;
    ok = setAperture(settings.apertureLabel) && ok;
    ok = setWhiteBalance(settings.whiteBalance) && ok;
    ok = setColorTemperature(settings.kelvin) && ok;
    ok = setExposureCompensation(settings.exposureCompensation) && ok;
    return ok;
}

// Copies ISO, white balance, compensation and kelvin under cacheMutex; the shutter and aperture
// labels in settings are left as they were.
bool SonyCameraController::copyExposureValues(ExposureSettings &settings) const
{
    if (!d->connected)
        return false;
    std::lock_guard<std::mutex> lock(d->cacheMutex);
    settings.iso = d->exposure.iso;
    settings.whiteBalance = d->exposure.whiteBalance;
    settings.exposureCompensation = d->exposure.exposureCompensation;
    settings.kelvin = d->exposure.colorTemperature;
    return true;
}

bool SonyCameraController::getCreativeLookList(std::vector<std::string> &names, std::string &current)
{
    return d->creativeLooks(names, current);
}

bool SonyCameraController::setCreativeLook(const std::string &name)
{
    if (!d->connected)
        return false;
    const auto value = parseCreativeLook(name);
    return value && d->setDeviceProperty(SonyProperty::CreativeLook, *value, 0);
}

// Affects the OnConnected wait of later connects only.
void SonyCameraController::setConnectWaitMs(int ms) { d->connectWaitMs = ms; }

} // namespace SonyApp
