/*
 * Binds the X SDK library at run time and runs the opening and closing of a camera session.
 * CallGate counts the calls that are inside the library. initialize closes the gate and waits
 * before the library fills the function table, then reopens it. unload closes the gate and calls
 * Exit and clears the table only after every running call has left. Every call into the library
 * goes through sdk(), and the handle is set and cleared under the SDK mutex. closeCamera stamps
 * m_lastCloseMs, which the next openCamera uses to space a reopen from the previous close.
 */
#include "camera/fujifilm/fujifacade.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace FujiCam {

// Formats the 32 bits as unsigned, eight upper-case hex digits, so -1 prints as 0xFFFFFFFF and
// never with a sign; 16 bytes hold the ten characters and the terminator.
std::string toHexString(std::int32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
    return buf;
}

// Refuses entry once the gate is closed, otherwise counts the caller as inside until its matching
// leave(); checking and counting under one mutex means closeAndWait cannot miss a call that got
// in.
bool CallGate::enter()
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    ++m_inside;
    return true;
}

// Must follow exactly one successful enter(), since this count alone decides when the gate is
// idle; only the last caller to leave wakes closeAndWait.
void CallGate::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_inside == 0)
        m_idle.notify_all();
}

void CallGate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
}

// Closes first so no new call can enter, then waits with a predicate, which returns true at once
// when nobody is inside; on timeout the gate stays closed and only open() lets calls in again.
bool CallGate::closeAndWait(int ms)
{
    std::unique_lock lock(m_mutex);
    m_open = false;
    return m_idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_inside == 0; });
}

FujiFacade::FujiFacade() = default;

FujiFacade::~FujiFacade()
{
    // At process exit: the session and the SDK end with the program.
    closeCamera();
    // Gives running calls one second; if one is still inside, unload returns false and the library
    // stays loaded.
    unload(1000);
}

// Uses the steady clock, so the close-to-open spacing in openCamera does not shift when the wall
// clock changes.
std::int64_t FujiFacade::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FujiFacade::setLogSink(LogSink sink)
{
    std::lock_guard lock(m_logMutex);
    m_logSink = std::move(sink);
}

// Copies the sink under the lock and calls it outside, so a sink that logs again or calls
// setLogSink does not block on m_logMutex.
void FujiFacade::log(const std::string &text)
{
    LogSink sink;
    {
        std::lock_guard lock(m_logMutex);
        sink = m_logSink;
    }
    if (sink)
        sink("[FujiCam] " + text);
}

std::string FujiFacade::saveFolder() const
{
    std::lock_guard lock(m_folderMutex);
    return m_saveFolder;
}

void FujiFacade::setSaveFolder(const std::string &folder)
{
    std::lock_guard lock(m_folderMutex);
    m_saveFolder = folder;
}

bool FujiFacade::initialize(const std::string &folder, std::string *failure)
{
    // An empty folder falls back to the program's folder; a separator is added only when the text
    // does not already end in one, e.g. "lib" becomes "lib/" followed by the file name.
    std::string dir = folder.empty() ? XapiLibrary::programFolder() : folder;
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    const std::string path = dir + XapiLibrary::FileName;
    std::string missing;
    // The table is only ever written while the gate is closed and no call is inside.
    if (!m_gate.closeAndWait(2000) || !m_library.open(path, m_table, &missing)) {
        // A load that failed on a missing export names that export in the log; the failure text is
        // the same whether the wait timed out or the open failed.
        if (!missing.empty())
            log("missing export " + missing);
        *failure = "Failed to load XAPI.dll from: " + path;
        return false;
    }
    log("FujiSDK loaded: " + path);
    // The gate must be reopened before Init, because sdk() refuses every call while the gate is
    // closed.
    m_gate.open();
    // When Init returns nonzero, the library stays loaded with the gate open, so a later unload
    // can still stop and release it.
    const std::int32_t r = sdk(&XapiTable::Init, static_cast<void *>(nullptr));
    if (r != 0) {
        *failure = "XSDK_Init failed: " + toHexString(r);
        return false;
    }
    log("XSDK_Init OK");
    return true;
}

bool FujiFacade::unload(int waitMs)
{
    // Returns false when no library is open, just as it does for a busy library, so the result
    // alone does not tell the two cases apart.
    if (!m_library.isOpen())
        return false;
    if (!m_gate.closeAndWait(waitMs)) {
        // Unloading now would pull the code from under a running call.
        log("XAPI still in use by another thread — library left loaded");
        return false;
    }
    // Exit is called directly and not through sdk(), because the gate is already closed and sdk()
    // would refuse the call.
    if (m_table.Exit) {
        m_table.Exit(m_library.handle());
        log("XSDK_Exit OK");
    }
    // With the gate closed and the table cleared, later has() and sdk() calls get false or -1
    // until initialize fills the table again.
    m_table = XapiTable();
    m_library.close();
    return true;
}

FujiResult FujiFacade::detectCameras(std::vector<FujiCameraInfo> &out)
{
    // The output is cleared first, so every failure returns an empty list.
    out.clear();
    if (!has(&XapiTable::Detect))
        return {-1, "SDK not initialized"};
    char buffer[XSDK::DetectBufferSize] = {};
    std::int32_t count = 0;
    // Only the returned count is used; the buffer contents are never read here.
    const std::int32_t r = sdk(&XapiTable::Detect, std::int32_t(1), buffer, static_cast<const char *>(nullptr), &count);
    if (r != 0)
        return {r, "XSDK_Detect failed: " + toHexString(r)};
    // A count from the library is bounded before it sizes anything.
    count = std::clamp(count, 0, 64);
    log("XSDK_Detect: found " + std::to_string(count) + " camera(s)");
    // Each camera is named only by its position, e.g. a count of 2 gives indices 0 and 1 named
    // "Fujifilm Camera 0" and "Fujifilm Camera 1"; openCamera later turns the index into the ENUM
    // device string.
    for (std::int32_t i = 0; i < count; ++i)
        out.push_back({i, "Fujifilm Camera " + std::to_string(i), {}, "USB"});
    return {};
}

std::int32_t FujiFacade::readList(const ListCall &call, std::vector<std::int32_t> &list, bool *listFailed)
{
    constexpr std::int32_t maxLength = 1024;
    list.clear();
    if (listFailed)
        *listFailed = false;
    std::int32_t n = 0;
    // The first call, with no list, only asks for the count; a failure code or a count below 1
    // ends the read with an empty list.
    std::int32_t r = call(&n, nullptr);
    if (r != 0 || n < 1)
        return r != 0 ? r : -1;
    // The buffer is capped at 1024 entries and n is reset to that size, so the library is told how
    // much room it has; a reported count of 3000 gets a 1024-entry buffer.
    list.resize(static_cast<size_t>(std::min(n, maxLength)));
    n = static_cast<std::int32_t>(list.size());
    r = call(&n, list.data());
    if (r != 0) {
        list.clear();
        if (listFailed)
            *listFailed = true;
        return r;
    }
    // The second call may report fewer entries than the first; the list is cut to that number,
    // never grown, and an empty result counts as failure with -1.
    list.resize(static_cast<size_t>(std::clamp(n, 0, static_cast<std::int32_t>(list.size()))));
    return list.empty() ? -1 : 0;
}

// The SDK mutex is recursive, so explainSettingFailure, which already holds it, can call this
// method.
std::int32_t FujiFacade::errorNumber(std::int32_t *api)
{
    std::lock_guard lock(m_sdkMutex);
    std::int32_t a = 0, err = 0;
    // A failed query returns 0, the same value as no error, and leaves *api untouched.
    if (sdk(&XapiTable::GetErrorNumber, m_handle.load(), &a, &err) != 0)
        return 0;
    if (api)
        *api = a;
    return err;
}

namespace {

// Joins the codes as space-separated hex, e.g. {1, 2} gives "0x00000001 0x00000002".
std::string listText(const std::vector<std::int32_t> &codes)
{
    std::string out;
    for (size_t i = 0; i < codes.size(); ++i)
        out += (i ? " " : "") + toHexString(codes[i]);
    return out;
}

} // namespace

FujiResult FujiFacade::openCamera(const FujiCameraInfo &info, bool reopenAllowed)
{
    // Any earlier session is closed first; this also stops the stream thread and live view, and it
    // stamps the close time that the wait below reads.
    closeCamera();
    const std::int64_t closedAt = m_lastCloseMs;
    // If the last close was less than 1500 ms ago, sleeps for the rest: a close 400 ms ago means
    // an 1100 ms wait. A negative elapsed time skips the wait.
    if (closedAt != 0) {
        const std::int64_t elapsed = nowMs() - closedAt;
        if (elapsed >= 0 && elapsed < 1500) {
            const std::int64_t rest = 1500 - elapsed;
            log("Vua dong may " + std::to_string(elapsed) + "ms truoc — cho them " + std::to_string(rest) +
                "ms cho than may giai phong phien cu");
            std::this_thread::sleep_for(std::chrono::milliseconds(rest));
        }
    }
    // The device string is cut to 15 characters; index 3 gives "ENUM:3".
    const std::string device = ("ENUM:" + std::to_string(info.index)).substr(0, 15);
    XSDK::Handle handle = 0;
    std::int32_t mode = 0;
    std::int32_t r;
    {
        std::lock_guard lock(m_sdkMutex);
        // The handle is published only on success and under the SDK mutex, so no other call that
        // takes the handle sees a half-opened session.
        r = sdk(&XapiTable::OpenEx, device.c_str(), &handle, &mode, static_cast<void *>(nullptr));
        if (r == 0)
            m_handle = handle;
    }
    if (r != 0)
        return {r, "XSDK_OpenEx failed: " + toHexString(r)};
    log("XSDK_OpenEx OK, handle=" + std::to_string(handle) + ", mode=" + toHexString(mode));

    // PC priority, retried while the body says busy.
    bool priorityOk = false;
    int attempts = 0;
    std::int32_t lastErr = 0;
    bool stillBusy = false;
    // Makes up to eight attempts, 150 ms apart. A failure that is not busy stops at once, and only
    // a busy result on the eighth attempt sets stillBusy.
    if (has(&XapiTable::SetPriorityMode)) {
        for (attempts = 1; attempts <= 8; ++attempts) {
            std::int32_t pr;
            {
                std::lock_guard lock(m_sdkMutex);
                pr = sdk(&XapiTable::SetPriorityMode, handle, XSDK::PriorityPC);
            }
            if (pr == 0) {
                priorityOk = true;
                break;
            }
            lastErr = errorNumber();
            if (!XSDK::isBusy(lastErr)) {
                log("SetPriorityMode(PC) failed: " + toHexString(pr) + " errCode=" + toHexString(lastErr) +
                    " — khong retry (khong phai BUSY)");
                break;
            }
            stillBusy = attempts == 8;
            if (!stillBusy)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // When all eight attempts run, the loop leaves attempts at 9, so it is brought back to 8
        // for the log.
        attempts = std::min(attempts, 8);
        // Only the first open may reopen: the recursive call passes false, so a second busy run
        // logs and carries on with the session instead of opening yet again.
        if (!priorityOk && stillBusy && reopenAllowed) {
            log("SetPriorityMode(PC) BUSY (" + toHexString(lastErr) +
                ") — dong han roi mo lai 1 lan cho than may go phien cu");
            closeCamera();
            return openCamera(info, false);
        }
        if (!priorityOk) {
            log("SetPriorityMode(PC) khong thanh cong sau " + std::to_string(attempts) +
                " lan thu, errCode cuoi=" + toHexString(lastErr));
            log("=> Than may dang giu quyen dieu khien: KHONG chinh duoc ISO/khau/toc/WB tu app. Tren may vao MENU > CONNECTION SETTING > PC SHOOT MODE > USB TETHER SHOOTING FIXED roi cam lai cap.");
        }
    }
    // The SDK mutex stays held from here to the unlock for all the reads and logs, so no setting
    // or stream call can interleave with the session setup.
    std::unique_lock lock(m_sdkMutex);
    std::int32_t priority = 0;
    if (has(&XapiTable::GetPriorityMode)) {
        sdk(&XapiTable::GetPriorityMode, handle, &priority);
        log(std::string("PriorityMode sau connect: ") + (priority == XSDK::PriorityPC ? "PC" : "CAMERA") +
            (priorityOk ? " (SetPriorityMode OK)" : " (SetPriorityMode THAT BAI)"));
    }
    // The media record is set only when the PC got priority.
    if (priorityOk && has(&XapiTable::SetMediaRecord)) {
        const std::int32_t mr = sdk(&XapiTable::SetMediaRecord, handle, XSDK::MediaRecordJpeg);
        if (mr != 0)
            log("SetMediaRecord(JPEG) failed: " + toHexString(mr));
    }

    // Release capabilities, logged only; the count from the library is bounded.
    auto logCaps = [&](CapListSlot slot, const char *opening, const char *none) {
        if (!has(slot))
            return;
        std::vector<std::int32_t> codes;
        // readList bounds the count; codes stays empty on any failure, which is logged the same
        // way as an empty list.
        readList([&](std::int32_t *n, std::int32_t *list) { return sdk(slot, handle, n, list); }, codes);
        if (codes.empty())
            log(none);
        else
            log(opening + std::to_string(codes.size()) + " mode): " + listText(codes));
    };
    logCaps(&XapiTable::CapRelease, "CapRelease (", "CapRelease: 0 mode (XSDK_Release KHONG duoc may ho tro?)");
    logCaps(&XapiTable::CapReleaseEx, "CapReleaseEx (", "CapReleaseEx: 0 mode");

    // The body mode and exposure mode are stored for explainSettingFailure; a failed read keeps
    // the values stored earlier.
    std::int32_t body = -1;
    if (sdk(&XapiTable::GetMode, handle, &body) == 0) {
        m_bodyMode = body;
        const char *name = body == XSDK::BodyModeSP ? "SP (Scene Position)" : body == XSDK::BodyModeAuto ? "AUTO" : body == 1 ? "P/S/A/M" : "khac";
        log(std::string("Che do chup than may: ") + name + " (" + toHexString(body) + ")");
        if (body == XSDK::BodyModeSP || body == XSDK::BodyModeAuto)
            log("CANH BAO: banh xe dang o AUTO/SP — than may khoa het, khong chinh duoc ISO/khau/toc/WB tu PC. Xoay sang P/S/A/M.");
    }
    std::int32_t ae = -1;
    if (sdk(&XapiTable::GetAEMode, handle, &ae) == 0) {
        m_exposureMode = ae;
        const char *name = ae == 1 ? "M (chinh tay)" : ae == 3 ? "A (uu tien khau)" : ae == 4 ? "S (uu tien toc do)" : ae == 6 ? "P (chuong trinh)" : "khac";
        log(std::string("Che do phoi sang: ") + name + " (" + toHexString(ae) + ")");
        if (ae == XSDK::ExposureA)
            log("=> Che do A: TOC DO do may tu chon, danh sach toc do se rong. Muon chinh ca toc do lan khau thi xoay banh xe sang M.");
        else if (ae == XSDK::ExposureS)
            log("=> Che do S: KHAU DO do may tu chon, danh sach khau se rong.");
        else if (ae == XSDK::ExposureP)
            log("=> Che do P: ca toc do lan khau do may tu chon.");
    }

    // Drive mode is forced to single only when the setter is exported; the getter runs around it
    // only for the log, and its result is not checked.
    if (has(&XapiTable::SetDriveMode)) {
        std::int32_t drive = 0;
        const std::int32_t gr = sdk(&XapiTable::GetDriveMode, handle, &drive);
        log("GetDriveMode truoc khi ep: r=" + toHexString(gr) + " driveMode=" + toHexString(drive));
        const std::int32_t sr = sdk(&XapiTable::SetDriveMode, handle, XSDK::DriveModeSingle);
        if (sr == 0) {
            sdk(&XapiTable::GetDriveMode, handle, &drive);
            log("SetDriveMode(S) OK, driveMode hien tai=" + toHexString(drive));
        } else {
            log("CANH BAO: SetDriveMode(S=chup don) that bai: " + toHexString(sr) +
                " — neu banh xe drive dang o CH/CL, may co the ban nhieu anh moi lan chup");
        }
    } else {
        log("CANH BAO: XAPI.dll khong export XSDK_SetDriveMode — khong ep duoc chup don");
    }

    std::int32_t waiting = 0, total = 0;
    if (sdk(&XapiTable::GetBufferCapacity, handle, &waiting, &total) == 0)
        log("Bo dem than may: " + std::to_string(waiting) + "/" + std::to_string(total) + " anh dang cho tai ve");

    // Focus state is reset for each session before the capability read, so a camera without
    // CapProp, or without a manual mode, reports no manual focus.
    m_manualFocus = false;
    m_focusMode = -1;
    if (has(&XapiTable::CapProp)) {
        std::vector<std::int32_t> modes;
        readList([&](std::int32_t *n, std::int32_t *list) {
            return sdk(&XapiTable::CapProp, handle, XSDK::PropFocusModeList, std::int32_t(2), n, list);
        }, modes);
        if (modes.empty()) {
            log("CapFocusMode: may khong tra mode nao — luon chup bang AF");
        } else {
            std::string text;
            for (std::int32_t m : modes) {
                text += toHexString(m) + " ";
                if (m == XSDK::FocusManual)
                    m_manualFocus = true;
            }
            log("CapFocusMode (" + std::to_string(modes.size()) + " mode): " + text +
                (m_manualFocus ? "→ co MF, dung duoc setting tat AF" : "→ KHONG co MF, luon chup bang AF"));
        }
    }
    std::int32_t focus = -1;
    // Reads the current focus mode with count 1 into a single int; on failure m_focusMode keeps
    // -1.
    if (sdk(&XapiTable::GetProp, handle, XSDK::PropFocusModeCurrent, std::int32_t(1), &focus) == 0) {
        m_focusMode = focus;
        log("FocusMode hien tai: " + toHexString(focus));
    }

    std::string model = info.name;
    if (has(&XapiTable::GetDeviceInfo)) {
        // The record is zero-filled before the call; the model falls back to the detected name
        // when the call fails or the product field is empty.
        std::vector<unsigned char> record(XSDK::DeviceInfoSize, 0);
        if (sdk(&XapiTable::GetDeviceInfo, handle, record.data()) == 0) {
            // The name may run to the end of the record without a terminator.
            const char *p = reinterpret_cast<const char *>(record.data()) + XSDK::DeviceInfoProductOffset;
            const std::string product(p, strnlen(p, XSDK::DeviceInfoSize - XSDK::DeviceInfoProductOffset));
            if (!product.empty())
                model = product;
        }
    }
    // The SDK mutex is released before m_connected is set and the callback runs, so listener code
    // does not run while the lock is held.
    lock.unlock();
    m_connected = true;
    log("Connected: " + model);
    if (m_callback)
        m_callback->onConnected(model);
    return {};
}

// Runs with or without a session. The stream thread and live view are stopped first, so nothing
// reads from the handle while it closes. exchange(0) lets only one caller close a given handle and
// stamp m_lastCloseMs.
FujiResult FujiFacade::closeCamera()
{
    stopStreamThread();
    stopLiveView();
    {
        std::lock_guard lock(m_sdkMutex);
        const XSDK::Handle h = m_handle.exchange(0);
        if (h != 0) {
            sdk(&XapiTable::Close, h);
            m_lastCloseMs = nowMs();
            log("Camera disconnected (XSDK_Close)");
        }
    }
    // The flags are reset even when no handle was open, so the facade leaves here in the
    // disconnected state.
    m_connected = false;
    m_liveViewOn = false;
    m_awaitingPicture = false;
    m_awaitingFirstFrame = false;
    m_restartAttempts = 0;
    return {};
}

} // namespace FujiCam
