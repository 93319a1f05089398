// The Nikon layer's binding of the control library, its event procedure, listeners, logging and
// teardown, and detection, connection and the save folder.
#include "camera/nikon/nikoncontroller_p.h"

#include "camera/nikon/sdkmemory.h"
#include "camera/sdk/camerapropertyids.h"
#include "camera/sdk/capturefiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace NikonApp {

// Points to the Impl that last ran initialize(). shutdown() clears it only while it still names
// that Impl.
std::atomic<NikonCameraController::Impl *> NikonCameraController::Impl::s_current{nullptr};

std::int32_t ExposureValues::get(std::uint32_t id) const
{
    // An unknown id gives 0, which cannot be told apart from a stored 0.
    switch (id) {
    case CameraPropertyId::Iso: return iso;
    case CameraPropertyId::Aperture: return aperture;
    case CameraPropertyId::ShutterSpeed: return shutterSpeed;
    case CameraPropertyId::WhiteBalance: return whiteBalance;
    case CameraPropertyId::ExposureCompensation: return exposureBias;
    case CameraPropertyId::ColorTemperature: return colorTemperature;
    default: return 0;
    }
}

using Impl = NikonCameraController::Impl;

void Impl::log(const std::string &text)
{
    // Without a sink, log lines are dropped.
    if (logSink)
        logSink("[NikonApp] " + text);
}

void Impl::setLastError(const std::string &text)
{
    {
        // Stored under errorMutex so that lastError() on another thread reads a whole string.
        std::lock_guard g(errorMutex);
        lastError = text;
    }
    log("ERROR: " + text);
}

void Impl::dispatch(std::int32_t type, const std::string &message)
{
    CameraApp::CameraEvent ev;
    ev.type = type;
    ev.message = message;
    // Listeners run on the calling thread, which may be a library thread, with listenerMutex held.
    // Adding or removing a listener elsewhere waits until each listener has returned.
    std::lock_guard g(listenerMutex);
    for (auto *l : listeners)
        l->onCameraEvent(ev);
}

// ---- procedures handed to the library ----

std::uint32_t Impl::s_recordField(void *, const void *record)
{
    std::uint32_t v = 0;
    // Reads the first 4 bytes of the record through SdkMemory::read, giving 0 if the read fails.
    return SdkMemory::read(record, 4, &v) ? v : 0;
}

void Impl::onSdkEvent(void *context, std::int32_t type, std::uintptr_t, std::uintptr_t)
{
    // The context is the Impl set in initialize().
    auto *self = static_cast<Impl *>(context);
    if (!self)
        return;
    switch (type) {
    case Maid::Event_DeviceAdded:
        if (self->hotplug)
            self->hotplug();
        break;
    case Maid::Event_DeviceRemoved:
        // exchange lets only the first of a removal event and disconnect() report the loss.
        if (self->connected.exchange(false))
            self->reportDisconnected();
        break;
    case Maid::Event_PropertyChanged: self->dispatch(CameraApp::PropertyChanged, {}); break;
    default: break;
    }
}

void Impl::s_noop(void *) {}

std::int32_t Impl::s_zero(void *)
{
    return 0;
}

void Impl::reportDisconnected()
{
    // Cleared before listeners hear of it, so any state they query already reads as stopped.
    liveViewOn = false;
    streaming = false;
    {
        // A capture waiting for its completion learns of it at once (it checks the flag).
        std::lock_guard g(captureMutex);
    }
    captureCond.notify_all();
    dispatch(CameraApp::Disconnected, "Nikon camera disconnected");
    log("Disconnected");
}

// ---- binding ----

bool Impl::loadLibraries()
{
    // An open control library was bound completely by an earlier call.
    if (control.isOpen())
        return true;
    // The transport is optional: if both names fail, this is only logged and loading goes on.
    if (!transport.isOpen()) {
        if (transport.open("libNkdPTP.so"))
            log("NkdPTP.dll loaded");
        else if (transport.open("libNkRoyalmile.so"))
            log("NkRoyalmile.dll loaded (NkdPTP.dll not found)");
        else
            log("WARNING: NkdPTP.dll and NkRoyalmile.dll both failed to load");
    }
    if (!control.open("libControlServiceLayer.so")) {
        setLastError("Failed to load ControlServiceLayer.dll — Nikon SDK not found");
        return false;
    }
    SetHinstance = reinterpret_cast<MaidSetHinstanceFn>(control.symbol("SetHinstance"));
    if (SetHinstance)
        log(std::string("SetHinstance: ") + (SetHinstance(nullptr, 1, 0) != 0 ? "OK" : "FAILED"));
    else
        log("SetHinstance not found in DLL (optional)");
    std::string missing;
    // Each export is tried, but only the first missing name is kept for the error text.
    auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(control.symbol(name));
        if (!fn && missing.empty())
            missing = name;
    };
    bind(InitializeSDK, "InitializeSDK");
    bind(FreeSDK, "FreeSDK");
    bind(EnumDevices, "EnumDevices");
    bind(ConnectDevice, "ConnectDevice");
    bind(DisconnectDevice, "DisconnectDevice");
    bind(StartShooting, "StartShooting");
    bind(GetShootingStatus, "GetShootingStatus");
    bind(CancelShooting, "CancelShooting");
    bind(StartLiveView, "StartLiveView");
    bind(StopLiveView, "StopLiveView");
    bind(GetLiveViewStatus, "GetLiveViewStatus");
    bind(GetCapability, "GetCapability");
    bind(SetCapability, "SetCapability");
    bind(SetImageVideoSavePath, "SetImageVideoSavePath");
    bind(StartOperation, "StartOperation");
    if (!missing.empty()) {
        setLastError("Missing export: " + missing);
        // An incomplete library is not kept: a later start loads it again rather than calling
        // through the missing entry points.
        InitializeSDK = nullptr;
        FreeSDK = nullptr;
        EnumDevices = nullptr;
        ConnectDevice = nullptr;
        DisconnectDevice = nullptr;
        StartShooting = nullptr;
        GetShootingStatus = nullptr;
        CancelShooting = nullptr;
        StartLiveView = nullptr;
        StopLiveView = nullptr;
        GetLiveViewStatus = nullptr;
        GetCapability = nullptr;
        SetCapability = nullptr;
        SetImageVideoSavePath = nullptr;
        StartOperation = nullptr;
        SetHinstance = nullptr;
        control.close();
        return false;
    }
    log("ControlServiceLayer.dll loaded OK");
    return true;
}

bool Impl::initialize()
{
    // A second call after success does nothing; after a failure it tries again.
    if (sdkInitialized)
        return true;
    s_current = this;
    if (!loadLibraries())
        return false;
    callbacks.recordField = &Impl::s_recordField;
    callbacks.event = &Impl::onSdkEvent;
    callbacks.noop = &Impl::s_noop;
    callbacks.zero = &Impl::s_zero;
    // The procedures are static; the library gets this Impl back as their context.
    callbacks.liveViewData = &Impl::s_lvDataProc;
    callbacks.context = this;
    void *list = nullptr;
    void *second = nullptr;
    // Lists returned by the library come from SdkMemory::allocate, so they are freed with
    // SdkMemory::release.
    const std::int32_t r = InitializeSDK(&SdkMemory::allocate, &SdkMemory::release, &callbacks, &list, &second);
    log("InitializeSDK returned " + std::to_string(r));
    SdkMemory::release(second);
    if (r != 0) {
        // The list from a failed call is freed, and sdkInitialized stays false.
        releaseDeviceList(list);
        setLastError("InitializeSDK failed: " + std::to_string(r));
        return false;
    }
    // The new list replaces and frees the one from an earlier initialization. It stays owned by
    // Impl as the fallback for findCameras.
    releaseDeviceList(deviceList);
    deviceList = list;
    sdkInitialized = true;
    log("SDK initialized OK");
    return true;
}

// Order: the device is disconnected before FreeSDK, then the list is freed, then the libraries are
// unloaded. Each step checks its own flag or pointer.
void Impl::shutdown()
{
    if (connected) {
        liveViewOn = false;
        streaming = false;
        if (DisconnectDevice)
            DisconnectDevice();
        connected = false;
    }
    if (sdkInitialized) {
        if (FreeSDK)
            FreeSDK();
        sdkInitialized = false;
    }
    releaseDeviceList(deviceList);
    deviceList = nullptr;
    Impl *self = this;
    // Clears s_current only when it still names this Impl.
    s_current.compare_exchange_strong(self, nullptr);
    control.close();
    transport.close();
}

// ---- detection ----

std::vector<NikonCameraInfo> Impl::readDeviceList(const void *list)
{
    std::vector<NikonCameraInfo> out;
    std::int32_t count = 0;
    const std::uint8_t *entries = nullptr;
    // A failed read, a count of zero or less, or null entries give an empty result.
    if (!SdkMemory::read(list, Maid::DeviceList::Count, &count) || !SdkMemory::read(list, Maid::DeviceList::Entries, &entries)
        || count <= 0 || !entries)
        return out;
    // Only as many entries as the library really allocated.
    const std::size_t fits = SdkMemory::sizeOf(entries) / Maid::DeviceEntry::Stride;
    if (fits < static_cast<std::size_t>(count))
        log("Device list claims " + std::to_string(count) + " entries but holds " + std::to_string(fits));
    const std::size_t n = std::min(fits, static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *e = entries + i * Maid::DeviceEntry::Stride;
        // Entries with a zero Present byte are skipped, so out can be shorter than n.
        if (e[Maid::DeviceEntry::Present] == 0)
            continue;
        NikonCameraInfo info;
        std::memcpy(&info.id, e + Maid::DeviceEntry::Id, sizeof info.id);
        const char *name = reinterpret_cast<const char *>(e + Maid::DeviceEntry::Model);
        // strnlen bounds the model name to ModelSize, so an unterminated name stays inside its
        // entry.
        info.name.assign(name, strnlen(name, Maid::DeviceEntry::ModelSize));
        out.push_back(info);
    }
    return out;
}

void Impl::releaseDeviceList(void *list)
{
    // If the entries pointer cannot be read, only the list header is freed.
    void *entries = nullptr;
    if (SdkMemory::read(list, Maid::DeviceList::Entries, &entries))
        SdkMemory::release(entries);
    SdkMemory::release(list);
}

// ---- the controller ----

NikonCameraController &NikonCameraController::instance()
{
    static NikonCameraController controller;
    // Registered during the first call, after controller is constructed. Under the atexit rules,
    // shutdown therefore runs before the controller's destructor.
    static const bool registered = [] {
        // The Impl is kept past the teardown: a library thread may still call into it.
        std::atexit([] { NikonCameraController::instance().d->shutdown(); });
        return true;
    }();
    (void)registered;
    return controller;
}

NikonCameraController::NikonCameraController() : d(new Impl) {}
// d is a raw pointer and the defaulted destructor does not delete it.
NikonCameraController::~NikonCameraController() = default;

bool NikonCameraController::initializeSdk() { return d->initialize(); }
void NikonCameraController::shutdownSdk() { d->shutdown(); }
void NikonCameraController::setLogCallback(LogCallback callback) { d->logSink = std::move(callback); }
void NikonCameraController::setHotplugCallback(HotplugCallback callback) { d->hotplug = std::move(callback); }

void NikonCameraController::addEventListener(CameraApp::ICameraEventListener *listener)
{
    if (!listener)
        return;
    std::lock_guard g(d->listenerMutex);
    // A null or already registered listener is ignored.
    if (std::find(d->listeners.begin(), d->listeners.end(), listener) == d->listeners.end())
        d->listeners.push_back(listener);
}

void NikonCameraController::removeEventListener(CameraApp::ICameraEventListener *listener)
{
    std::lock_guard g(d->listenerMutex);
    // Removes every equal entry; a listener that is absent is a no-op.
    std::erase(d->listeners, listener);
}

std::string NikonCameraController::lastError() const
{
    std::lock_guard g(d->errorMutex);
    return d->lastError;
}

bool NikonCameraController::isConnected() const { return d->connected; }

std::string NikonCameraController::cameraModel() const
{
    std::lock_guard g(d->modelMutex);
    return d->model;
}

const ExposureValues *NikonCameraController::exposureValues() const { return &d->exposure; }
// The value is ignored and success is always reported.
bool NikonCameraController::setImageQuality(int) { return true; }

bool NikonCameraController::findCameras(std::vector<NikonCameraInfo> &out)
{
    out.clear();
    // d->cameras is rebuilt on each call, and connectCamera indexes into it.
    d->cameras.clear();
    if (!d->sdkInitialized || !d->EnumDevices) {
        d->setLastError("SDK not initialized");
        return false;
    }
    void *fresh = nullptr;
    const std::int32_t r = d->EnumDevices(&fresh, 0, 0);
    // A fresh list is used and freed only when EnumDevices succeeds with one. Otherwise the list
    // kept from InitializeSDK is read and stays owned by Impl.
    const bool own = r == 0 && fresh;
    if (!own)
        d->releaseDeviceList(fresh);
    const void *list = own ? fresh : d->deviceList;
    if (list) {
        for (NikonCameraInfo info : d->readDeviceList(list)) {
            info.index = static_cast<std::int32_t>(d->cameras.size());
            d->cameras.push_back(info);
            out.push_back(info);
        }
    }
    if (own)
        d->releaseDeviceList(fresh);
    d->log("Found " + std::to_string(out.size()) + " Nikon camera(s)");
    return true;
}

bool NikonCameraController::connectCamera(int index)
{
    // The index refers to the result of the last findCameras call.
    if (index < 0 || static_cast<size_t>(index) >= d->cameras.size()) {
        d->setLastError("connectCamera: index out of range");
        return false;
    }
    if (!d->ConnectDevice) {
        d->setLastError("SDK not initialized");
        return false;
    }
    // Copied so that a later findCameras cannot invalidate it.
    const NikonCameraInfo info = d->cameras[static_cast<size_t>(index)];
    d->log("Connecting to " + info.name + " (ID=" + std::to_string(info.id) + ")");
    void *result = nullptr;
    const std::int32_t r = d->ConnectDevice(info.id, &result);
    // Only the return code is used; the result object is freed at once.
    SdkMemory::release(result);
    if (r != 0) {
        d->setLastError("MAIDConnectDevice failed: " + std::to_string(r));
        return false;
    }
    {
        std::lock_guard g(d->modelMutex);
        d->deviceId = info.id;
        d->model = info.name;
    }
    // Set before the save folder is reapplied, because setSaveFolder returns early while not
    // connected.
    d->connected = true;
    {
        std::lock_guard g(d->cacheMutex);
        d->cellCache.clear();
    }
    // A failure to set the save medium is only logged; the connection goes on.
    if (!d->setCapability(Maid::Cap_SaveMedia, 1))
        d->log("CANH BAO: khong set duoc SaveMedia=SDRAM — anh chup co the khong ve PC");
    std::string folder;
    {
        std::lock_guard g(d->folderMutex);
        folder = d->saveFolder;
    }
    // Applies a folder that was chosen before the camera connected.
    if (!folder.empty())
        setSaveFolder(folder);
    CapabilityRange range;
    if (d->getRange(Maid::Cap_ColorTempRange, range)) {
        double k = range.value;
        // With a stepped range, the kelvin value comes from the index. Example: lower 2500, upper
        // 10000 and 76 steps give a step of 100, so index 27 gives 5200. Otherwise range.value is
        // used, rounded by adding 0.5.
        if (range.steps >= 2 && range.upper > range.lower) {
            const double step = (range.upper - range.lower) / (range.steps - 1);
            if (step > 0)
                k = range.valueIndex * step + range.lower;
        }
        const auto kelvin = static_cast<std::int32_t>(k + 0.5);
        d->exposure.colorTemperature = kelvin;
        d->log("Nhiet do mau hien tai: " + std::to_string(kelvin) + "K (pham vi "
               + std::to_string(static_cast<long long>(range.lower)) + "-"
               + std::to_string(static_cast<long long>(range.upper)) + ")");
    }
    d->dispatch(CameraApp::Connected, "Nikon camera connected: " + info.name);
    d->log("Connected: " + info.name);
    return true;
}

bool NikonCameraController::disconnect()
{
    if (!d->connected)
        return true;
    // Live view is stopped before the device is disconnected.
    if (d->liveViewOn)
        d->stopLiveView();
    if (d->DisconnectDevice)
        d->DisconnectDevice();
    // A removal event in the meantime has already told the listeners.
    const bool report = d->connected.exchange(false);
    {
        std::lock_guard g(d->modelMutex);
        d->model.clear();
        d->deviceId = 0;
    }
    if (report)
        d->reportDisconnected();
    return true;
}

void NikonCameraController::setSaveFolder(const std::string &folder)
{
    {
        std::lock_guard g(d->folderMutex);
        // What was handed out belongs to the old folder.
        if (folder != d->saveFolder)
            d->delivered.clear();
        d->saveFolder = folder;
    }
    if (!d->connected || !d->SetImageVideoSavePath)
        return;
    // The SDK writes into a folder of its own; capture moves each picture beside the photos.
    const std::string incoming = CameraApp::incomingFolder(folder);
    const std::u16string wide = utf8ToWide(incoming);
    if (wide.empty()) {
        d->setLastError("setSaveFolder: invalid UTF-8 path");
        return;
    }
    // The folder is created before the library is pointed at it.
    std::error_code made;
    std::filesystem::create_directories(incoming, made);
    const std::int32_t r = d->SetImageVideoSavePath(wide.c_str(), 0);
    if (r != 0)
        d->setLastError("SetImageVideoSavePath failed: " + std::to_string(r));
}

std::string NikonCameraController::lastCapturedPath() const
{
    std::lock_guard g(d->folderMutex);
    return d->lastCaptured;
}

} // namespace NikonApp
