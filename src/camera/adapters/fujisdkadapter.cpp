/*
 * Maps the generic camera interface onto the controller singleton and its facade, translating
 * between the camera's native integers and the generic labels and codes. Most operations run
 * inside guarded(), which turns an exception into a stored last error and a fallback result.
 * Option lists come live from the facade's capability queries and current values, formatted by the
 * static label helpers. Setters map a label or generic code back to a native value. The facade's
 * exposure mode decides whether aperture and shutter speed may be listed or set.
 */
#include "camera/adapters/fujisdkadapter.h"

#include "camera/fujifilm/fujicameracontroller.h"
#include "camera/sdk/camerapropertyids.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

using FujiApp::FujiCameraController;
using FujiCam::FujiResult;

namespace {

// Runs one operation; an exception stores `thrown` ("<operation> threw an exception") as the last
// error and gives `fallback`.
template <class F, class R>
R guarded(FujiCameraController *layer, const char *thrown, R fallback, F &&op)
{
    try {
        return op();
    } catch (...) {
        // The stored text is the fixed message for the operation; the caught exception's own text
        // is not kept.
        layer->setLastError(thrown);
        return fallback;
    }
}

} // namespace

FujiSDKAdapter::FujiSDKAdapter() : m_layer(&FujiCameraController::instance()) {}

// Native apertures are F-numbers times 100, and only one decimal is kept, truncated. For example,
// 560 gives "5.6", 1100 gives "11" and 1250 gives "12.5".
std::string FujiSDKAdapter::apertureLabel(std::int32_t v)
{
    std::string out = std::to_string(v / 100);
    const int tenths = (v % 100) / 10;
    if (tenths != 0)
        out += "." + std::to_string(std::abs(tenths));
    return out;
}

// Values are microseconds. Below one second the label is the rounded reciprocal: 8000 gives
// "1/125" and 33333 gives "1/30". From one second up it is whole seconds, one truncated decimal
// and a trailing quote, so 2500000 gives 2.5". Zero or less gives an empty label.
std::string FujiSDKAdapter::shutterSpeedLabel(std::int32_t v)
{
    if (v <= 0)
        return {};
    if (v < 1000000)
        return "1/" + std::to_string(std::lround(1000000.0 / v));
    std::string out = std::to_string(v / 1000000);
    const int tenths = (v % 1000000) / 100000;
    if (tenths != 0)
        out += "." + std::to_string(tenths);
    return out + "\"";
}

// Takes thirds of a stop. For example, 0 gives "0", 1 gives "+1/3", -2 gives "-2/3", 4 gives "+1
// 1/3" and -6 gives "-2".
std::string FujiSDKAdapter::exposureBiasLabel(std::int32_t t)
{
    if (t == 0)
        return "0";
    const std::string sign = t > 0 ? "+" : "-";
    const int a = std::abs(t);
    if (a < 3)
        return sign + (a == 1 ? "1/3" : "2/3");
    std::string out = sign + std::to_string(a / 3);
    if (a % 3 == 1)
        out += " 1/3";
    else if (a % 3 == 2)
        out += " 2/3";
    return out;
}

// Divides by 10, rounding halves away from zero; it is the inverse of the ×10 in
// exposureBiasTarget. For example, 30 gives 3, 15 gives 2, -15 gives -2 and -14 gives -1.
std::int32_t FujiSDKAdapter::biasToThirds(std::int32_t b)
{
    return b >= 0 ? (b + 5) / 10 : (b - 5) / 10;
}

// Codes 1 to 20 index the name table and 0x8000 shows as AUTO. Any other code gets "Film <n>", so
// every code has a non-empty name, and setPictureStyleName matches against these same strings.
std::string FujiSDKAdapter::filmSimulationName(std::int32_t value)
{
    static const char *const names[] = {"PROVIA / Standard", "Velvia / Vivid", "ASTIA / Soft", "PRO Neg. Hi",
                                        "PRO Neg. Std", "Monochrome", "Monochrome + Ye", "Monochrome + R",
                                        "Monochrome + G", "Sepia", "Classic Chrome", "ACROS", "ACROS + Ye",
                                        "ACROS + R", "ACROS + G", "ETERNA / Cinema", "Classic Neg.",
                                        "ETERNA Bleach Bypass", "Nostalgic Neg.", "REALA ACE"};
    if (value >= 1 && value <= 20)
        return names[value - 1];
    if (value == 0x8000)
        return "AUTO";
    return "Film " + std::to_string(value);
}

// Shade and Cloudy share one native value, which reads back through whiteBalanceLabel as "Shade".
// Codes without a native value give nullopt, and setWhiteBalance then fails without calling the
// layer.
std::optional<std::int32_t> FujiSDKAdapter::whiteBalanceValue(int code)
{
    switch (code) {
    case CameraWhiteBalance::Auto: return 0x0002;
    case CameraWhiteBalance::Daylight: return 0x0004;
    case CameraWhiteBalance::Shade:
    case CameraWhiteBalance::Cloudy: return 0x8006;
    case CameraWhiteBalance::Tungsten: return 0x0006;
    case CameraWhiteBalance::Fluorescent: return 0x8001;
    case CameraWhiteBalance::Custom: return 0x8008;
    case CameraWhiteBalance::ColorTemp: return 0x8007;
    default: return std::nullopt; // Flash, 7 and anything outside 0..9
    }
}

// Several native values collapse to one label: three auto values, a fluorescent range and a custom
// range. An unknown value gives an empty label, which callers treat as Auto.
std::string FujiSDKAdapter::whiteBalanceLabel(std::int32_t v)
{
    if (v == 0x0002 || v == 0x8020 || v == 0x8021)
        return "Auto";
    if (v == 0x0004)
        return "Daylight";
    if (v == 0x0006)
        return "Tungsten";
    if (v >= 0x8001 && v <= 0x8003)
        return "Fluorescent";
    if (v == 0x8006)
        return "Shade";
    if (v == 0x8007)
        return "Color Temp";
    if (v >= 0x8008 && v <= 0x800C)
        return "Custom";
    return {};
}

// Goes through the label, so every value in a range gets the same generic code. Unknown values
// give Auto.
int FujiSDKAdapter::whiteBalanceCode(std::int32_t v)
{
    const std::string label = whiteBalanceLabel(v);
    if (label == "Daylight")
        return CameraWhiteBalance::Daylight;
    if (label == "Tungsten")
        return CameraWhiteBalance::Tungsten;
    if (label == "Fluorescent")
        return CameraWhiteBalance::Fluorescent;
    if (label == "Shade")
        return CameraWhiteBalance::Shade;
    if (label == "Color Temp")
        return CameraWhiteBalance::ColorTemp;
    if (label == "Custom")
        return CameraWhiteBalance::Custom;
    return CameraWhiteBalance::Auto;
}

// Turns microseconds into the generic code, with 96 at 1/30 s and 24 per stop, clamped to 12..160.
// For 1/125 s (8000) the speed is about 2.06 stops faster, giving 96+49=145. For 1 s it is about
// 4.91 stops slower, giving 96-118=-22, which clamps to 12. Zero or less gives 0.
std::int32_t FujiSDKAdapter::shutterSpeedCode(std::int32_t v)
{
    if (v <= 0)
        return 0;
    const double stops = std::log2((1.0 / 30.0) / (v / 1000000.0));
    const long code = 96 + std::lround(24.0 * stops);
    return static_cast<std::int32_t>(std::clamp(code, 12L, 160L));
}

// Generic codes are eighths of a stop. Multiplying by 3/8 gives thirds, rounded, and ×10 gives the
// native scale. For example, code 8 gives 30, code 3 gives 10 (1.125 rounds to 1) and code -5
// gives -20.
std::int32_t FujiSDKAdapter::exposureBiasTarget(int code)
{
    return static_cast<std::int32_t>(std::lround(code * 3.0 / 8.0) * 10);
}

std::string FujiSDKAdapter::brandName() { return "Fuji"; }

bool FujiSDKAdapter::initialize()
{
    return guarded(m_layer, "initialize threw an exception", false, [&] { return m_layer->initialize(); });
}

void FujiSDKAdapter::shutdown()
{
    guarded(m_layer, "shutdown threw an exception", false, [&] { return m_layer->shutdown(); });
}

void FujiSDKAdapter::setLogCallback(LogCallback callback) { m_layer->setLogSink(std::move(callback)); }
void FujiSDKAdapter::addEventListener(CameraApp::ICameraEventListener *listener) { m_layer->addEventListener(listener); }
void FujiSDKAdapter::removeEventListener(CameraApp::ICameraEventListener *listener) { m_layer->removeEventListener(listener); }

// out is cleared before the guard, so after an exception it holds the cameras added before the
// throw.
bool FujiSDKAdapter::findCameras(std::vector<CameraInfo> &out)
{
    out.clear();
    return guarded(m_layer, "findCameras threw an exception", false, [&] {
        std::vector<CameraDescriptor> found;
        const bool ok = m_layer->findCameras(found);
        for (const auto &c : found)
            out.push_back({c.name, c.port});
        return ok;
    });
}

bool FujiSDKAdapter::ensureStreamThread() { return m_layer->facade().ensureStreamThread(); }

// Checks initialization, then the index against the layer's current camera list, then opens that
// camera and starts the stream thread. Each failure stores its own last error. An opened camera
// still gives false when the stream thread cannot be started.
bool FujiSDKAdapter::connectCamera(int index)
{
    return guarded(m_layer, "connectCamera threw an exception", false, [&] {
        if (!m_layer->isInitialized()) {
            m_layer->setLastError("SDK not initialized");
            return false;
        }
        const auto list = m_layer->cameras();
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            m_layer->setLastError("Camera index out of range");
            return false;
        }
        const FujiResult r = m_layer->facade().openCamera(list[static_cast<size_t>(index)], true);
        if (!r.ok()) {
            m_layer->setLastError(r.message);
            return false;
        }
        return ensureStreamThread();
    });
}

bool FujiSDKAdapter::disconnectCamera()
{
    return guarded(m_layer, "disconnectCamera threw an exception", false, [&] { return m_layer->facade().closeCamera().ok(); });
}

bool FujiSDKAdapter::isConnected() { return m_layer->facade().isConnected(); }

// Shared by takePhoto and takePhotoNoAF, which differ only in the autofocus argument (1 or 0) and
// the text stored on an exception.
bool FujiSDKAdapter::takePicture(const char *thrown, int autofocus)
{
    return guarded(m_layer, thrown, false, [&] {
        const FujiResult r = m_layer->facade().takePicture(autofocus);
        if (!r.ok())
            m_layer->setLastError(r.message);
        return r.ok();
    });
}

bool FujiSDKAdapter::takePhoto() { return takePicture("takePhoto threw an exception", 1); }
bool FujiSDKAdapter::takePhotoNoAF() { return takePicture("takePhotoNoAF threw an exception", 0); }

// The stream thread's result is ignored: live view counts as started once the facade reports
// success.
bool FujiSDKAdapter::startLiveView()
{
    return guarded(m_layer, "startLiveView threw an exception", false, [&] {
        const FujiResult r = m_layer->facade().startLiveView();
        if (!r.ok()) {
            m_layer->setLastError(r.message);
            return false;
        }
        ensureStreamThread();
        return true;
    });
}

bool FujiSDKAdapter::stopLiveView()
{
    return guarded(m_layer, "stopLiveView threw an exception", false, [&] { return m_layer->facade().stopLiveView().ok(); });
}

bool FujiSDKAdapter::startLiveViewStreaming()
{
    return guarded(m_layer, "startLiveViewStreaming threw an exception", false, [&] { return ensureStreamThread(); });
}

// The stream thread keeps running until the camera is closed: it also brings the pictures in.
bool FujiSDKAdapter::stopLiveViewStreaming() { return true; }

void FujiSDKAdapter::setLiveViewFrameCallback(FrameCallback callback) { m_layer->setFrameSink(std::move(callback)); }

// Both outputs are cleared first, so a disconnected camera returns false with both empty.
bool FujiSDKAdapter::getPropertyOptions(int id, std::vector<std::string> &values, std::string &current)
{
    values.clear();
    current.clear();
    return guarded(m_layer, "getPropertyOptions threw an exception", false, [&] {
        auto &facade = m_layer->facade();
        if (!facade.isConnected())
            return false;
        FujiCam::CurrentValues now;
        facade.readCurrentValues(now);
        const std::int32_t mode = facade.exposureMode();
        std::vector<std::int32_t> list;
        switch (id) {
        // A fixed list, not asked from the camera. An unread or unknown current mode shows as
        // Auto.
        case CameraPropertyId::WhiteBalance:
            values = {"Auto", "Daylight", "Shade", "Tungsten", "Fluorescent", "Custom", "Color Temp"};
            if (now.read)
                current = whiteBalanceLabel(now.wbMode);
            if (current.empty())
                current = "Auto";
            return true;
        case CameraPropertyId::Iso:
            if (!facade.capValues(&XapiTable::CapSensitivity, list, "CapSensitivity").ok() || list.empty())
                return false;
            for (std::int32_t v : list)
                if (v > 0)
                    values.push_back(std::to_string(v));
            // A sensitivity of zero or less shows as "Auto", while non-positive entries are left
            // out of values.
            if (now.read)
                current = now.sensitivity <= 0 ? "Auto" : std::to_string(now.sensitivity);
            break;
        case CameraPropertyId::Aperture:
            // In S and P modes success is returned with an empty list; shutter speed is handled
            // the same way in A and P.
            if (mode == XSDK::ExposureS || mode == XSDK::ExposureP)
                return true;
            if (!facade.capAperture(list).ok() || list.empty())
                return false;
            for (std::int32_t v : list)
                if (v > 0)
                    values.push_back(apertureLabel(v));
            if (now.read && now.aperture > 0)
                current = apertureLabel(now.aperture);
            break;
        case CameraPropertyId::ShutterSpeed:
            if (mode == XSDK::ExposureA || mode == XSDK::ExposureP)
                return true;
            if (!facade.capShutterSpeed(list) || list.empty())
                return false;
            for (std::int32_t v : list)
                if (v > 0)
                    values.push_back(shutterSpeedLabel(v));
            if (now.read && now.shutterSpeed > 0)
                current = shutterSpeedLabel(now.shutterSpeed);
            break;
        case CameraPropertyId::ExposureCompensation:
            if (!facade.capValues(&XapiTable::CapExposureBias, list, "CapExposureBias").ok() || list.empty())
                return false;
            for (std::int32_t v : list)
                values.push_back(exposureBiasLabel(biasToThirds(v)));
            if (now.read)
                current = exposureBiasLabel(biasToThirds(now.exposureBias));
            if (current.empty())
                current = "0";
            return true;
        default:
            return false;
        }
        // Cases that break rather than return fall back to the first listed value when the current
        // one was not read.
        if (current.empty() && !values.empty())
            current = values.front();
        return true;
    });
}

// Sends shutter speed or exposure bias through the layer's settingCall with the matching operation
// name and not-available text. present says whether the facade has the setter, and the lambda
// makes the facade call.
bool FujiSDKAdapter::fujiSetting(bool present, std::int32_t value, bool shutter)
{
    auto &facade = m_layer->facade();
    const std::string name = shutter ? "SetShutterSpeed" : "SetExposureBias";
    return m_layer->settingCall(name, present,
                                shutter ? "SetShutterSpeed not available" : "SetExposureBias not available", [&] {
        return shutter ? facade.applyShutterSpeed(name, value) : facade.applyExposureBias(name, value);
    });
}

bool FujiSDKAdapter::setIso(int iso)
{
    return guarded(m_layer, "setIso threw an exception", false, [&] { return m_layer->setSensitivity("SetSensitivity", iso); });
}

// Refused in A and P modes. Otherwise the label must equal the label of one listed native value,
// so only labels produced by getPropertyOptions are accepted.
bool FujiSDKAdapter::setShutterSpeed(const std::string &label)
{
    return guarded(m_layer, "setShutterSpeed threw an exception", false, [&] {
        auto &facade = m_layer->facade();
        const std::int32_t mode = facade.exposureMode();
        if (mode == XSDK::ExposureA || mode == XSDK::ExposureP)
            return false;
        std::vector<std::int32_t> list;
        if (!facade.capShutterSpeed(list))
            return false;
        for (std::int32_t v : list) {
            if (v > 0 && shutterSpeedLabel(v) == label)
                return fujiSetting(facade.has(&XapiTable::SetShutterSpeed), v, true);
        }
        return false;
    });
}

bool FujiSDKAdapter::setAperture(const std::string &label)
{
    return guarded(m_layer, "setAperture threw an exception", false, [&] {
        const std::int32_t mode = m_layer->facade().exposureMode();
        if (mode == XSDK::ExposureS || mode == XSDK::ExposureP)
            return false;
        // Accepts "F/5.6", "f/5.6" or "5.6" and rounds to hundredths, so 5.6 gives 560 and 7.1
        // gives 710. It refuses text that does not start with a number, not-a-number, zero,
        // negatives and values above 1000.
        std::string text = label;
        if (text.size() > 2 && (text[0] == 'F' || text[0] == 'f') && text[1] == '/')
            text = text.substr(2);
        // Not strtod: the booth's locale may write decimals with a comma.
        double f = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), f);
        if (parsed.ec != std::errc() || !(f > 0) || f > 1000)
            return false;
        return m_layer->setAperture("SetAperture", static_cast<std::int32_t>(f * 100 + 0.5));
    });
}

bool FujiSDKAdapter::setWhiteBalance(int code)
{
    return guarded(m_layer, "setWhiteBalance threw an exception", false, [&] {
        const auto value = whiteBalanceValue(code);
        return value && m_layer->setWBMode("SetWBMode", *value);
    });
}

bool FujiSDKAdapter::setColorTemperature(int kelvin)
{
    return guarded(m_layer, "setColorTemperature threw an exception", false, [&] { return m_layer->setWBColorTemp("SetWBColorTemp", kelvin); });
}

// Picks the native value nearest the target, and on a tie the earlier entry wins. For example,
// code 4 targets lround(1.5)*10=20; a target beyond the list's range snaps to its nearest end.
bool FujiSDKAdapter::setExposureCompensation(int code)
{
    return guarded(m_layer, "setExposureCompensation threw an exception", false, [&] {
        auto &facade = m_layer->facade();
        const std::int32_t target = exposureBiasTarget(code);
        std::vector<std::int32_t> list;
        if (!facade.capValues(&XapiTable::CapExposureBias, list, "CapExposureBias").ok() || list.empty())
            return false;
        std::int32_t best = list.front();
        for (std::int32_t v : list) {
            if (std::abs(v - target) < std::abs(best - target))
                best = v;
        }
        return fujiSetting(facade.has(&XapiTable::SetExposureBias), best, false);
    });
}

// The code is not sent to the camera, and the call reports success every time.
bool FujiSDKAdapter::setImageQuality(int) { return true; }

std::string FujiSDKAdapter::pictureStyleLabel() { return "Film Simulation"; }

// Lists a name for every code offered. current stays empty when the current simulation cannot be
// read, and the call still succeeds.
bool FujiSDKAdapter::getPictureStyleList(std::vector<std::string> &names, std::string &current)
{
    names.clear();
    current.clear();
    return guarded(m_layer, "getPictureStyleList threw an exception", false, [&] {
        auto &facade = m_layer->facade();
        std::vector<std::int32_t> list;
        if (!facade.filmSimulations(list))
            return false;
        for (std::int32_t v : list)
            names.push_back(filmSimulationName(v));
        std::int32_t now = 0;
        if (facade.currentFilmSimulation(now))
            current = filmSimulationName(now);
        return true;
    });
}

// Matches by the generated name, so a "Film <n>" label leads back to its code. The first code
// whose name is equal is applied.
bool FujiSDKAdapter::setPictureStyleName(const std::string &name)
{
    return guarded(m_layer, "setPictureStyleName threw an exception", false, [&] {
        auto &facade = m_layer->facade();
        std::vector<std::int32_t> list;
        if (!facade.filmSimulations(list))
            return false;
        for (std::int32_t v : list) {
            if (filmSimulationName(v) == name)
                return facade.setFilmSimulation(v);
        }
        return false;
    });
}

// Empty for modes other than M, A, S and P.
std::string FujiSDKAdapter::exposureModeLabel()
{
    switch (m_layer->facade().exposureMode()) {
    case XSDK::ExposureM: return "M";
    case XSDK::ExposureA: return "A";
    case XSDK::ExposureS: return "S";
    case XSDK::ExposureP: return "P";
    default: return {};
    }
}

// Gives a Vietnamese hint for A, S and P that says which values the body chooses itself and asks
// the user to turn the dial to M. M and other modes give empty text.
std::string FujiSDKAdapter::exposureModeHint()
{
    switch (m_layer->facade().exposureMode()) {
    case XSDK::ExposureA:
        return "Máy đang ở chế độ A — tốc độ chụp do máy tự chọn. Xoay bánh xe sang M nếu muốn chỉnh cả tốc độ.";
    case XSDK::ExposureS:
        return "Máy đang ở chế độ S — khẩu độ do máy tự chọn. Xoay bánh xe sang M nếu muốn chỉnh cả khẩu độ.";
    case XSDK::ExposureP:
        return "Máy đang ở chế độ P — thân máy tự chọn tốc độ, khẩu độ và ISO. Xoay bánh xe trên máy sang M để chỉnh được từ đây.";
    default: return {};
    }
}

// An exception here is swallowed without storing a last error, and the fields set before it are
// returned.
ICameraSDK::ExposureSnapshot FujiSDKAdapter::getExposureSnapshot()
{
    ExposureSnapshot snap;
    try {
        auto &facade = m_layer->facade();
        FujiCam::CurrentValues now;
        if (!facade.isConnected() || !facade.readCurrentValues(now))
            return snap;
        snap.valid = true;
        // ISO and aperture pass through in native units; shutter speed, white balance and bias
        // become generic codes.
        snap.iso = now.sensitivity;
        snap.aperture = now.aperture;
        snap.shutterSpeed = shutterSpeedCode(now.shutterSpeed);
        snap.whiteBalance = whiteBalanceCode(now.wbMode);
        // Native to thirds to eighths: native 30 gives 3 thirds, then 8; native 10 gives 1 third,
        // then lround(2.67)=3.
        snap.exposureCompensation = static_cast<std::int32_t>(std::lround(biasToThirds(now.exposureBias) * 8.0 / 3.0));
        // A colour temperature of zero or less is reported as 5200.
        snap.colorTemperature = now.wbColorTemp > 0 ? now.wbColorTemp : 5200;
    } catch (...) {
    }
    return snap;
}

std::string FujiSDKAdapter::cameraModel() { return m_layer->model(); }
std::string FujiSDKAdapter::lastError() { return m_layer->lastError(); }

// Adds a trailing '/' unless the path already ends in '/' or '\'. An empty path is passed on as it
// is.
void FujiSDKAdapter::setSaveDirectory(const std::string &dir)
{
    std::string folder = dir;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '/';
    m_layer->facade().setSaveFolder(folder);
}
