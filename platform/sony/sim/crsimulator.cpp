// A simulated Cr_Core: exports the SDK functions the Sony layer binds plus CrSim_* controls that
// tests reach through the same loaded library.
#include "platform/sony/crsdk.h"

#include <QBuffer>
#include <QImage>
#include <QColor>

#include <cstdio>
#include <fstream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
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

struct State {
    std::mutex lock;
    std::vector<std::string> models;
    int enumHangMs = 0;
    int enumsInFlight = 0;
    std::condition_variable hangCond;
    CrError enumResult = 0;
    CrError connectResult = 0;
    bool sendOnConnected = true;
    IDeviceCallback *callback = nullptr;
    CrDeviceHandle handle = 0;
    std::string saveFolder;
    std::map<CrInt32u, CrInt32u> settings;
    std::map<std::string, int> calls;
    int liveLists = 0;
    CrError commandResult = 0;
    bool writeOnCapture = true;
    int shotNo = 0;
    CrError liveViewResult = 0;
    int frameNo = 0;
    std::vector<std::uint8_t> frame;
    std::vector<std::pair<CrInt32u, CrInt32u>> commands;
};

State &st()
{
    // Never destroyed: the layer may still call in from its exit handler.
    static State *s = new State;
    return *s;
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

} // namespace

extern "C" {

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
        st().handle = 0x51;
        *handle = st().handle;
        send = st().sendOnConnected;
    }
    if (send)
        std::thread([cb] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            cb->OnConnected(1);
        }).detach();
    return 0;
}

__attribute__((visibility("default"))) CrError Disconnect(CrDeviceHandle)
{
    count("Disconnect");
    return 0;
}

__attribute__((visibility("default"))) CrError ReleaseDevice(CrDeviceHandle)
{
    count("ReleaseDevice");
    std::lock_guard g(st().lock);
    st().callback = nullptr;
    st().handle = 0;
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
    std::thread([cb, path] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cb->OnWarning(Warning_ShutterFired);
        const std::u16string wide = toUtf16(path);
        cb->OnCompleteDownload(wide.c_str(), Download_Still);
    }).detach();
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

// ---- test controls ----

__attribute__((visibility("default"))) void CrSim_Reset()
{
    std::lock_guard g(st().lock);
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
    s.commands.clear();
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

} // extern "C"
