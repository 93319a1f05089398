// A simulated Nikon control library: exports the entry points the Nikon layer binds plus NkSim_*
// controls that tests reach through the same loaded library. Every record it hands back is taken
// from the allocator the layer gave to InitializeSDK, as the real library does.
#include "platform/nikon/maid.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// C linkage and default visibility keep the names unmangled and exported, so dlsym finds them even
// in a build that hides symbols by default.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One bus entry; an entry with present false is still listed but ConnectDevice refuses it with
// 0x21.
struct SimCamera {
    std::int32_t id = 0;
    std::string model;
    bool present = true;
};

// One capability; which fields count depends on dataType: enumerations use elementType, width,
// count, current and elements, ranges use value through steps, text uses text, and every other
// type uses intValue. A nonzero getResult or setResult is returned instead of doing the call.
struct SimCap {
    std::int32_t dataType = Maid::Type_Unsigned2;
    std::int32_t intValue = 0;
    std::uint32_t elementType = Maid::Element_Number;
    std::uint16_t width = 4;
    std::uint32_t count = 0;
    std::uint32_t current = 0;
    std::vector<std::uint8_t> elements;
    bool truncated = false; // the array block is shorter than count x width
    double value = 0, def = 0, lower = 0, upper = 0;
    std::uint32_t valueIndex = 0, steps = 0;
    std::string text;
    std::int32_t getResult = 0, setResult = 0;
};

// One accepted SetCapability, kept in arrival order for NkSim_Writes.
struct Write {
    std::uint32_t cap;
    std::int32_t dataType;
    std::int32_t intValue; // the index for enumerations
    double value;          // ranges
};

// A nonzero start is returned by StartShooting and nothing more happens; completion is passed to
// the completion procedure, and files are written only when it is 0.
struct Shot {
    std::int32_t start = 0;
    std::int32_t completion = 0;
};

// The single shared state; every field is read and written under lock, except lvRunning, which is
// atomic because the live-view loop polls it without the lock.
struct State {
    std::mutex lock;
    Maid::AllocProc alloc = nullptr;
    Maid::FreeProc release = nullptr;
    Maid::SdkCallbacks callbacks;
    bool initialized = false;
    std::vector<SimCamera> cameras;
    std::int32_t initResult = 0, enumResult = 0, connectResult = 0;
    // When false, InitializeSDK hands back no device list.
    bool initList = true;
    int countExtra = 0; // device lists claim this many entries more than they hold
    std::int32_t connectedId = 0;
    std::u16string savePath;
    std::map<std::uint32_t, SimCap> caps;
    std::vector<Write> writes;
    std::map<std::string, int> calls;
    // shooting
    std::deque<Shot> shots;
    bool writeJpeg = true, writeNef = true;
    int fileDelayMs = 0; // after the completion call; negative: before it
    bool holdCompletion = false;
    std::condition_variable holdCond;
    int shotNo = 0;
    std::vector<int> shotAutoFocus;
    std::string shotFolder;
    int cancels = 0;
    // live view
    std::int32_t lvStatus = Maid::LiveView_Off;
    std::int32_t lvStartResult = 0;
    bool lvSizeInLength = false;
    std::atomic_bool lvRunning{false};
    std::thread lvThread;
    int framesSent = 0;
};

void addDemoBody(State &s, const char *model);

// The lambda runs once, on the first call from any thread, so the environment variable is read
// only then.
State &st()
{
    // Never destroyed: the layer may still call in from its exit handler.
    static State *s = [] {
        auto *state = new State;
        // For trying the program by hand: MQ_NIKON_SIM_CAMERA=<model> puts one body on the bus.
        if (const char *model = std::getenv("MQ_NIKON_SIM_CAMERA"); model && *model)
            addDemoBody(*state, model);
        return state;
    }();
    return *s;
}

// Runs before any checks, so failing calls are counted too.
void count(const char *what)
{
    std::lock_guard g(st().lock);
    ++st().calls[what];
}

std::string toUtf8(const std::u16string &s)
{
    return QString::fromStdU16String(s).toStdString();
}

// memcpy has no alignment requirement, which the packed offsets need: the second device entry's Id
// sits at byte 138.
template <typename T> void put(std::uint8_t *base, std::size_t offset, T value)
{
    std::memcpy(base + offset, &value, sizeof value);
}

// Uses the layer's own allocator so the layer can free every block it receives; before
// InitializeSDK no allocator is stored and this returns null. Zeroing makes unset fields and
// padding read as 0, and keeps a 63-byte model name terminated.
void *allocate(std::size_t n)
{
    void *p = st().alloc ? st().alloc(n) : nullptr;
    if (p)
        std::memset(p, 0, n);
    return p;
}

// The red channel follows the counter, so successive frames differ; counter 300 gives red 44.
std::vector<std::uint8_t> jpeg(int counter, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(counter % 256, 90, 150));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 80);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Device list of the current cameras, as the real library builds it (caller holds the lock).
void *makeDeviceList()
{
    // The claimed count adds countExtra to the real entries, so two cameras with countExtra 3
    // report 5 while only 2 entries exist. With no cameras no entry block is allocated and the
    // zeroed Entries pointer stays null.
    const auto &cams = st().cameras;
    auto *list = static_cast<std::uint8_t *>(allocate(Maid::DeviceList::Size));
    if (!list)
        return nullptr;
    put<std::int32_t>(list, Maid::DeviceList::Count, static_cast<std::int32_t>(cams.size()) + st().countExtra);
    if (!cams.empty()) {
        auto *entries = static_cast<std::uint8_t *>(allocate(cams.size() * Maid::DeviceEntry::Stride));
        for (std::size_t i = 0; i < cams.size(); ++i) {
            std::uint8_t *e = entries + i * Maid::DeviceEntry::Stride;
            put<std::int32_t>(e, Maid::DeviceEntry::Id, cams[i].id);
            std::strncpy(reinterpret_cast<char *>(e + Maid::DeviceEntry::Model), cams[i].model.c_str(),
                         Maid::DeviceEntry::ModelSize - 1);
            e[Maid::DeviceEntry::Present] = cams[i].present ? 1 : 0;
        }
        put<void *>(list, Maid::DeviceList::Entries, entries);
    }
    return list;
}

// Each value contributes its first width bytes in memory order, which on a little-endian host are
// the low bytes: 28 at width 2 becomes 1C 00.
SimCap numbers(std::uint16_t width, std::vector<std::int32_t> values, std::uint32_t current)
{
    SimCap c;
    c.dataType = Maid::Type_Enum;
    c.width = width;
    c.count = static_cast<std::uint32_t>(values.size());
    c.current = current;
    for (std::int32_t v : values) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        c.elements.insert(c.elements.end(), b, b + width);
    }
    return c;
}

// value and def stay 0; only the index marks the current step.
SimCap range(double lower, double upper, std::uint32_t steps, std::uint32_t index)
{
    SimCap c;
    c.dataType = Maid::Type_Range;
    c.lower = lower;
    c.upper = upper;
    c.steps = steps;
    c.valueIndex = index;
    return c;
}

// Each enumeration starts at index 2 of its list except white balance at 0. The three capabilities
// reset to a default SimCap answer GetCapability as Type_Unsigned2 with the value 0.
void addDemoBody(State &s, const char *model)
{
    s.cameras.push_back({1, model, true});
    s.caps[Maid::Cap_Sensitivity] = numbers(4, {100, 200, 400, 800, 1600}, 2);
    s.caps[Maid::Cap_Aperture] = numbers(2, {28, 40, 56, 80, 110}, 2);
    s.caps[Maid::Cap_ShutterSpeed] = numbers(4, {30, 60, 125, 250, 500}, 2);
    s.caps[Maid::Cap_WhiteBalance] = numbers(1, {0, 1, 2, 3, 4, 5, 6, 13}, 0);
    s.caps[Maid::Cap_ExposureBias] = range(-3, 3, 19, 9);
    s.caps[Maid::Cap_ColorTempRange] = range(2500, 10000, 76, 27);
    for (std::uint32_t cap : {Maid::Cap_ShootingMode, Maid::Cap_LiveViewSelector, Maid::Cap_SaveMedia})
        s.caps[cap] = SimCap();
}

// The join is skipped on the loop's own thread, such as when the frame procedure calls
// StopLiveView, because a thread cannot join itself. Callers run this before taking the lock,
// since the loop takes it each frame and joining while holding it would deadlock.
void stopLiveViewThread()
{
    st().lvRunning = false;
    if (st().lvThread.joinable() && st().lvThread.get_id() != std::this_thread::get_id())
        st().lvThread.join();
}

void liveViewLoop()
{
    // n numbers frames per run, so the first frame of each start has counter 1.
    int n = 0;
    while (st().lvRunning) {
        Maid::LiveViewDataProc proc = nullptr;
        void *context = nullptr;
        std::uint8_t *record = nullptr;
        {
            // The frame is built and allocated under the lock so settings and callbacks are read
            // consistently.
            std::lock_guard g(st().lock);
            proc = st().callbacks.liveViewData;
            context = st().callbacks.context;
            const std::vector<std::uint8_t> frame = jpeg(++n, 64, 48);
            record = static_cast<std::uint8_t *>(allocate(Maid::LiveViewData::Size));
            auto *data = static_cast<std::uint8_t *>(allocate(frame.size()));
            if (record && data) {
                std::memcpy(data, frame.data(), frame.size());
                const auto size = static_cast<std::uint32_t>(frame.size());
                // With lvSizeInLength set, the size appears only in the length field and ImageSize
                // is 0.
                put<std::uint32_t>(record, Maid::LiveViewData::ImageSize, st().lvSizeInLength ? 0 : size);
                put<std::uint32_t>(record, Maid::LiveViewData::ImageLength, size);
                put<void *>(record, Maid::LiveViewData::Data, data);
                ++st().framesSent;
            }
        }
        // The procedure runs outside the lock, so it can call back into the simulator without
        // deadlocking.
        if (proc && record)
            proc(context, record); // the layer frees both blocks
        // About 25 frames a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// Shot 7 writes DSC_0007.JPG, a 320x240 image, and DSC_0007.NEF holding just the text "raw"; an
// empty folder writes nothing.
void writeShotFiles(const std::string &folder, int no)
{
    if (folder.empty())
        return;
    char name[32];
    if (st().writeJpeg) {
        std::snprintf(name, sizeof name, "DSC_%04d.JPG", no);
        const std::vector<std::uint8_t> bytes = jpeg(200 + no, 320, 240);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (st().writeNef) {
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", no);
        std::ofstream(folder + "/" + name, std::ios::binary) << "raw";
    }
}

void emitEvent(std::int32_t type)
{
    Maid::EventProc proc = nullptr;
    void *context = nullptr;
    {
        // The procedure and context are copied under the lock and called outside it, so the layer
        // may call back in from the event.
        std::lock_guard g(st().lock);
        proc = st().callbacks.event;
        context = st().callbacks.context;
    }
    if (proc)
        proc(context, type, 0, 0);
}

} // namespace

SIM_EXPORT std::int32_t SetHinstance(void *, std::int32_t, std::int32_t)
{
    count("SetHinstance");
    // Only counts the call and answers 1.
    return 1;
}

SIM_EXPORT std::int32_t InitializeSDK(Maid::AllocProc alloc, Maid::FreeProc release, const Maid::SdkCallbacks *callbacks,
                                      void **deviceList, void **second)
{
    count("InitializeSDK");
    std::lock_guard g(st().lock);
    // A configured init result wins before the arguments are checked.
    if (st().initResult != 0)
        return st().initResult;
    if (!alloc || !release || !callbacks)
        return -1;
    // The allocator is stored before makeDeviceList, which allocates through it; in the other
    // order the first list would be null.
    st().alloc = alloc;
    st().release = release;
    st().callbacks = *callbacks;
    st().initialized = true;
    if (deviceList)
        *deviceList = st().initList ? makeDeviceList() : nullptr;
    // An 8-byte zeroed block.
    if (second)
        *second = allocate(8);
    return 0;
}

SIM_EXPORT std::int32_t FreeSDK()
{
    count("FreeSDK");
    // Stopped before the lock is taken; cameras, capabilities and the stored allocator all
    // survive, so a later InitializeSDK sees the same bus.
    stopLiveViewThread();
    std::lock_guard g(st().lock);
    st().initialized = false;
    st().connectedId = 0;
    st().callbacks = {};
    return 0;
}

SIM_EXPORT std::int32_t EnumDevices(void **deviceList, std::int32_t, std::int32_t)
{
    count("EnumDevices");
    std::lock_guard g(st().lock);
    // Refused with -1 before InitializeSDK, ahead of any configured enumeration result.
    if (!st().initialized)
        return -1;
    if (st().enumResult != 0)
        return st().enumResult;
    *deviceList = makeDeviceList();
    return 0;
}

SIM_EXPORT std::int32_t ConnectDevice(std::int32_t id, void **result)
{
    count("ConnectDevice");
    std::lock_guard g(st().lock);
    // A configured result wins; connecting needs no InitializeSDK here.
    if (st().connectResult != 0)
        return st().connectResult;
    // The first present entry with the id wins, so a duplicate id that is present connects even
    // when an earlier one is absent.
    for (const auto &c : st().cameras) {
        // This shared state holds a single connection, so a new connect replaces the id without a
        // disconnect.
        if (c.id == id && c.present) {
            st().connectedId = id;
            if (result)
                *result = allocate(32);
            return 0;
        }
    }
    return 0x21; // no such device
}

SIM_EXPORT std::int32_t DisconnectDevice()
{
    count("DisconnectDevice");
    // Stopped before the lock for the same reason as in FreeSDK; live view also reports off
    // afterwards.
    stopLiveViewThread();
    std::lock_guard g(st().lock);
    st().connectedId = 0;
    st().lvStatus = Maid::LiveView_Off;
    return 0;
}

SIM_EXPORT std::int32_t StartShooting(const void *params, Maid::CompletionProc done, void *context)
{
    count("StartShooting");
    std::string folder;
    Shot shot;
    int no = 0;
    {
        std::lock_guard g(st().lock);
        if (st().connectedId == 0 || !params || !done)
            return 0x22;
        // An empty queue leaves the default shot, which succeeds; a queued failing start is
        // consumed by this call.
        if (!st().shots.empty()) {
            shot = st().shots.front();
            st().shots.pop_front();
        }
        if (shot.start != 0)
            return shot.start;
        const auto *p = static_cast<const std::uint8_t *>(params);
        // The autofocus flag is the single byte at offset 20.
        st().shotAutoFocus.push_back(p[Maid::ShootingParams::AutoFocus]);
        std::u16string path;
        // The folder is UTF-16 starting at offset 22, read up to a NUL or 1024 characters.
        for (std::size_t i = 0; i < Maid::ShootingParams::FolderChars; ++i) {
            char16_t c;
            std::memcpy(&c, p + Maid::ShootingParams::Folder + 2 * i, 2);
            if (!c)
                break;
            path.push_back(c);
        }
        folder = toUtf8(path);
        st().shotFolder = folder;
        // Numbered only once the shot is accepted, so refused starts do not advance the file
        // names.
        no = ++st().shotNo;
    }
    // The shot finishes on a detached thread after about 30 ms, waiting as long as completions are
    // held.
    std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        {
            std::unique_lock g(st().lock);
            st().holdCond.wait(g, [] { return !st().holdCompletion; });
        }
        const int delay = st().fileDelayMs;
        // Files come before the completion for a delay of 0 or less: with -50 they are written, 50
        // ms pass, then the completion runs. With a positive delay the completion comes first and
        // the files follow. A failed completion writes nothing.
        if (shot.completion == 0 && delay <= 0) {
            writeShotFiles(folder, no);
            std::this_thread::sleep_for(std::chrono::milliseconds(-delay));
        }
        done(context, shot.completion);
        if (shot.completion == 0 && delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            writeShotFiles(folder, no);
        }
    }).detach();
    return 0;
}

SIM_EXPORT std::int32_t GetShootingStatus(std::int32_t *status)
{
    count("GetShootingStatus");
    // Always reports status 0.
    if (status)
        *status = 0;
    return 0;
}

SIM_EXPORT std::int32_t CancelShooting(std::int32_t, std::int32_t)
{
    // Only counts; queued shots and running shot threads are left as they are.
    count("CancelShooting");
    std::lock_guard g(st().lock);
    ++st().cancels;
    return 0;
}

SIM_EXPORT std::int32_t StartLiveView(Maid::NoopProc, void *)
{
    count("StartLiveView");
    {
        std::lock_guard g(st().lock);
        if (st().connectedId == 0)
            return 0x22;
        if (st().lvStartResult != 0)
            return st().lvStartResult;
        st().lvStatus = Maid::LiveView_RemoteOn;
    }
    // When a loop is already running only the status changes. A finished thread is joined first
    // because assigning to a joinable std::thread terminates the program.
    if (!st().lvRunning) {
        if (st().lvThread.joinable())
            st().lvThread.join();
        st().lvRunning = true;
        st().lvThread = std::thread(liveViewLoop);
    }
    return 0;
}

SIM_EXPORT std::int32_t StopLiveView(Maid::NoopProc, void *)
{
    count("StopLiveView");
    // Stopped before the lock; see stopLiveViewThread.
    stopLiveViewThread();
    std::lock_guard g(st().lock);
    st().lvStatus = Maid::LiveView_Off;
    return 0;
}

SIM_EXPORT std::int32_t GetLiveViewStatus(std::int32_t *status)
{
    count("GetLiveViewStatus");
    std::lock_guard g(st().lock);
    if (status)
        *status = st().lvStatus;
    return 0;
}

SIM_EXPORT std::int32_t GetCapability(std::uint32_t cap, std::int32_t mode, void **record, std::int32_t *dataType)
{
    count("GetCapability");
    std::lock_guard g(st().lock);
    auto it = st().caps.find(cap);
    // Answered with 0x30 when no camera is connected or the capability is unknown.
    if (st().connectedId == 0 || it == st().caps.end() || !record || !dataType)
        return 0x30;
    const SimCap &c = it->second;
    if (c.getResult != 0)
        return c.getResult;
    *dataType = c.dataType;
    switch (c.dataType) {
    case Maid::Type_Enum: {
        auto *r = static_cast<std::uint8_t *>(allocate(Maid::CapabilityEnum::Size));
        put<std::uint32_t>(r, Maid::CapabilityEnum::ElementType, c.elementType);
        put<std::uint32_t>(r, Maid::CapabilityEnum::Count, c.count);
        put<std::uint32_t>(r, Maid::CapabilityEnum::Current, c.current);
        put<std::uint16_t>(r, Maid::CapabilityEnum::Width, c.width);
        // The element array is handed out only in array mode; in current mode the Array pointer
        // stays zero.
        if (mode == Maid::Mode_Array && !c.elements.empty()) {
            // Truncation halves the bytes: five 4-byte elements give 10 bytes while Count still
            // says 5.
            const std::size_t n = c.truncated ? c.elements.size() / 2 : c.elements.size();
            auto *a = static_cast<std::uint8_t *>(allocate(n));
            std::memcpy(a, c.elements.data(), n);
            put<void *>(r, Maid::CapabilityEnum::Array, a);
        }
        *record = r;
        break;
    }
    case Maid::Type_Range: {
        auto *r = static_cast<std::uint8_t *>(allocate(Maid::Range_Size));
        put<double>(r, Maid::Range_Value, c.value);
        put<double>(r, Maid::Range_Default, c.def);
        put<std::uint32_t>(r, Maid::Range_ValueIndex, c.valueIndex);
        put<double>(r, Maid::Range_Lower, c.lower);
        put<double>(r, Maid::Range_Upper, c.upper);
        put<std::uint32_t>(r, Maid::Range_Steps, c.steps);
        *record = r;
        break;
    }
    case Maid::Type_Text: {
        auto *r = static_cast<char *>(allocate(c.text.size() + 1));
        std::memcpy(r, c.text.c_str(), c.text.size() + 1);
        *record = r;
        break;
    }
    // Every other type comes back as one 4-byte integer.
    default: {
        auto *r = static_cast<std::uint8_t *>(allocate(4));
        put<std::int32_t>(r, 0, c.intValue);
        *record = r;
    }
    }
    return 0;
}

SIM_EXPORT std::int32_t SetCapability(std::uint32_t cap, const void *record, std::int32_t dataType)
{
    count("SetCapability");
    std::lock_guard g(st().lock);
    auto it = st().caps.find(cap);
    // Answered with 0x31 when no camera is connected or the capability is unknown.
    if (st().connectedId == 0 || it == st().caps.end() || !record)
        return 0x31;
    SimCap &c = it->second;
    if (c.setResult != 0)
        return c.setResult;
    // The type must match, except that Type_Unsigned2 is accepted for any non-enumeration
    // capability; a range written that way takes the integer branch below.
    if (dataType != c.dataType && !(dataType == Maid::Type_Unsigned2 && c.dataType != Maid::Type_Enum))
        return 0x32;
    const auto *r = static_cast<const std::uint8_t *>(record);
    Write w{cap, dataType, 0, 0};
    if (dataType == Maid::Type_Enum) {
        std::uint32_t index;
        // An enumeration is set by the index in the record's Current field; an index at or beyond
        // count is refused with 0x33 and nothing is recorded.
        std::memcpy(&index, r + Maid::CapabilityEnum::Current, 4);
        if (index >= c.count)
            return 0x33;
        c.current = index;
        w.intValue = static_cast<std::int32_t>(index);
    } else if (dataType == Maid::Type_Range) {
        std::memcpy(&c.value, r + Maid::Range_Value, 8);
        std::memcpy(&c.valueIndex, r + Maid::Range_ValueIndex, 4);
        w.value = c.value;
        w.intValue = static_cast<std::int32_t>(c.valueIndex);
    } else {
        std::memcpy(&c.intValue, r, 4);
        w.intValue = c.intValue;
    }
    // Only accepted writes reach the log.
    st().writes.push_back(w);
    return 0;
}

SIM_EXPORT std::int32_t SetImageVideoSavePath(const char16_t *path, std::int32_t)
{
    count("SetImageVideoSavePath");
    std::lock_guard g(st().lock);
    // A null or empty path is refused with 0x40; otherwise the path is copied up to its NUL.
    if (!path || !*path)
        return 0x40;
    st().savePath = path;
    return 0;
}

#ifndef MAID_SIM_WITHOUT_START_OPERATION
// Left out when MAID_SIM_WITHOUT_START_OPERATION is defined, so the library can be built without
// this export.
SIM_EXPORT std::int32_t StartOperation(std::int32_t)
{
    count("StartOperation");
    return 0;
}
#endif

// ---- test controls ----

SIM_EXPORT void NkSim_Reset()
{
    // Stopped before the lock; initialization, callbacks, allocator and connection are kept, so a
    // session that is already open survives a reset.
    stopLiveViewThread();
    std::lock_guard g(st().lock);
    State &s = st();
    s.cameras.clear();
    s.initResult = s.enumResult = s.connectResult = 0;
    s.initList = true;
    s.countExtra = 0;
    s.caps.clear();
    s.writes.clear();
    s.calls.clear();
    s.shots.clear();
    s.writeJpeg = s.writeNef = true;
    s.fileDelayMs = 0;
    s.holdCompletion = false;
    s.shotNo = 0;
    s.shotAutoFocus.clear();
    s.shotFolder.clear();
    s.cancels = 0;
    s.lvStatus = Maid::LiveView_Off;
    s.lvStartResult = 0;
    s.lvSizeInLength = false;
    s.framesSent = 0;
    s.savePath.clear();
}

SIM_EXPORT void NkSim_AddCamera(int id, const char *model, int present)
{
    std::lock_guard g(st().lock);
    // Duplicates are kept; ConnectDevice takes the first present match.
    st().cameras.push_back({id, model, present != 0});
}

SIM_EXPORT void NkSim_ClearCameras()
{
    std::lock_guard g(st().lock);
    st().cameras.clear();
}

// Result codes of InitializeSDK, EnumDevices and ConnectDevice (0 = success).
SIM_EXPORT void NkSim_SetResults(int init, int enumerate, int connect)
{
    // Each nonzero code is returned by its call instead of doing the work.
    std::lock_guard g(st().lock);
    st().initResult = init;
    st().enumResult = enumerate;
    st().connectResult = connect;
}

// Device lists that claim more entries than they hold.
SIM_EXPORT void NkSim_OverstateDeviceCount(int extra)
{
    std::lock_guard g(st().lock);
    // Zero makes the count match the entries again.
    st().countExtra = extra;
}

SIM_EXPORT int NkSim_Calls(const char *what)
{
    std::lock_guard g(st().lock);
    auto it = st().calls.find(what);
    // A name never called gives 0.
    return it == st().calls.end() ? 0 : it->second;
}

SIM_EXPORT int NkSim_ConnectedId()
{
    std::lock_guard g(st().lock);
    return st().connectedId;
}

// The camera events: 0 device added, 1 device removed, 4 property changed. Removal also drops the
// connection on the library's side.
SIM_EXPORT void NkSim_Event(int type)
{
    // On removal the thread is stopped and the connection dropped before the event goes out, so
    // the layer sees no connection when it handles it.
    if (type == Maid::Event_DeviceRemoved) {
        stopLiveViewThread();
        std::lock_guard g(st().lock);
        st().connectedId = 0;
        st().lvStatus = Maid::LiveView_Off;
    }
    emitEvent(type);
}

SIM_EXPORT int NkSim_SavePath(char *buf, int size)
{
    std::lock_guard g(st().lock);
    const std::string path = toUtf8(st().savePath);
    // The return value is the full length even when the copy was cut to fit size.
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", path.c_str());
    return static_cast<int>(path.size());
}

SIM_EXPORT void NkSim_SetIntCap(unsigned cap, int dataType, int value)
{
    std::lock_guard g(st().lock);
    SimCap c;
    c.dataType = dataType;
    c.intValue = value;
    // Replaces the whole entry, which also clears any results or truncation set for it earlier.
    st().caps[cap] = c;
}

// Numbers stored with the given element width (1, 2 or 4 bytes).
SIM_EXPORT void NkSim_SetEnumNumbers(unsigned cap, int width, const int *values, int n, int current)
{
    std::lock_guard g(st().lock);
    // Any width other than 1 or 2 is stored as 4.
    const auto w = static_cast<std::uint16_t>(width == 1 || width == 2 ? width : 4);
    st().caps[cap] = numbers(w, std::vector<std::int32_t>(values, values + n), static_cast<std::uint32_t>(current));
}

// Texts: width 1 packs them NUL-separated; a larger width gives fixed-size elements, as UTF-16 when
// utf16 is set, else 8-bit padded with NULs.
SIM_EXPORT void NkSim_SetEnumTexts(unsigned cap, int width, int utf16, const char *const *texts, int n, int current)
{
    std::lock_guard g(st().lock);
    SimCap c;
    c.dataType = Maid::Type_Enum;
    c.elementType = Maid::Element_Text;
    c.width = static_cast<std::uint16_t>(width);
    c.current = static_cast<std::uint32_t>(current);
    // With width 1, {"A","BC"} packs to A NUL B C NUL and count becomes 5 bytes. Any larger width
    // gives one element per text, padded with zeros or cut to width, where UTF-16 takes two bytes
    // per code unit.
    for (int i = 0; i < n; ++i) {
        const std::string t = texts[i];
        if (width == 1) {
            c.elements.insert(c.elements.end(), t.begin(), t.end());
            c.elements.push_back(0);
            continue;
        }
        std::vector<std::uint8_t> e(static_cast<std::size_t>(width), 0);
        if (utf16) {
            const std::u16string w = QString::fromStdString(t).toStdU16String();
            std::memcpy(e.data(), w.data(), std::min(e.size(), w.size() * 2));
        } else {
            std::memcpy(e.data(), t.data(), std::min(e.size(), t.size()));
        }
        c.elements.insert(c.elements.end(), e.begin(), e.end());
    }
    c.count = width == 1 ? static_cast<std::uint32_t>(c.elements.size()) : static_cast<std::uint32_t>(n);
    st().caps[cap] = c;
}

SIM_EXPORT void NkSim_SetRange(unsigned cap, double value, double lower, double upper, int steps, int valueIndex)
{
    std::lock_guard g(st().lock);
    SimCap c;
    c.dataType = Maid::Type_Range;
    // value and def are set together.
    c.value = c.def = value;
    c.lower = lower;
    c.upper = upper;
    c.steps = static_cast<std::uint32_t>(steps);
    c.valueIndex = static_cast<std::uint32_t>(valueIndex);
    st().caps[cap] = c;
}

SIM_EXPORT void NkSim_SetTextCap(unsigned cap, const char *text)
{
    std::lock_guard g(st().lock);
    SimCap c;
    c.dataType = Maid::Type_Text;
    c.text = text;
    st().caps[cap] = c;
}

SIM_EXPORT void NkSim_RemoveCap(unsigned cap)
{
    std::lock_guard g(st().lock);
    // A removed capability makes Get and SetCapability fail as unknown.
    st().caps.erase(cap);
}

SIM_EXPORT void NkSim_SetCapResults(unsigned cap, int getResult, int setResult)
{
    std::lock_guard g(st().lock);
    // operator[] creates a missing capability as a default Type_Unsigned2 entry with value 0.
    st().caps[cap].getResult = getResult;
    st().caps[cap].setResult = setResult;
}

// The element array comes back shorter than its count and width say.
SIM_EXPORT void NkSim_TruncateArray(unsigned cap)
{
    std::lock_guard g(st().lock);
    // Like the result setter, this creates the capability when it is missing.
    st().caps[cap].truncated = true;
}

// Writes of a capability so far; the last one's data type, integer (index for enumerations) and
// range value through the pointers.
SIM_EXPORT int NkSim_Writes(unsigned cap, int *dataType, int *intValue, double *value)
{
    std::lock_guard g(st().lock);
    // The count covers every write of the capability, while the outputs keep the last one; with no
    // writes they are left untouched.
    int n = 0;
    for (const Write &w : st().writes) {
        if (w.cap != cap)
            continue;
        ++n;
        if (dataType)
            *dataType = w.dataType;
        if (intValue)
            *intValue = w.intValue;
        if (value)
            *value = w.value;
    }
    return n;
}

// The next shots' start and completion codes, in order; shots beyond the queue succeed.
SIM_EXPORT void NkSim_QueueShot(int start, int completion)
{
    std::lock_guard g(st().lock);
    // Consumed front first, one per StartShooting call.
    st().shots.push_back({start, completion});
}

// What a successful shot writes and when: delay in ms after the completion call (negative: before).
SIM_EXPORT void NkSim_SetShotFiles(int jpeg, int nef, int delayMs)
{
    std::lock_guard g(st().lock);
    st().writeJpeg = jpeg != 0;
    st().writeNef = nef != 0;
    // Read by each shot's thread when it finishes, so a change also affects shots already running.
    st().fileDelayMs = delayMs;
}

// Completions wait while held.
SIM_EXPORT void NkSim_HoldCompletion(int hold)
{
    {
        std::lock_guard g(st().lock);
        st().holdCompletion = hold != 0;
    }
    // Notified after the lock is released; releasing the hold wakes every waiting shot at once.
    st().holdCond.notify_all();
}

// Accepted shots so far; the last one's autofocus flag and folder through the pointers.
SIM_EXPORT int NkSim_Shots(int *autoFocus, char *folder, int size)
{
    std::lock_guard g(st().lock);
    // With no accepted shots autoFocus is left untouched and the folder comes back empty.
    if (!st().shotAutoFocus.empty() && autoFocus)
        *autoFocus = st().shotAutoFocus.back();
    if (folder && size > 0)
        std::snprintf(folder, static_cast<std::size_t>(size), "%s", st().shotFolder.c_str());
    return static_cast<int>(st().shotAutoFocus.size());
}

SIM_EXPORT int NkSim_Cancels()
{
    std::lock_guard g(st().lock);
    // Counts calls to CancelShooting; nothing is actually cancelled.
    return st().cancels;
}

// Live view: the status reported while it is off, StartLiveView's result, and whether frames carry
// their size only in the length field.
SIM_EXPORT void NkSim_SetLiveView(int statusWhenOff, int startResult, int sizeInLength)
{
    std::lock_guard g(st().lock);
    // Sets the current status directly; a later StartLiveView replaces it with RemoteOn and a stop
    // with Off.
    st().lvStatus = statusWhenOff;
    st().lvStartResult = startResult;
    st().lvSizeInLength = sizeInLength != 0;
}

SIM_EXPORT int NkSim_FramesSent()
{
    std::lock_guard g(st().lock);
    // Counts only frames whose blocks were allocated and passed on.
    return st().framesSent;
}
