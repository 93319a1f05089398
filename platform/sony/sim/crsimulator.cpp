// A simulated Cr_Core: exports the SDK functions the Sony layer binds plus CrSim_* controls that
// tests reach through the same loaded library.
#include "platform/sony/crsdk.h"

#include <QBuffer>
#include <QImage>
#include <QColor>

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace SCRSDK;

namespace {

std::u16string toUtf16(const std::string &s)
{
    return std::u16string(s.begin(), s.end()); // test names are ASCII
}

std::string toAscii(const CrChar *s)
{
    std::string out;
    for (; s && *s; ++s)
        out.push_back(static_cast<char>(*s));
    return out;
}

struct SimCamera : ICrCameraObjectInfo {
    std::u16string model, id;
    const CrChar *GetModel() const override { return model.c_str(); }
    const CrChar *GetId() const override { return id.c_str(); }
};

struct SimList : ICrEnumCameraObjectInfo {
    std::vector<SimCamera> cams;
    CrInt32u GetCount() const override { return static_cast<CrInt32u>(cams.size()); }
    const ICrCameraObjectInfo *GetCameraObjectInfo(CrInt32u i) const override
    {
        return i < cams.size() ? &cams[i] : nullptr;
    }
    void Release() override;
};

struct SimProperty {
    CrInt32u valueType = 0x2003;
    std::uint16_t enable = 1;
    std::uint64_t current = 0;
    std::vector<std::int64_t> allowed;
};

// One answer of the property calls: the records and the value bytes they point into.
struct PropertyAnswer {
    std::vector<CrDeviceProperty> records;
    std::vector<std::vector<std::uint8_t>> bytes;
};

struct State {
    std::mutex lock;
    std::map<CrInt32u, SimProperty> properties;
    std::map<CrDeviceProperty *, PropertyAnswer *> answers;
    CrError propertyReadResult = 0;
    CrError propertyWriteResult = 0;
    std::vector<std::pair<CrInt32u, std::uint64_t>> writes;
    std::vector<std::string> models;
    int enumHangMs = 0;
    int enumsInFlight = 0;
    std::condition_variable hangCond;
    CrError enumResult = 0;
    CrError connectResult = 0;
    bool sendOnConnected = true;
    IDeviceCallback *callback = nullptr;
    CrDeviceHandle handle = 0;
    CrDeviceHandle nextHandle = 0x50;
    std::set<CrDeviceHandle> openDevices; // connected and not yet given back with ReleaseDevice
    // Callbacks the SDK's own threads are delivering right now; ReleaseDevice waits for them, as
    // the real SDK calls nothing back once a device is released.
    int callbacksInFlight = 0;
    std::condition_variable callbacksIdle;
    std::vector<std::int64_t> controlSteps;
    std::string saveFolder;
    std::map<CrInt32u, CrInt32u> settings;
    std::map<std::string, int> calls;
    int liveLists = 0;
    CrError commandResult = 0;
    bool writeOnCapture = true;
    int shotNo = 0;
    CrError liveViewResult = 0;
    int frameHeader = 0;
    bool frameNoJpeg = false;
    int frameNo = 0;
    std::vector<std::uint8_t> frame;
    std::vector<std::pair<CrInt32u, CrInt32u>> commands;
};

State &st()
{
    // Never destroyed: the layer may still call in from its exit handler.
    static State *s = [] {
        auto *state = new State;
        // For trying the program by hand: MQ_SONY_SIM_CAMERA=<model> puts one body on the bus.
        if (const char *model = std::getenv("MQ_SONY_SIM_CAMERA"); model && *model)
            state->models.emplace_back(model);
        return state;
    }();
    return *s;
}

// Runs `deliver` on a thread of the SDK's after `delayMs`; ReleaseDevice waits for it.
template <typename Deliver>
void callBackLater(int delayMs, Deliver deliver)
{
    {
        std::lock_guard g(st().lock);
        ++st().callbacksInFlight;
    }
    std::thread([delayMs, deliver] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        deliver();
        {
            std::lock_guard g(st().lock);
            --st().callbacksInFlight;
        }
        st().callbacksIdle.notify_all();
    }).detach();
}

// Caller holds the lock (as `g`).
void waitForCallbacks(std::unique_lock<std::mutex> &g)
{
    st().callbacksIdle.wait_for(g, std::chrono::seconds(10), [] { return st().callbacksInFlight == 0; });
}

void count(const char *what)
{
    std::lock_guard g(st().lock);
    ++st().calls[what];
}

void SimList::Release()
{
    {
        std::lock_guard g(st().lock);
        --st().liveLists;
    }
    delete this;
}

// Under the lock: packs the named properties (all when codes is null) into one answer.
CrDeviceProperty *answer(const CrInt32u *codes, CrInt32u n, CrInt32 *count)
{
    auto *a = new PropertyAnswer;
    auto add = [a](CrInt32u code, const SimProperty &p) {
        const int width = valueTypeWidth(p.valueType);
        std::vector<std::uint8_t> bytes(p.allowed.size() * static_cast<size_t>(width), 0);
        for (size_t i = 0; i < p.allowed.size(); ++i)
            for (int b = 0; b < width && b < 8; ++b)
                bytes[i * static_cast<size_t>(width) + static_cast<size_t>(b)] =
                    static_cast<std::uint8_t>(static_cast<std::uint64_t>(p.allowed[i]) >> (8 * b));
        a->bytes.push_back(std::move(bytes));
        CrDeviceProperty r;
        r.code = code;
        r.valueType = p.valueType;
        r.enableFlag = p.enable;
        r.currentValue = p.current;
        a->records.push_back(r);
    };
    if (codes) {
        for (CrInt32u i = 0; i < n; ++i)
            if (auto it = st().properties.find(codes[i]); it != st().properties.end())
                add(it->first, it->second);
    } else {
        for (const auto &[code, p] : st().properties)
            add(code, p);
    }
    for (size_t i = 0; i < a->records.size(); ++i) {
        a->records[i].valuesSize = static_cast<CrInt32u>(a->bytes[i].size());
        a->records[i].values = a->bytes[i].empty() ? nullptr : a->bytes[i].data();
    }
    *count = static_cast<CrInt32>(a->records.size());
    if (a->records.empty())
        a->records.resize(1); // an array still comes back, to be given back
    CrDeviceProperty *head = a->records.data();
    st().answers[head] = a;
    return head;
}

void notifyCodes(std::vector<CrInt32u> codes)
{
    IDeviceCallback *cb = nullptr;
    {
        std::lock_guard g(st().lock);
        cb = st().callback;
    }
    if (!cb)
        return;
    if (codes.empty())
        cb->OnPropertyChanged();
    else
        cb->OnPropertyCodesChanged(static_cast<CrInt32u>(codes.size()), codes.data());
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) CrError GetDeviceProperties(CrDeviceHandle h, CrDeviceProperty **properties,
                                                                   CrInt32 *total)
{
    count("GetDeviceProperties");
    std::lock_guard g(st().lock);
    if (!properties || !total || h != st().handle || st().handle == 0)
        return CrError_Api_InvalidCalled;
    *properties = answer(nullptr, 0, total);
    return st().propertyReadResult;
}

__attribute__((visibility("default"))) CrError GetSelectDeviceProperties(CrDeviceHandle h, CrInt32u n, const CrInt32u *codes,
                                                                         CrDeviceProperty **properties, CrInt32 *total)
{
    count("GetSelectDeviceProperties");
    std::lock_guard g(st().lock);
    if (!properties || !total || !codes || h != st().handle || st().handle == 0)
        return CrError_Api_InvalidCalled;
    *properties = answer(codes, n, total);
    return st().propertyReadResult;
}

__attribute__((visibility("default"))) CrError ReleaseDeviceProperties(CrDeviceHandle, CrDeviceProperty *properties)
{
    std::lock_guard g(st().lock);
    auto it = st().answers.find(properties);
    if (it == st().answers.end())
        return CrError_Api_InvalidCalled;
    delete it->second;
    st().answers.erase(it);
    return 0;
}

// A write the body refuses (read-only now, or a value it does not offer) answers an error.
__attribute__((visibility("default"))) CrError SetDeviceProperty(CrDeviceHandle h, const CrDeviceProperty *property)
{
    count("SetDeviceProperty");
    std::lock_guard g(st().lock);
    if (!property || h != st().handle || st().handle == 0)
        return CrError_Api_InvalidCalled;
    st().writes.emplace_back(property->code, property->currentValue);
    if (st().propertyWriteResult != 0)
        return st().propertyWriteResult;
    SimProperty &p = st().properties[property->code];
    if (p.enable != 1 && p.enable != 3)
        return CrError_Api_InvalidCalled;
    p.current = property->currentValue;
    // Switching white balance to colour temperature makes the kelvin value writable.
    if (property->code == 0x108) {
        auto kelvin = st().properties.find(0x115);
        if (kelvin != st().properties.end())
            kelvin->second.enable = (property->currentValue == 0x100 || property->currentValue == 0x10) ? 1 : 0;
    }
    return 0;
}

__attribute__((visibility("default"))) bool Init(CrInt32u)
{
    count("Init");
    return true;
}

__attribute__((visibility("default"))) bool Release()
{
    count("Release");
    return true;
}

__attribute__((visibility("default"))) CrError EnumCameraObjects(ICrEnumCameraObjectInfo **list, std::uint8_t)
{
    count("EnumCameraObjects");
    std::unique_lock g(st().lock);
    // A hung enumeration: sleeps until its time is up or a test lets it go.
    ++st().enumsInFlight;
    st().hangCond.wait_for(g, std::chrono::milliseconds(st().enumHangMs), [] { return st().enumHangMs == 0; });
    --st().enumsInFlight;
    if (st().enumResult != 0) {
        *list = nullptr;
        return st().enumResult;
    }
    auto *l = new SimList;
    for (const auto &m : st().models) {
        SimCamera c;
        c.model = toUtf16(m);
        c.id = toUtf16("usb:" + m);
        l->cams.push_back(c);
    }
    ++st().liveLists;
    *list = l;
    return 0;
}

__attribute__((visibility("default"))) CrError Connect(const ICrCameraObjectInfo *info, IDeviceCallback *cb,
                                                       CrDeviceHandle *handle, CrInt32u, CrInt32u, const char *,
                                                       const char *, const char *, CrInt32u, void *)
{
    count("Connect");
    bool send = false;
    {
        std::lock_guard g(st().lock);
        if (!info || !cb || st().connectResult != 0)
            return st().connectResult ? st().connectResult : CrError_Connect_Failed;
        st().callback = cb;
        st().handle = ++st().nextHandle;
        st().openDevices.insert(st().handle);
        *handle = st().handle;
        send = st().sendOnConnected;
    }
    if (send)
        callBackLater(20, [cb] { cb->OnConnected(1); });
    return 0;
}

__attribute__((visibility("default"))) CrError Disconnect(CrDeviceHandle)
{
    count("Disconnect");
    return 0;
}

__attribute__((visibility("default"))) CrError ReleaseDevice(CrDeviceHandle h)
{
    count("ReleaseDevice");
    std::unique_lock g(st().lock);
    if (!st().openDevices.erase(h))
        return CrError_Api_InvalidCalled;
    if (h == st().handle) {
        waitForCallbacks(g);
        st().callback = nullptr;
        st().handle = 0;
    }
    return 0;
}

__attribute__((visibility("default"))) CrError SetDeviceSetting(CrDeviceHandle h, CrInt32u key, CrInt32u value)
{
    count("SetDeviceSetting");
    std::lock_guard g(st().lock);
    if (h != st().handle)
        return 0x8002;
    st().settings[key] = value;
    return 0;
}

__attribute__((visibility("default"))) CrError SetSaveInfo(CrDeviceHandle h, const CrChar *path, const CrChar *,
                                                           CrInt32)
{
    count("SetSaveInfo");
    std::lock_guard g(st().lock);
    if (h != st().handle)
        return 0x8002;
    st().saveFolder = toAscii(path);
    return 0;
}

// A frame: SOI, a comment segment "MQ<counter>", then the rest of a small real JPEG.
static std::vector<std::uint8_t> makeFrame(int counter)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(counter % 256, 80, 160));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 70);
    const std::string tag = "MQ" + std::to_string(counter);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<size_t>(jpeg.size()) + tag.size() + 6);
    for (std::uint8_t b : {0xFF, 0xD8, 0xFF, 0xFE, 0x00})
        out.push_back(b);
    out.push_back(static_cast<std::uint8_t>(tag.size() + 2));
    out.insert(out.end(), tag.begin(), tag.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

__attribute__((visibility("default"))) CrError SendCommand(CrDeviceHandle h, CrInt32u command, CrInt32u param)
{
    count("SendCommand");
    IDeviceCallback *cb = nullptr;
    std::string path;
    {
        std::lock_guard g(st().lock);
        if (h != st().handle || !st().callback)
            return 0x8002;
        if (st().commandResult != 0)
            return st().commandResult;
        st().commands.emplace_back(command, param);
        if (param != Param_Up || !st().writeOnCapture)
            return 0;
        cb = st().callback;
        char name[32];
        std::snprintf(name, sizeof name, "DSC%05d.JPG", ++st().shotNo);
        path = st().saveFolder + "/" + name;
    }
    // The file lands in the save folder, then the SDK announces it.
    std::vector<std::uint8_t> bytes = makeFrame(9999);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    callBackLater(30, [cb, path] {
        cb->OnWarning(Warning_ShutterFired);
        const std::u16string wide = toUtf16(path);
        cb->OnCompleteDownload(wide.c_str(), Download_Still);
    });
    return 0;
}

__attribute__((visibility("default"))) CrError GetLiveViewImageInfo(CrDeviceHandle h, CrImageInfo *info)
{
    count("GetLiveViewImageInfo");
    std::lock_guard g(st().lock);
    if (h != st().handle || !st().callback)
        return 0x8002;
    if (st().liveViewResult != 0)
        return st().liveViewResult;
    st().frame = makeFrame(++st().frameNo);
    if (st().frameHeader > 0)
        st().frame.insert(st().frame.begin(), static_cast<size_t>(st().frameHeader), std::uint8_t(0x11));
    if (st().frameNoJpeg)
        std::fill(st().frame.begin(), st().frame.end(), std::uint8_t(0x22));
    info->bufferSize = static_cast<CrInt32u>(st().frame.size() + 64);
    return 0;
}

__attribute__((visibility("default"))) CrError GetLiveViewImage(CrDeviceHandle h, CrImageDataBlock *block)
{
    count("GetLiveViewImage");
    std::lock_guard g(st().lock);
    if (h != st().handle || !st().callback)
        return 0x8002;
    if (!block->buffer || block->bufferSize < st().frame.size())
        return 0x8003;
    std::memcpy(block->buffer, st().frame.data(), st().frame.size());
    block->imageData = block->buffer;
    block->imageSize = static_cast<CrInt32u>(st().frame.size());
    return 0;
}

__attribute__((visibility("default"))) CrError ExecuteControlCodeValue(CrDeviceHandle h, CrInt32u code, CrInt64 value)
{
    count("ExecuteControlCodeValue");
    std::lock_guard g(st().lock);
    if (h != st().handle || !st().callback)
        return 0x8002;
    if (code != ControlCode_Step)
        return CrError_Api_InvalidCalled;
    st().controlSteps.push_back(value);
    return 0;
}

// ---- test controls ----

// Devices connected and not released.
__attribute__((visibility("default"))) int CrSim_OpenDevices()
{
    std::lock_guard g(st().lock);
    return static_cast<int>(st().openDevices.size());
}

// Step values sent with the step control code, newest last; returns how many, copies up to `max`.
__attribute__((visibility("default"))) int CrSim_ControlSteps(long long *values, int max)
{
    std::lock_guard g(st().lock);
    const int n = static_cast<int>(st().controlSteps.size());
    for (int i = 0; i < n && i < max; ++i)
        values[i] = st().controlSteps[static_cast<size_t>(i)];
    return n;
}

// The next live-view image as the camera sends it: `header` bytes of noise before the JPEG, or no
// JPEG start at all.
__attribute__((visibility("default"))) void CrSim_SetLiveViewShape(int header, int noJpeg)
{
    std::lock_guard g(st().lock);
    st().frameHeader = header;
    st().frameNoJpeg = noJpeg != 0;
}

__attribute__((visibility("default"))) void CrSim_Reset()
{
    std::unique_lock g(st().lock);
    waitForCallbacks(g);
    State &s = st();
    s.models.clear();
    s.enumHangMs = 0;
    s.enumResult = 0;
    s.connectResult = 0;
    s.sendOnConnected = true;
    s.saveFolder.clear();
    s.settings.clear();
    s.calls.clear();
    s.commandResult = 0;
    s.writeOnCapture = true;
    s.liveViewResult = 0;
    s.frameHeader = 0;
    s.frameNoJpeg = false;
    s.commands.clear();
    s.properties.clear();
    s.propertyReadResult = 0;
    s.propertyWriteResult = 0;
    s.writes.clear();
    s.controlSteps.clear();
}

// The number the body gives its next picture (DSC%05d): a new card or a reset starts it again.
__attribute__((visibility("default"))) void CrSim_SetShotNumber(int next)
{
    std::lock_guard g(st().lock);
    st().shotNo = next - 1;
}

// Busy or error answer to shutter commands (0 = accept).
__attribute__((visibility("default"))) void CrSim_SetCommandResult(int code)
{
    std::lock_guard g(st().lock);
    st().commandResult = code;
}

__attribute__((visibility("default"))) void CrSim_SetLiveViewResult(int code)
{
    std::lock_guard g(st().lock);
    st().liveViewResult = code;
}

// Number of shutter commands sent; the last one's command and parameter through the pointers.
__attribute__((visibility("default"))) int CrSim_Commands(unsigned *command, unsigned *param)
{
    std::lock_guard g(st().lock);
    if (!st().commands.empty() && command && param) {
        *command = st().commands.back().first;
        *param = st().commands.back().second;
    }
    return static_cast<int>(st().commands.size());
}

__attribute__((visibility("default"))) void CrSim_AddCamera(const char *model)
{
    std::lock_guard g(st().lock);
    st().models.emplace_back(model);
}

__attribute__((visibility("default"))) void CrSim_RemoveCameras()
{
    std::lock_guard g(st().lock);
    st().models.clear();
}

__attribute__((visibility("default"))) void CrSim_SetEnumHangMs(int ms)
{
    std::lock_guard g(st().lock);
    st().enumHangMs = ms;
}

__attribute__((visibility("default"))) void CrSim_ReleaseHang()
{
    {
        std::lock_guard g(st().lock);
        st().enumHangMs = 0;
    }
    st().hangCond.notify_all();
}

__attribute__((visibility("default"))) int CrSim_EnumsInFlight()
{
    std::lock_guard g(st().lock);
    return st().enumsInFlight;
}

__attribute__((visibility("default"))) void CrSim_SetEnumResult(int code)
{
    std::lock_guard g(st().lock);
    st().enumResult = code;
}

__attribute__((visibility("default"))) void CrSim_SetConnectResult(int code)
{
    std::lock_guard g(st().lock);
    st().connectResult = code;
}

__attribute__((visibility("default"))) void CrSim_SetSendOnConnected(int on)
{
    std::lock_guard g(st().lock);
    st().sendOnConnected = on != 0;
}

__attribute__((visibility("default"))) int CrSim_Calls(const char *what)
{
    std::lock_guard g(st().lock);
    auto it = st().calls.find(what);
    return it == st().calls.end() ? 0 : it->second;
}

__attribute__((visibility("default"))) int CrSim_LiveLists()
{
    std::lock_guard g(st().lock);
    return st().liveLists;
}

__attribute__((visibility("default"))) int CrSim_Setting(unsigned key)
{
    std::lock_guard g(st().lock);
    auto it = st().settings.find(key);
    return it == st().settings.end() ? -1 : static_cast<int>(it->second);
}

// Copies the folder last given to SetSaveInfo; returns its length.
__attribute__((visibility("default"))) int CrSim_SaveFolder(char *buf, int size)
{
    std::lock_guard g(st().lock);
    std::strncpy(buf, st().saveFolder.c_str(), static_cast<size_t>(size));
    if (size > 0)
        buf[size - 1] = 0;
    return static_cast<int>(st().saveFolder.size());
}

// The camera drops off the bus: the SDK reports a lost connection with the code.
__attribute__((visibility("default"))) void CrSim_Unplug(unsigned code)
{
    IDeviceCallback *cb = nullptr;
    {
        std::lock_guard g(st().lock);
        cb = st().callback;
    }
    if (cb)
        cb->OnDisconnected(code);
}

// The SDK reports a finished download under the given name (as the camera chose it).
__attribute__((visibility("default"))) void CrSim_CompleteDownload(const char *name, unsigned type)
{
    IDeviceCallback *cb = nullptr;
    {
        std::lock_guard g(st().lock);
        cb = st().callback;
    }
    const std::u16string wide = toUtf16(name);
    if (cb)
        cb->OnCompleteDownload(wide.c_str(), type);
}

// A property as the body reports it: type, enable flag (1 or 3 writable), current value and the
// values it offers.
__attribute__((visibility("default"))) void CrSim_SetProperty(unsigned code, unsigned valueType, int enable,
                                                              unsigned long long current, const long long *allowed,
                                                              int count)
{
    std::lock_guard g(st().lock);
    SimProperty &p = st().properties[code];
    p.valueType = valueType;
    p.enable = static_cast<std::uint16_t>(enable);
    p.current = current;
    p.allowed.assign(allowed, allowed + (allowed && count > 0 ? count : 0));
}

// Turned at the camera: the value changes and the SDK names the code (or, with codes 0, says only
// that something changed).
__attribute__((visibility("default"))) void CrSim_ChangeProperty(unsigned code, unsigned long long current, int namedCodes)
{
    {
        std::lock_guard g(st().lock);
        st().properties[code].current = current;
    }
    notifyCodes(namedCodes ? std::vector<CrInt32u>{code} : std::vector<CrInt32u>{});
}

__attribute__((visibility("default"))) unsigned long long CrSim_PropertyValue(unsigned code)
{
    std::lock_guard g(st().lock);
    auto it = st().properties.find(code);
    return it == st().properties.end() ? 0 : it->second.current;
}

// How many writes the layer sent for the code; the last value sent goes to *value.
__attribute__((visibility("default"))) int CrSim_Writes(unsigned code, unsigned long long *value)
{
    std::lock_guard g(st().lock);
    int n = 0;
    for (const auto &[c, v] : st().writes)
        if (c == code) {
            ++n;
            if (value)
                *value = v;
        }
    return n;
}

__attribute__((visibility("default"))) void CrSim_SetPropertyResults(int read, int write)
{
    std::lock_guard g(st().lock);
    st().propertyReadResult = read;
    st().propertyWriteResult = write;
}

// Property answers handed out and not yet given back.
__attribute__((visibility("default"))) int CrSim_LivePropertyAnswers()
{
    std::lock_guard g(st().lock);
    return static_cast<int>(st().answers.size());
}

// The SDK announces a transfer finished through the remote-transfer callback.
__attribute__((visibility("default"))) void CrSim_RemoteTransfer(const char *name, unsigned notify, unsigned percent)
{
    IDeviceCallback *cb = nullptr;
    {
        std::lock_guard g(st().lock);
        cb = st().callback;
    }
    const std::u16string wide = toUtf16(name);
    if (cb)
        cb->OnRemoteTransfer(notify, percent, wide.c_str());
}

} // extern "C"
