// Settings through one routine that makes the stream loop stand aside, and the value lists.
#include "camera/fujifilm/fujifacade.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace FujiCam {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Names only SP and AUTO; every other body mode, including 1, comes back as "khac".
const char *bodyModeName(std::int32_t mode)
{
    return mode == XSDK::BodyModeSP ? "SP (Scene Position)" : mode == XSDK::BodyModeAuto ? "AUTO" : "khac";
}

const char *exposureModeName(std::int32_t mode)
{
    switch (mode) {
    case XSDK::ExposureM: return "M (chinh tay)";
    case XSDK::ExposureA: return "A (uu tien khau)";
    case XSDK::ExposureS: return "S (uu tien toc do)";
    case XSDK::ExposureP: return "P (chuong trinh)";
    default: return "khac";
    }
}

} // namespace

// Drops queued live view items so that a setter meets an empty buffer. It stops at the first read
// failure, or at the first item whose low format byte is not live view, so captured pictures stay
// queued. Callers hold the SDK mutex.
void FujiFacade::discardLiveViewFrames(int max)
{
    const XSDK::Handle h = m_handle;
    for (int i = 0; i < max; ++i) {
        unsigned char info[XSDK::ImageInfo::Size] = {};
        if (sdk(&XapiTable::ReadImageInfo, h, info) != 0)
            break;
        std::int32_t format = 0;
        // memcpy reads the format field out of the byte record without assuming alignment.
        std::memcpy(&format, info + XSDK::ImageInfo::FormatOffset, sizeof format);
        if ((format & 0xFF) != XSDK::FormatLiveView)
            break;
        sdk(&XapiTable::DeleteImage, h);
    }
}

// Runs one setter, making up to four attempts. Success returns at once, and an error that is not
// busy stops the loop. Busy with live view on stops live view and retries at once; busy with live
// view off waits 80 ms.
FujiResult FujiFacade::applySetting(const std::string &name, const std::function<std::int32_t()> &setter)
{
    // While any setter is in progress the stream loop keeps out of the library.
    struct Busy {
        std::atomic<std::int32_t> &counter;
        explicit Busy(std::atomic<std::int32_t> &c) : counter(c)
        {
            // Only the first of several concurrent setters sleeps 8 ms before going on; the others
            // start at once. The destructor lowers the count on every return path.
            if (counter.fetch_add(1) == 0)
                sleepMs(8);
        }
        ~Busy() { --counter; }
    } busy(m_busySettings);

    std::int32_t r = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        {
            std::lock_guard lock(m_sdkMutex);
            // Each attempt clears up to six live view items and runs the setter in one lock hold,
            // so no stream call can get between the two.
            discardLiveViewFrames(6);
            r = setter();
        }
        if (r == 0) {
            // While a live view restart is pending, each successful change refreshes
            // m_lastSettingChangeMs.
            if (m_restartPending)
                m_lastSettingChangeMs = nowMs();
            return {};
        }
        if (!XSDK::isBusy(errorNumber()))
            break;
        // Live view is stopped and the attempt repeats without a sleep. m_pauseLogged limits the
        // message to once per pause, and m_restartPending marks that live view was stopped for
        // settings.
        if (m_liveViewOn) {
            if (!m_pauseLogged.exchange(true))
                log(name + ": BUSY khi live view bat → tat LV trong luc chinh thong so, bat lai khi khach ngung tay");
            stopLiveView();
            m_restartPending = true;
            m_lastSettingChangeMs = nowMs();
            continue;
        }
        sleepMs(80);
    }
    if (m_restartPending)
        m_lastSettingChangeMs = nowMs();
    // r keeps the last setter result, so four busy results return the fourth code; the lock is
    // taken so the failure is explained while no other handle call runs.
    std::lock_guard lock(m_sdkMutex);
    return explainSettingFailure(name, r);
}

// Returns success for code 0 without touching the camera. Otherwise it queries the error number
// and rereads the body mode. SP or AUTO explains the failure first; only a refused-mode error
// rereads the exposure mode for the text.
FujiResult FujiFacade::explainSettingFailure(const std::string &name, std::int32_t code)
{
    if (code == 0)
        return {};
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    const std::int32_t err = errorNumber();
    std::int32_t body = -1;
    if (sdk(&XapiTable::GetMode, h, &body) == 0)
        m_bodyMode = body;
    std::string text = name + " failed " + toHexString(code) + " errCode=" + toHexString(err);
    // If the reread fails, the body mode stored earlier is used.
    const std::int32_t mode = m_bodyMode;
    if (mode == XSDK::BodyModeSP || mode == XSDK::BodyModeAuto) {
        text += std::string(" — banh xe che do dang o ") + bodyModeName(mode) + ", than may khoa chinh tay. Xoay sang P/S/A/M.";
    } else if (err == XSDK::ErrModeRefused) {
        std::int32_t ae = -1;
        if (sdk(&XapiTable::GetAEMode, h, &ae) == 0)
            m_exposureMode = ae;
        text += std::string(" — che do phoi sang ") + exposureModeName(m_exposureMode) + " khong cho chinh muc nay tu app";
    }
    log(text);
    return {code, text};
}

FujiResult FujiFacade::applyAperture(const std::string &name, std::int32_t value)
{
    // The lambda captures by reference, which works because applySetting runs it before returning;
    // the handle is read again inside each attempt.
    return applySetting(name, [&] { return sdk(&XapiTable::SetAperture, m_handle.load(), value); });
}

FujiResult FujiFacade::applyExposureBias(const std::string &name, std::int32_t value)
{
    return applySetting(name, [&] { return sdk(&XapiTable::SetExposureBias, m_handle.load(), value); });
}

FujiResult FujiFacade::applyShutterSpeed(const std::string &name, std::int32_t value)
{
    return applySetting(name, [&] { return sdk(&XapiTable::SetShutterSpeed, m_handle.load(), value, std::int32_t(0)); });
}

FujiResult FujiFacade::applyWBMode(const std::string &name, std::int32_t value)
{
    return applySetting(name, [&] { return sdk(&XapiTable::SetWBMode, m_handle.load(), value); });
}

FujiResult FujiFacade::applyWBColorTemp(const std::string &name, std::int32_t kelvin)
{
    return applySetting(name, [&] { return sdk(&XapiTable::SetWBColorTemp, m_handle.load(), kelvin); });
}

FujiResult FujiFacade::applyWBModeColorTemp(const std::string &name)
{
    // Switches the white balance mode to colour temperature without setting a value;
    // applyWBColorTemp sets the Kelvin value.
    return applySetting(name, [&] { return sdk(&XapiTable::SetWBMode, m_handle.load(), XSDK::WBColorTemp); });
}

FujiResult FujiFacade::applySensitivity(const std::string &name, std::int32_t value)
{
    return applySetting(name, [&] { return sdk(&XapiTable::SetSensitivity, m_handle.load(), value); });
}

// Returns an empty list on every failure: not connected, entry missing, or a read error that names
// which readList call failed.
FujiResult FujiFacade::capValues(CapListSlot slot, std::vector<std::int32_t> &list, const std::string &name)
{
    list.clear();
    if (!isConnected())
        return notConnectedResult;
    if (!has(slot))
        return {-1, name + " not available"};
    std::lock_guard lock(m_sdkMutex);
    // The handle is read once under the lock and used for both list calls.
    const XSDK::Handle h = m_handle;
    bool listFailed = false;
    const std::int32_t r = readList([&](std::int32_t *n, std::int32_t *values) { return sdk(slot, h, n, values); }, list,
                                    &listFailed);
    if (r != 0)
        return {r, name + (listFailed ? " list failed" : " count failed")};
    return {};
}

FujiResult FujiFacade::capAperture(std::vector<std::int32_t> &list)
{
    list.clear();
    if (!isConnected())
        return notConnectedResult;
    if (!has(&XapiTable::CapAperture))
        return {-1, "CapAperture not available"};
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    // The aperture list is requested for the lens zoom position; a failed zoom read uses 0.
    std::int32_t zoom = 0;
    if (sdk(&XapiTable::GetLensZoomPos, h, &zoom) != 0)
        zoom = 0;
    std::int32_t n = 0;
    std::int32_t r = sdk(&XapiTable::CapAperture, h, zoom, &n, static_cast<std::int32_t *>(nullptr));
    // A nonzero zoom that yields no count is tried again with 0, e.g. zoom 5 giving n=0 leads to a
    // second count call at 0; a zoom that is already 0 is not retried.
    if ((r != 0 || n < 1) && zoom != 0) {
        log("CapAperture voi zoomPos=" + std::to_string(zoom) + " tra " + std::to_string(n) + " gia tri — thu lai voi 0");
        zoom = 0;
        n = 0;
        r = sdk(&XapiTable::CapAperture, h, zoom, &n, static_cast<std::int32_t *>(nullptr));
    }
    if (r != 0 || n < 1)
        return {r != 0 ? r : -1, "CapAperture count failed"};
    bool listFailed = false;
    // readList repeats the count call before the list call, using the zoom that produced a count.
    r = readList([&](std::int32_t *count, std::int32_t *values) { return sdk(&XapiTable::CapAperture, h, zoom, count, values); },
                 list, &listFailed);
    if (r != 0)
        return {r, listFailed ? "CapAperture list failed" : "CapAperture count failed"};
    log("CapAperture (zoomPos=" + std::to_string(zoom) + "): " + std::to_string(list.size()) + " gia tri");
    return {};
}

bool FujiFacade::capShutterSpeed(std::vector<std::int32_t> &list)
{
    list.clear();
    if (!isConnected() || !has(&XapiTable::CapShutterSpeed))
        return false;
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    std::int32_t bulb = 0;
    // The bulb output lands in a local and is dropped; only a list with at least one entry returns
    // true.
    return readList([&](std::int32_t *n, std::int32_t *values) { return sdk(&XapiTable::CapShutterSpeed, h, n, values, &bulb); },
                    list) == 0;
}

// Each getter's result is ignored, so a failed or missing reader leaves the CurrentValues default,
// and read becomes true as soon as a handle exists. For example, with no GetWBColorTemp export,
// wbColorTemp stays 0.
bool FujiFacade::readCurrentValues(CurrentValues &out)
{
    out = CurrentValues();
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    if (h == 0)
        return false;
    std::int32_t bulb = 0;
    sdk(&XapiTable::GetAEMode, h, &out.aeMode);
    sdk(&XapiTable::GetSensitivity, h, &out.sensitivity);
    sdk(&XapiTable::GetShutterSpeed, h, &out.shutterSpeed, &bulb);
    sdk(&XapiTable::GetAperture, h, &out.aperture);
    sdk(&XapiTable::GetExposureBias, h, &out.exposureBias);
    sdk(&XapiTable::GetWBMode, h, &out.wbMode);
    sdk(&XapiTable::GetWBColorTemp, h, &out.wbColorTemp);
    out.read = true;
    return true;
}

bool FujiFacade::filmSimulations(std::vector<std::int32_t> &list)
{
    list.clear();
    if (!isConnected() || !has(&XapiTable::CapProp))
        return false;
    std::lock_guard lock(m_sdkMutex);
    const XSDK::Handle h = m_handle;
    // Uses the same count-then-list read as the focus mode list in openCamera, but against the
    // film simulation list property.
    return readList([&](std::int32_t *n, std::int32_t *values) {
        return sdk(&XapiTable::CapProp, h, XSDK::PropFilmSimulationList, std::int32_t(2), n, values);
    }, list) == 0;
}

bool FujiFacade::currentFilmSimulation(std::int32_t &value)
{
    if (!isConnected() || !has(&XapiTable::GetProp))
        return false;
    std::lock_guard lock(m_sdkMutex);
    // Returns false with no session or no getter; otherwise value is filled only by the library
    // call.
    return sdk(&XapiTable::GetProp, m_handle.load(), XSDK::PropFilmSimulationGet, std::int32_t(1), &value) == 0;
}

bool FujiFacade::setFilmSimulation(std::int32_t value)
{
    if (!isConnected() || !has(&XapiTable::SetPropValue))
        return false;
    std::int32_t r;
    {
        std::lock_guard lock(m_sdkMutex);
        // The lock covers only the setter call. This path bypasses applySetting, so there is no
        // busy retry and no live view pause.
        r = sdk(&XapiTable::SetPropValue, m_handle.load(), XSDK::PropFilmSimulationSet, std::int32_t(1), value);
    }
    if (r != 0)
        return false;
    log("FilmSimulation → " + toHexString(value));
    return true;
}

} // namespace FujiCam
