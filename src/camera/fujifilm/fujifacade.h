#pragma once

#include "camera/fujifilm/fujitypes.h"
#include "platform/fujifilm/xapilibrary.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FujiCam {

// Counts the calls that are inside the library, so that it is unloaded only once none is.
class CallGate
{
public:
    bool enter();
    void leave();
    void open();
    // Lets no new call in and waits up to `ms` for the running ones; true when none is left.
    bool closeAndWait(int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_inside = 0;
    bool m_open = false;
};

// The camera's current values, each read only when the library exports its reader.
struct CurrentValues {
    bool read = false;
    std::int32_t aeMode = -1;
    std::int32_t sensitivity = 0;
    std::int32_t shutterSpeed = 0;
    std::int32_t aperture = 0;
    std::int32_t exposureBias = 0;
    std::int32_t wbMode = 0;
    std::int32_t wbColorTemp = 0;
};

// Drives one camera through the X SDK library bound at run time: session, stream loop (live view
// and captured pictures), shutter and settings. Every call into the library passes the call gate;
// every call that takes the camera handle also holds the SDK mutex.
class FujiFacade
{
public:
    using LogSink = std::function<void(const std::string &)>;
    using CapListSlot = XSDK_CapListFn XapiTable::*;

    FujiFacade();
    ~FujiFacade();
    FujiFacade(const FujiFacade &) = delete;
    FujiFacade &operator=(const FujiFacade &) = delete;

    void setCallback(IFujiCameraCallback *callback) { m_callback = callback; }
    void setLogSink(LogSink sink);
    void log(const std::string &text);

    // Loads <folder>/libXAPI.so and starts the SDK; false with the failure text.
    bool initialize(const std::string &folder, std::string *failure);
    bool isLoaded() const { return m_library.isOpen(); }
    // Stops the SDK and unloads the library once no call is inside it; waits at most `waitMs`,
    // and leaves the library loaded (but closed to new calls) when one still is.
    bool unload(int waitMs);

    FujiResult detectCameras(std::vector<FujiCameraInfo> &out);
    FujiResult openCamera(const FujiCameraInfo &info, bool reopenAllowed);
    FujiResult closeCamera();

    // The stream thread: started once per session, stopped by closeCamera.
    bool ensureStreamThread();
    bool streamThreadRunning() const { return m_streamRunning; }
    void streamLoop();
    FujiResult startLiveView();
    FujiResult stopLiveView();
    void restartLiveView(const std::string &reason);
    FujiResult takePicture(int autofocus);

    FujiResult applyAperture(const std::string &name, std::int32_t value);
    FujiResult applyExposureBias(const std::string &name, std::int32_t value);
    FujiResult applyShutterSpeed(const std::string &name, std::int32_t value);
    FujiResult applyWBMode(const std::string &name, std::int32_t value);
    FujiResult applyWBColorTemp(const std::string &name, std::int32_t kelvin);
    FujiResult applyWBModeColorTemp(const std::string &name);
    FujiResult applySensitivity(const std::string &name, std::int32_t value);
    FujiResult explainSettingFailure(const std::string &name, std::int32_t code);
    FujiResult capValues(CapListSlot slot, std::vector<std::int32_t> &list, const std::string &name);
    FujiResult capAperture(std::vector<std::int32_t> &list);
    bool capShutterSpeed(std::vector<std::int32_t> &list);

    // Reads the seven current values under the SDK mutex (false without a handle).
    bool readCurrentValues(CurrentValues &out);
    bool filmSimulations(std::vector<std::int32_t> &list);
    bool currentFilmSimulation(std::int32_t &value);
    bool setFilmSimulation(std::int32_t value);

    template <class Fn>
    bool has(Fn XapiTable::*slot)
    {
        if (!m_gate.enter())
            return false;
        const bool present = m_table.*slot != nullptr;
        m_gate.leave();
        return present;
    }

    bool isConnected() const { return m_connected && m_handle != 0; }
    bool liveViewOn() const { return m_liveViewOn; }
    std::int32_t exposureMode() const { return m_exposureMode; }
    std::int32_t bodyMode() const { return m_bodyMode; }
    bool manualFocusAvailable() const { return m_manualFocus; }
    std::string saveFolder() const;
    void setSaveFolder(const std::string &folder);
    void setIdlePollMs(int ms) { m_idlePollMs = ms; }
    // How long a close waits for the stream thread before leaving it to end by itself.
    void setStreamStopWaitMs(int ms) { m_streamStopWaitMs = ms; }

    // Largest item the layer reads from the camera's buffer; larger ones are discarded.
    static constexpr std::int32_t MaxItemBytes = 64 * 1024 * 1024;

private:
    // One call into the library through the gate; -1 when the entry is missing or unloading.
    template <class Fn, class... A>
    std::int32_t sdk(Fn XapiTable::*slot, A... args)
    {
        if (!m_gate.enter())
            return -1;
        const Fn fn = m_table.*slot;
        const std::int32_t r = fn ? fn(args...) : -1;
        m_gate.leave();
        return r;
    }

    // A count-then-list read: `call(count, list)` first without a list, then with room for the
    // count (bounded before it sizes anything); the list is cut to what the second call reports.
    // 0 with the values, else the failing code (-1 for no values) and `listFailed` says which call.
    using ListCall = std::function<std::int32_t(std::int32_t *count, std::int32_t *list)>;
    static std::int32_t readList(const ListCall &call, std::vector<std::int32_t> &list, bool *listFailed = nullptr);
    std::int32_t errorNumber(std::int32_t *api = nullptr);
    FujiResult applySetting(const std::string &name, const std::function<std::int32_t()> &setter);
    void discardLiveViewFrames(int max);
    void deliverLiveViewFrame(std::int32_t dataSize, std::int32_t width, std::int32_t height);
    void downloadImage(std::int32_t dataSize, const char *extension);
    bool waitReleaseReady(int autofocus, std::int32_t *status);
    void setPropWithBusyRetry(std::int32_t code, std::int32_t value, const char *name);
    void stopStreamThread();
    static std::int64_t nowMs();

    XapiLibrary m_library;
    XapiTable m_table;
    CallGate m_gate;
    IFujiCameraCallback *m_callback = nullptr;
    std::mutex m_logMutex;
    LogSink m_logSink;
    std::atomic<XSDK::Handle> m_handle{0};
    std::atomic_bool m_connected{false};
    std::atomic_bool m_liveViewOn{false};
    std::atomic_bool m_awaitingPicture{false};
    std::atomic_bool m_awaitingFirstFrame{false};
    std::atomic<std::int32_t> m_restartAttempts{0};
    std::atomic<std::int64_t> m_lastLiveViewEventMs{0};
    std::thread m_streamThread;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_streamRunning{false};
    std::mutex m_streamMutex;
    std::condition_variable m_streamEnded;
    std::recursive_mutex m_sdkMutex;
    std::atomic_bool m_manualFocus{false};
    std::atomic<std::int32_t> m_focusMode{-1};
    std::atomic<std::int32_t> m_bodyMode{-1};
    std::atomic<std::int32_t> m_exposureMode{-1};
    std::atomic<std::int32_t> m_busySettings{0};
    std::atomic_bool m_pauseLogged{false};
    std::atomic_bool m_restartPending{false};
    std::atomic<std::int64_t> m_lastSettingChangeMs{0};
    std::atomic<std::int64_t> m_lastCloseMs{0};
    std::atomic<std::int32_t> m_lastFrameWidth{0};
    std::atomic<std::int32_t> m_lastFrameHeight{0};
    mutable std::mutex m_folderMutex;
    std::string m_saveFolder = "./image/";
    std::atomic<int> m_idlePollMs{8};
    std::atomic<int> m_streamStopWaitMs{5000};
};

} // namespace FujiCam
