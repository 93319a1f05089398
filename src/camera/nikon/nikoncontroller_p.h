/*
 * Declares the private state of NikonCameraController. It holds entry points resolved from two
 * loaded modules, a device list, atomic status flags, and groups of fields with the mutex declared
 * directly above each group. The member functions are split across the three source files named in
 * the section markers below. The static procedures at the end have plain-function signatures that
 * take a void context pointer, so they can be handed to a C library. s_current is the one atomic
 * Impl pointer that every instance shares.
 */
#pragma once

// The Nikon layer's state, shared by its three source files (binding and connection, capture and
// live view, capabilities). Not for use outside the layer.

#include "camera/nikon/nikoncameracontroller.h"
#include "camera/nikon/nikonformat.h"
#include "platform/nikon/maid.h"
#include "platform/nikon/maidmodule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace NikonApp {

using FolderSnapshot = std::map<std::filesystem::path, std::filesystem::file_time_type>;

class NikonCameraController::Impl
{
public:
    // Every entry-point pointer below starts null. A call through one before it has been resolved
    // from a module would dereference null.
    MaidModule control;
    MaidModule transport;
    MaidInitializeSDKFn InitializeSDK = nullptr;
    MaidFreeSDKFn FreeSDK = nullptr;
    MaidEnumDevicesFn EnumDevices = nullptr;
    MaidConnectDeviceFn ConnectDevice = nullptr;
    MaidDisconnectDeviceFn DisconnectDevice = nullptr;
    MaidStartShootingFn StartShooting = nullptr;
    MaidGetShootingStatusFn GetShootingStatus = nullptr;
    MaidCancelShootingFn CancelShooting = nullptr;
    MaidStartLiveViewFn StartLiveView = nullptr;
    MaidStopLiveViewFn StopLiveView = nullptr;
    MaidGetLiveViewStatusFn GetLiveViewStatus = nullptr;
    MaidGetCapabilityFn GetCapability = nullptr;
    MaidSetCapabilityFn SetCapability = nullptr;
    MaidSetImageVideoSavePathFn SetImageVideoSavePath = nullptr;
    MaidSetHinstanceFn SetHinstance = nullptr;
    MaidStartOperationFn StartOperation = nullptr;

    Maid::SdkCallbacks callbacks;
    void *deviceList = nullptr;
    std::vector<NikonCameraInfo> cameras;

    // The status flags are atomic, so they can be read or flipped without holding any of the
    // mutexes below.
    std::atomic_bool sdkInitialized{false};
    std::atomic_bool connected{false};
    std::atomic_bool liveViewOn{false};
    std::atomic_bool streaming{false};

    // The mutex is mutable so const members can lock it while they read deviceId and model.
    mutable std::mutex modelMutex;
    std::int32_t deviceId = 0;
    std::string model;

    mutable std::mutex folderMutex;
    std::string saveFolder;
    std::string lastCaptured;
    std::set<std::filesystem::path> delivered; // files captures handed out from this folder

    ExposureValues exposure;

    std::mutex listenerMutex;
    std::vector<CameraApp::ICameraEventListener *> listeners;
    LogCallback logSink;
    std::mutex frameMutex;
    FrameCallback frameSink;
    HotplugCallback hotplug;

    std::mutex captureMutex;
    // captureCond is used with captureMutex. Any wait on it has to recheck captureDone after
    // waking, because a condition variable may wake spuriously.
    std::condition_variable captureCond;
    bool captureDone = false;
    std::int32_t captureResult = 0;

    mutable std::mutex errorMutex;
    std::string lastError;

    std::mutex cacheMutex;
    // Keyed by capability id, and touched only under cacheMutex.
    std::map<std::uint32_t, std::vector<EnumCell>> cellCache;

    // ---- binding, events, connection (nikoncameracontroller.cpp) ----
    void log(const std::string &text);
    void setLastError(const std::string &text);
    void dispatch(std::int32_t type, const std::string &message);
    bool loadLibraries();
    bool initialize();
    void shutdown();
    void reportDisconnected();
    std::vector<NikonCameraInfo> readDeviceList(const void *list);
    void releaseDeviceList(void *list);

    // ---- capture and live view (nikoncapture.cpp) ----
    bool capture(bool autoFocus);
    std::string resolveCapturedImage(const FolderSnapshot &before, std::filesystem::file_time_type shotTime);
    FolderSnapshot snapshotSaveFolder();
    bool startLiveView();
    void stopLiveView();
    void reportCaptureError(const std::string &text);

    // ---- capabilities (nikoncapabilities.cpp) ----
    bool fetchEnumCells(std::uint32_t cap, std::vector<EnumCell> &cells);
    bool setEnumIndex(std::uint32_t cap, int index);
    bool getRange(std::uint32_t cap, CapabilityRange &out);
    bool setRangeValue(std::uint32_t cap, double value);
    bool setCapability(std::uint32_t cap, int value);
    bool buildOptionList(std::uint32_t cap, std::vector<std::string> &labels, std::string &current);
    bool setEnumByMatch(std::uint32_t cap, const std::function<bool(const EnumCell &)> &matches);
    // GetCapability in a mode; the record and its type, or false (the caller releases the record).
    std::int32_t readCapability(std::uint32_t cap, std::int32_t mode, void **record, std::int32_t *dataType);
    static void releaseEnumRecord(void *record);

    // The procedures handed to the library.
    static std::uint32_t s_recordField(void *context, const void *record);
    static void onSdkEvent(void *context, std::int32_t type, std::uintptr_t, std::uintptr_t);
    static void s_noop(void *context);
    static std::int32_t s_zero(void *context);
    static void s_lvDataProc(void *context, void *record);
    static void onShootingComplete(void *context, std::int32_t result);

    // One pointer shared by all Impl objects and all static procedures. Because it is atomic, any
    // thread can load or store it without a lock.
    static std::atomic<Impl *> s_current;
};

} // namespace NikonApp
