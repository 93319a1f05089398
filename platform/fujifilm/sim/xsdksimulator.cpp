// A simulated XAPI: exports the XSDK functions the Fujifilm layer binds plus XSim_* controls that
// tests reach through the same loaded library. One camera body at most is open at a time.
#include "platform/fujifilm/xsdk.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#define XSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// One image the host can fetch: a queued capture or a generated live-view frame.
struct Item {
    int format = 0;
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    // ReadImageInfo does not hand out a queued capture before this moment.
    Clock::time_point readyAt;
};

// All simulated camera and library state; the exported functions read or write it only while
// holding lock.
struct State {
    std::mutex lock;
    std::condition_variable wake;
    int cameras = 0;
    bool unplugged = false;
    // When nonzero, XSDK_Detect returns this code itself instead of a count.
    std::int32_t detectResult = 0;
    std::int32_t openResult = 0;
    // The single current session; 0 means none is open, and badHandle rejects any other value.
    XSDK::Handle handle = 0;
    std::set<XSDK::Handle> openSessions; // opened and not closed (XSDK_Exit ends them all)
    std::int32_t lastErr = 0;
    std::int32_t lastApi = 0;
    std::int32_t priority = 1;
    bool liveView = false;
    // Live-view pace; ReadImageInfo makes at most one frame per interval.
    int frameIntervalMs = 33;
    Clock::time_point nextFrame;
    int frameNo = 0;
    std::deque<Item> pictures;
    // True while current holds an item announced by ReadImageInfo and not yet read or deleted.
    bool hasCurrent = false;
    Item current;
    bool pictureOnShot = true;
    int pictureDelayMs = 80;
    int pictureFormat = XSDK::FormatJpeg;
    bool pictureEmpty = false;
    std::int32_t releaseStatus = 0x8200;
    std::string model = "X-T5";
    std::map<std::string, std::int32_t> values;
    std::map<std::string, std::vector<std::int32_t>> lists;
    std::map<std::string, std::deque<std::int32_t>> errors; // call name -> error numbers to answer
    std::map<std::string, int> calls;
    std::vector<std::pair<std::int32_t, std::int32_t>> props; // SetProp code, value
    // Call name to stall time in ms; 0 or absent means no stall.
    std::map<std::string, int> hangMs;
    // Calls that have entered Call and not yet left, stalled ones included.
    int inFlight = 0;
    int exitWhileBusy = 0;
};

State &st()
{
    // Never destroyed: the layer may still call in from its exit handler.
    static State *s = new State;
    return *s;
}

// One call into the library: counted, held while in flight, stalled when a test asks.
struct Call {
    std::unique_lock<std::mutex> g;
    const char *name;
    // The lock is taken in the initializer, so calls run one at a time, and the call is counted
    // before any stall. A stall waits on wake, which frees the lock meanwhile so other calls and
    // the test controls keep running; it ends at its deadline, e.g. 500 ms after entry, or once
    // XSim_SetHang sets this call's time to 0.
    explicit Call(const char *n) : g(st().lock), name(n)
    {
        ++st().calls[name];
        ++st().inFlight;
        auto it = st().hangMs.find(name);
        if (it != st().hangMs.end() && it->second > 0) {
            const auto until = Clock::now() + std::chrono::milliseconds(it->second);
            st().wake.wait_until(g, until, [this] { return st().hangMs[name] == 0; });
        }
    }
    // The body runs before member g is destroyed, so the decrement still happens under the lock.
    ~Call() { --st().inFlight; }
    // Answers a queued error for this call, if any.
    bool fails()
    {
        auto &q = st().errors[name];
        if (q.empty())
            return false;
        st().lastErr = q.front();
        q.pop_front();
        // A queued 0 is consumed like any other entry but lets the call go on; with nothing
        // queued, lastErr keeps the previous call's error.
        return st().lastErr != 0;
    }
    // Keeps err for XSDK_GetErrorNumber and yields -1 for the caller to return.
    std::int32_t fail(std::int32_t err)
    {
        st().lastErr = err;
        return -1;
    }
    // A handle fails when no session is open, when it belongs to an earlier session, or while the
    // body is unplugged.
    bool badHandle(XSDK::Handle h) const { return h == 0 || h != st().handle || st().unplugged; }
};

// Encodes a w x h JPEG through Qt whose red channel is counter modulo 256, then stamps counter
// into it.
std::vector<unsigned char> jpeg(int w, int h, int counter)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(counter % 256, 90, 150));
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 75);
    // A comment segment "MQ<counter>" right after the start marker lets tests tell frames apart.
    const std::string tag = "MQ" + std::to_string(counter);
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(data.size()) + tag.size() + 6);
    // Start marker, comment marker, and the high byte of the segment length.
    for (unsigned char b : {0xFF, 0xD8, 0xFF, 0xFE, 0x00})
        out.push_back(b);
    // Low length byte; the length counts its own two bytes, so "MQ7" gives 5, and the tag must
    // stay under 254 bytes to fit.
    out.push_back(static_cast<unsigned char>(tag.size() + 2));
    out.insert(out.end(), tag.begin(), tag.end());
    // Qt's own start marker is skipped, as one was already written.
    out.insert(out.end(), data.begin() + 2, data.end());
    return out;
}

void putInt(unsigned char *rec, int offset, std::int32_t v) { std::memcpy(rec + offset, &v, sizeof v); }

std::int32_t getValue(const char *key, std::int32_t fallback)
{
    auto it = st().values.find(key);
    return it == st().values.end() ? fallback : it->second;
}

// Two-step list query: with no list it reports only the length; otherwise it copies at most *count
// entries and sets *count to the number copied, e.g. 5 stored and *count 3 copies 3, and a
// negative *count copies none.
std::int32_t capList(Call &c, XSDK::Handle h, const char *key, std::int32_t *count, std::int32_t *list)
{
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    if (c.fails())
        return -1;
    // operator[] inserts an empty list for an unknown key, so unset lists report 0 entries.
    const auto &l = st().lists[key];
    if (!list) {
        *count = static_cast<std::int32_t>(l.size());
        return 0;
    }
    const size_t n = std::min(l.size(), static_cast<size_t>(std::max(*count, 0)));
    std::copy(l.begin(), l.begin() + static_cast<long>(n), list);
    *count = static_cast<std::int32_t>(n);
    return 0;
}

// Unset keys read as fallback, so each getter has a default until a test or setter writes the key.
std::int32_t getInt(Call &c, XSDK::Handle h, const char *key, std::int32_t fallback, std::int32_t *out)
{
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    if (c.fails())
        return -1;
    *out = getValue(key, fallback);
    return 0;
}

std::int32_t setInt(Call &c, XSDK::Handle h, const char *key, std::int32_t v)
{
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    if (c.fails())
        return -1;
    st().values[key] = v;
    return 0;
}

} // namespace

// Only a queued error fails initialization; the environment value replaces whatever
// XSim_SetCameras set.
XSIM_EXPORT std::int32_t XSDK_Init(void *)
{
    Call c("XSDK_Init");
    // The program run by hand against the simulator finds this many bodies attached.
    if (const char *n = std::getenv("MQ_XSIM_CAMERAS"))
        st().cameras = std::atoi(n);
    return c.fails() ? -1 : 0;
}

XSIM_EXPORT std::int32_t XSDK_Exit(void *)
{
    Call c("XSDK_Exit");
    // inFlight counts this call too, so 1 means it is alone; another call can be inside only while
    // stalled, since a stall frees the lock.
    if (st().inFlight > 1) // another call is still inside the library
        ++st().exitWhileBusy;
    // Ends every session at once, so XSim_OpenSessions drops to 0.
    st().handle = 0;
    st().openSessions.clear();
    st().liveView = false;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_Detect(std::int32_t, char *, const char *, std::int32_t *count)
{
    Call c("XSDK_Detect");
    // A scripted code is returned as is, without -1 or lastErr; an unplugged body reports 0 bodies
    // while the configured count is kept for the replug.
    if (st().detectResult != 0)
        return st().detectResult;
    *count = st().unplugged ? 0 : st().cameras;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_OpenEx(const char *device, XSDK::Handle *handle, std::int32_t *mode, void *)
{
    Call c("XSDK_OpenEx");
    // The comma expression records the code for GetErrorNumber and returns the scripted code
    // itself rather than -1.
    if (st().openResult != 0)
        return c.fail(st().openResult), st().openResult;
    const std::string d = device ? device : "";
    // The device must read ENUM:<index> with index below the body count: with 2 bodies ENUM:1
    // opens and ENUM:2 fails.
    if (d.rfind("ENUM:", 0) != 0 || st().unplugged || std::atoi(d.c_str() + 5) >= st().cameras)
        return c.fail(XSDK::ErrCommunication);
    // The OpenEx count, this call included, makes each open's handle differ from the last, so a
    // handle kept from an earlier session fails badHandle.
    st().handle = 0x4655 + st().calls["XSDK_OpenEx"];
    // A session left open is still in the set after the next open replaces handle, so
    // XSim_OpenSessions sees it.
    st().openSessions.insert(st().handle);
    st().priority = 1;
    st().liveView = false;
    st().hasCurrent = false;
    st().pictures.clear();
    *handle = st().handle;
    *mode = 0x0001;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_Close(XSDK::Handle h)
{
    Call c("XSDK_Close");
    // Any handle is accepted and Close always returns 0; only closing the current session clears
    // handle and live view.
    st().openSessions.erase(h);
    if (h == st().handle) {
        st().handle = 0;
        st().liveView = false;
    }
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_SetPriorityMode(XSDK::Handle h, std::int32_t mode)
{
    Call c("XSDK_SetPriorityMode");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    if (c.fails())
        return -1;
    st().priority = mode;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_GetPriorityMode(XSDK::Handle h, std::int32_t *mode)
{
    Call c("XSDK_GetPriorityMode");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    *mode = st().priority;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_SetMediaRecord(XSDK::Handle h, std::int32_t v)
{
    Call c("XSDK_SetMediaRecord");
    return setInt(c, h, "media", v);
}

XSIM_EXPORT std::int32_t XSDK_ReleaseEx(XSDK::Handle, std::int32_t, std::int32_t *, std::int32_t *)
{
    Call c("XSDK_ReleaseEx");
    return -1;
}

XSIM_EXPORT std::int32_t XSDK_Release(XSDK::Handle h, std::int32_t mode, std::int32_t *, std::int32_t *status)
{
    // Built before the lock; a per-mode counter and error queue use this name, and the plain
    // XSDK_Release error queue is not read.
    const std::string name = "XSDK_Release:" + std::to_string(mode);
    Call c("XSDK_Release");
    ++st().calls[name];
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    auto &q = st().errors[name];
    if (!q.empty()) {
        st().lastErr = q.front();
        q.pop_front();
        if (st().lastErr != 0)
            return -1;
    }
    if (status)
        *status = st().releaseStatus;
    // Only this release mode queues a picture, and only while XSim_SetPicture allows it.
    if (mode == XSDK::ReleaseS2S1Off && st().pictureOnShot) {
        Item p;
        p.format = st().pictureFormat;
        p.width = 640;
        p.height = 480;
        // An empty picture keeps no bytes and so announces a data size of 0.
        if (!st().pictureEmpty)
            p.bytes = jpeg(640, 480, 9000 + st().calls["XSDK_Release"]);
        p.readyAt = Clock::now() + std::chrono::milliseconds(st().pictureDelayMs);
        st().pictures.push_back(std::move(p));
    }
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_CapRelease(XSDK::Handle h, std::int32_t *count, std::int32_t *list)
{
    Call c("XSDK_CapRelease");
    return capList(c, h, "release", count, list);
}

XSIM_EXPORT std::int32_t XSDK_CapReleaseEx(XSDK::Handle h, std::int32_t *count, std::int32_t *list)
{
    Call c("XSDK_CapReleaseEx");
    return capList(c, h, "releaseEx", count, list);
}

XSIM_EXPORT std::int32_t XSDK_GetDriveMode(XSDK::Handle h, std::int32_t *v)
{
    Call c("XSDK_GetDriveMode");
    return getInt(c, h, "drive", 1, v);
}

XSIM_EXPORT std::int32_t XSDK_SetDriveMode(XSDK::Handle h, std::int32_t v)
{
    Call c("XSDK_SetDriveMode");
    return setInt(c, h, "drive", v);
}

XSIM_EXPORT std::int32_t XSDK_GetMode(XSDK::Handle h, std::int32_t *v)
{
    Call c("XSDK_GetMode");
    return getInt(c, h, "body", 1, v);
}

XSIM_EXPORT std::int32_t XSDK_CapMode(XSDK::Handle h, std::int32_t *count, std::int32_t *list)
{
    Call c("XSDK_CapMode");
    return capList(c, h, "body", count, list);
}

XSIM_EXPORT std::int32_t XSDK_CapDriveMode(XSDK::Handle h, std::int32_t *count, std::int32_t *list)
{
    Call c("XSDK_CapDriveMode");
    return capList(c, h, "drive", count, list);
}

XSIM_EXPORT std::int32_t XSDK_GetReleaseStatus(XSDK::Handle h, std::int32_t *v)
{
    Call c("XSDK_GetReleaseStatus");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    *v = st().releaseStatus;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_GetBufferCapacity(XSDK::Handle h, std::int32_t *a, std::int32_t *b)
{
    Call c("XSDK_GetBufferCapacity");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    *a = static_cast<std::int32_t>(st().pictures.size());
    *b = 0;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_GetProp(XSDK::Handle h, std::int32_t code, std::int32_t, std::int32_t *v)
{
    Call c("XSDK_GetProp");
    // Property codes share one key space, prop:<code>, with XSDK_SetProp and XSDK_CapProp; unset
    // properties read 0.
    return getInt(c, h, ("prop:" + std::to_string(code)).c_str(), 0, v);
}

XSIM_EXPORT std::int32_t XSDK_CapProp(XSDK::Handle h, std::int32_t code, std::int32_t, std::int32_t *count,
                                      std::int32_t *list)
{
    Call c("XSDK_CapProp");
    return capList(c, h, ("prop:" + std::to_string(code)).c_str(), count, list);
}

XSIM_EXPORT std::int32_t XSDK_SetProp(XSDK::Handle h, std::int32_t code, std::int32_t params, ...)
{
    // The variadic values are read before the lock is taken; with two or more, the second one wins
    // and the rest are never read.
    std::int32_t value = 0;
    if (params >= 1) {
        va_list ap;
        va_start(ap, params);
        value = va_arg(ap, std::int32_t);
        if (params >= 2)
            value = va_arg(ap, std::int32_t);
        va_end(ap);
    }
    Call c("XSDK_SetProp");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    // Error queues are per property code; the plain XSDK_SetProp queue is not read.
    auto &q = st().errors["XSDK_SetProp:" + std::to_string(code)];
    if (!q.empty()) {
        st().lastErr = q.front();
        q.pop_front();
        if (st().lastErr != 0)
            return -1;
    }
    // Every accepted write is logged, live-view start and stop included, for XSim_Props.
    st().props.emplace_back(code, value);
    if (code == XSDK::PropLiveViewStart) {
        // The first frame is due at once only when live view turns on; a repeated start keeps the
        // current pace.
        if (!st().liveView)
            st().nextFrame = Clock::now();
        st().liveView = true;
    } else if (code == XSDK::PropLiveViewStop) {
        st().liveView = false;
    } else {
        // Set codes that have a separate read code store under the read code, so GetProp returns
        // what was set.
        st().values["prop:" + std::to_string(code == XSDK::PropFocusMode           ? XSDK::PropFocusModeCurrent
                                             : code == XSDK::PropFilmSimulationSet ? XSDK::PropFilmSimulationGet
                                                                                   : code)] = value;
    }
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_ReadImageInfo(XSDK::Handle h, unsigned char *info)
{
    Call c("XSDK_ReadImageInfo");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    if (c.fails())
        return -1;
    const auto now = Clock::now();
    // A new item is chosen only when none is pending, so repeated info calls describe the same
    // item until it is read or deleted.
    if (!st().hasCurrent) {
        // A ready capture comes before a live-view frame; one not yet due lets live view go on
        // meanwhile.
        if (!st().pictures.empty() && st().pictures.front().readyAt <= now) {
            st().current = std::move(st().pictures.front());
            st().pictures.pop_front();
            st().hasCurrent = true;
        } else if (st().liveView && now >= st().nextFrame) {
            // Live-view frames are 160x120 and stamped with a running frame number that nothing
            // resets.
            st().current = Item{XSDK::FormatLiveView, jpeg(160, 120, ++st().frameNo), 160, 120, now};
            st().hasCurrent = true;
            st().nextFrame = now + std::chrono::milliseconds(st().frameIntervalMs);
        }
    }
    if (!st().hasCurrent) {
        // Only the format field is written; the rest of info keeps whatever the caller had there.
        putInt(info, XSDK::ImageInfo::FormatOffset, XSDK::FormatNothing);
        return 0;
    }
    // Format -1 is reported as a JPEG with a size no buffer can hold, as XSim_SetPicture
    // describes.
    const std::int32_t size = st().current.format == -1 ? 0x7FFFFFF0 : static_cast<std::int32_t>(st().current.bytes.size());
    putInt(info, XSDK::ImageInfo::FormatOffset, st().current.format == -1 ? XSDK::FormatJpeg : st().current.format);
    putInt(info, XSDK::ImageInfo::DataSizeOffset, size);
    putInt(info, XSDK::ImageInfo::HeightOffset, st().current.height);
    putInt(info, XSDK::ImageInfo::WidthOffset, st().current.width);
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_ReadImage(XSDK::Handle h, unsigned char *buffer, std::uint32_t size)
{
    Call c("XSDK_ReadImage");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    // Fails with the simulator's own error number when nothing is announced or the buffer is
    // smaller than the item; the item stays pending then.
    if (!st().hasCurrent || !buffer || size < st().current.bytes.size())
        return c.fail(0x1001);
    std::memcpy(buffer, st().current.bytes.data(), st().current.bytes.size());
    // Reading consumes the item, so the next ReadImageInfo picks a new one.
    st().hasCurrent = false;
    return 0;
}

XSIM_EXPORT std::int32_t XSDK_DeleteImage(XSDK::Handle h)
{
    Call c("XSDK_DeleteImage");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    // Counts only discarded captures, under the calls key deletedPictures that XSim_Calls reads; a
    // live-view frame is dropped without a count.
    if (st().hasCurrent && st().current.format != XSDK::FormatLiveView)
        ++st().calls["deletedPictures"];
    st().hasCurrent = false;
    return 0;
}

#ifndef MQ_XSIM_NO_ERRNUM
// Left out of the build when MQ_XSIM_NO_ERRNUM is defined; needs no valid handle and reports the
// last error number recorded by any call.
XSIM_EXPORT std::int32_t XSDK_GetErrorNumber(XSDK::Handle, std::int32_t *api, std::int32_t *err)
{
    Call c("XSDK_GetErrorNumber");
    *api = st().lastApi;
    *err = st().lastErr;
    return 0;
}
#endif

XSIM_EXPORT std::int32_t XSDK_GetDeviceInfo(XSDK::Handle h, unsigned char *record)
{
    Call c("XSDK_GetDeviceInfo");
    if (c.badHandle(h))
        return c.fail(XSDK::ErrCommunication);
    // The whole record is zeroed first, so a model shorter than the field ends with a 0 byte.
    std::memset(record, 0, XSDK::DeviceInfoSize);
    // The product name field may be filled to the end of the record without a terminator.
    const size_t room = XSDK::DeviceInfoSize - XSDK::DeviceInfoProductOffset;
    std::memcpy(record + XSDK::DeviceInfoProductOffset, st().model.data(), std::min(room, st().model.size()));
    return 0;
}

// Each macro defines an exported function of that name whose calls are counted under the name
// itself via #fn.
#define XSIM_GET(fn, key, fallback)                                                                         \
    XSIM_EXPORT std::int32_t fn(XSDK::Handle h, std::int32_t *v)                                            \
    {                                                                                                       \
        Call c(#fn);                                                                                        \
        return getInt(c, h, key, fallback, v);                                                              \
    }
#define XSIM_SET(fn, key)                                                                                   \
    XSIM_EXPORT std::int32_t fn(XSDK::Handle h, std::int32_t v)                                             \
    {                                                                                                       \
        Call c(#fn);                                                                                        \
        return setInt(c, h, key, v);                                                                        \
    }
#define XSIM_CAP(fn, key)                                                                                   \
    XSIM_EXPORT std::int32_t fn(XSDK::Handle h, std::int32_t *count, std::int32_t *list)                    \
    {                                                                                                       \
        Call c(#fn);                                                                                        \
        return capList(c, h, key, count, list);                                                             \
    }

// Setters write values and Cap functions read lists, which are separate maps, so a Cap list never
// limits what a Set stores.
XSIM_GET(XSDK_GetSensitivity, "iso", 400)
XSIM_SET(XSDK_SetSensitivity, "iso")
XSIM_CAP(XSDK_CapSensitivity, "iso")
XSIM_GET(XSDK_GetAperture, "aperture", 560)
XSIM_SET(XSDK_SetAperture, "aperture")
XSIM_GET(XSDK_GetLensZoomPos, "zoom", 0)
XSIM_GET(XSDK_GetAEMode, "ae", 1)
XSIM_SET(XSDK_SetAEMode, "ae")
XSIM_CAP(XSDK_CapAEMode, "ae")
XSIM_GET(XSDK_GetExposureBias, "bias", 0)
XSIM_SET(XSDK_SetExposureBias, "bias")
XSIM_CAP(XSDK_CapExposureBias, "bias")
XSIM_GET(XSDK_GetWBMode, "wb", 2)
XSIM_SET(XSDK_SetWBMode, "wb")
XSIM_GET(XSDK_GetWBColorTemp, "kelvin", 5500)
XSIM_SET(XSDK_SetWBColorTemp, "kelvin")

XSIM_EXPORT std::int32_t XSDK_GetShutterSpeed(XSDK::Handle h, std::int32_t *v, std::int32_t *bulb)
{
    // Bulb is always reported off, written before the handle check so even a failing call sets it.
    Call c("XSDK_GetShutterSpeed");
    *bulb = 0;
    return getInt(c, h, "shutter", 8000, v);
}

XSIM_EXPORT std::int32_t XSDK_SetShutterSpeed(XSDK::Handle h, std::int32_t v, std::int32_t)
{
    Call c("XSDK_SetShutterSpeed");
    return setInt(c, h, "shutter", v);
}

XSIM_EXPORT std::int32_t XSDK_CapShutterSpeed(XSDK::Handle h, std::int32_t *count, std::int32_t *list, std::int32_t *bulb)
{
    Call c("XSDK_CapShutterSpeed");
    if (bulb)
        *bulb = 0;
    return capList(c, h, "shutter", count, list);
}

XSIM_EXPORT std::int32_t XSDK_CapAperture(XSDK::Handle h, std::int32_t zoom, std::int32_t *count, std::int32_t *list)
{
    // The empty answer comes before the handle check and the queued errors, so it succeeds even
    // without a session.
    Call c("XSDK_CapAperture");
    // Some lenses list nothing away from their widest zoom position.
    if (zoom != 0 && getValue("emptyAtZoom", 0)) {
        *count = 0;
        return 0;
    }
    return capList(c, h, "aperture", count, list);
}

// ---- test controls ----

XSIM_EXPORT void XSim_Reset()
{
    // Clears the scripted setup and counters but leaves the session, live view, pending pictures
    // and the frame number as they are.
    std::lock_guard g(st().lock);
    State &s = st();
    s.cameras = 0;
    s.unplugged = false;
    s.detectResult = s.openResult = 0;
    s.lastErr = s.lastApi = 0;
    s.frameIntervalMs = 33;
    s.pictureOnShot = true;
    s.pictureDelayMs = 80;
    s.pictureFormat = XSDK::FormatJpeg;
    s.pictureEmpty = false;
    s.releaseStatus = 0x8200;
    s.model = "X-T5";
    s.values.clear();
    s.lists.clear();
    s.errors.clear();
    s.calls.clear();
    s.props.clear();
    s.hangMs.clear();
    s.exitWhileBusy = 0;
}

XSIM_EXPORT void XSim_SetCameras(int n)
{
    std::lock_guard g(st().lock);
    st().cameras = n;
}

// The body drops off the bus (true) or is plugged back in (false).
XSIM_EXPORT void XSim_Unplug(int gone)
{
    std::lock_guard g(st().lock);
    st().unplugged = gone != 0;
}

XSIM_EXPORT void XSim_SetResult(const char *which, int code)
{
    std::lock_guard g(st().lock);
    // Any name but detect or open is ignored; code 0 removes the scripted result.
    if (std::strcmp(which, "detect") == 0)
        st().detectResult = code;
    else if (std::strcmp(which, "open") == 0)
        st().openResult = code;
}

// The next `times` calls of `call` fail with error number `err` ("XSDK_Release:<mode>" and
// "XSDK_SetProp:<code>" name one mode or property).
XSIM_EXPORT void XSim_QueueError(const char *call, int err, int times)
{
    std::lock_guard g(st().lock);
    // Entries go behind any already queued; times of 0 or less queues nothing.
    for (int i = 0; i < times; ++i)
        st().errors[call].push_back(err);
}

XSIM_EXPORT void XSim_SetValue(const char *key, int value)
{
    std::lock_guard g(st().lock);
    st().values[key] = value;
}

XSIM_EXPORT int XSim_Value(const char *key, int fallback)
{
    std::lock_guard g(st().lock);
    return getValue(key, fallback);
}

XSIM_EXPORT void XSim_SetList(const char *key, const int *values, int n)
{
    std::lock_guard g(st().lock);
    st().lists[key].assign(values, values + n);
}

XSIM_EXPORT void XSim_SetModel(const char *model)
{
    std::lock_guard g(st().lock);
    st().model = model;
}

XSIM_EXPORT void XSim_SetFrameIntervalMs(int ms)
{
    std::lock_guard g(st().lock);
    st().frameIntervalMs = ms;
    // The new rate holds from now: a frame due at the old one does not come after all.
    st().nextFrame = Clock::now() + std::chrono::milliseconds(ms);
}

// How a full press answers: whether a picture follows, after how long, in which format, and
// whether it is empty; a format of -1 announces a picture larger than any buffer.
XSIM_EXPORT void XSim_SetPicture(int delivered, int delayMs, int format, int empty)
{
    std::lock_guard g(st().lock);
    // These settings act on later full presses; pictures already queued keep theirs.
    st().pictureOnShot = delivered != 0;
    st().pictureDelayMs = delayMs;
    st().pictureFormat = format;
    st().pictureEmpty = empty != 0;
}

XSIM_EXPORT void XSim_SetReleaseStatus(int status)
{
    std::lock_guard g(st().lock);
    st().releaseStatus = status;
}

XSIM_EXPORT int XSim_Calls(const char *name)
{
    std::lock_guard g(st().lock);
    auto it = st().calls.find(name);
    return it == st().calls.end() ? 0 : it->second;
}

// Number of SetProp writes of `code`; the last value through `value`.
XSIM_EXPORT int XSim_Props(int code, int *value)
{
    std::lock_guard g(st().lock);
    // Scans the whole write log, so value ends holding the latest write of code and stays
    // untouched when there is none.
    int n = 0;
    for (const auto &[c, v] : st().props) {
        if (c == code) {
            ++n;
            if (value)
                *value = v;
        }
    }
    return n;
}

XSIM_EXPORT int XSim_LiveViewOn()
{
    std::lock_guard g(st().lock);
    return st().liveView ? 1 : 0;
}

XSIM_EXPORT int XSim_IsOpen()
{
    std::lock_guard g(st().lock);
    return st().handle != 0 ? 1 : 0;
}

// Calls named `call` stall for up to `ms` (0 lets the stalled ones go).
XSIM_EXPORT void XSim_SetHang(const char *call, int ms)
{
    {
        // A stall already waiting keeps its deadline: only 0 ends it early, and a new positive
        // time applies to calls that start later.
        std::lock_guard g(st().lock);
        st().hangMs[call] = ms;
    }
    st().wake.notify_all();
}

// Sessions the program opened and has not closed.
XSIM_EXPORT int XSim_OpenSessions()
{
    std::lock_guard g(st().lock);
    return static_cast<int>(st().openSessions.size());
}

XSIM_EXPORT int XSim_InFlight()
{
    std::lock_guard g(st().lock);
    return st().inFlight;
}

XSIM_EXPORT int XSim_ExitWhileBusy()
{
    std::lock_guard g(st().lock);
    return st().exitWhileBusy;
}
