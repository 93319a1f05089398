#pragma once

// Our own declarations of the Fujifilm X SDK calls, records and codes the Fujifilm layer uses.
// The library (XAPI) is bound at run time by name; see xapilibrary.h.

#include <cstdint>

namespace XSDK {

using Handle = std::int64_t; // the open camera; 0 = none

constexpr std::int32_t Ok = 0;

// Error numbers answered by XSDK_GetErrorNumber.
constexpr std::int32_t ErrBusy1 = 0x1006;
constexpr std::int32_t ErrShootError = 0x1008;
constexpr std::int32_t ErrBusy2 = 0x1016;
constexpr std::int32_t ErrBusy3 = 0x1017;
constexpr std::int32_t ErrCommunication = 0x2001;
constexpr std::int32_t ErrModeRefused = 0x2003;

constexpr bool isBusy(std::int32_t err) { return err == ErrBusy1 || err == ErrBusy2 || err == ErrBusy3; }

constexpr std::int32_t PriorityPC = 2;
constexpr std::int32_t MediaRecordJpeg = 3;
constexpr std::int32_t DriveModeSingle = 4;

// Body mode dial and exposure modes.
constexpr std::int32_t BodyModeSP = 0xE0;
constexpr std::int32_t BodyModeAuto = 0xF0;
constexpr std::int32_t ExposureM = 1;
constexpr std::int32_t ExposureA = 3;
constexpr std::int32_t ExposureS = 4;
constexpr std::int32_t ExposureP = 6;

// Property codes (XSDK_SetProp / XSDK_GetProp / XSDK_CapProp).
constexpr std::int32_t PropLiveViewStart = 0x3301;
constexpr std::int32_t PropLiveViewStop = 0x3302;
constexpr std::int32_t PropLiveViewQuality = 0x3323;
constexpr std::int32_t PropLiveViewSize = 0x3325;
constexpr std::int32_t PropLiveViewMode = 0x332F;
constexpr std::int32_t PropFocusMode = 0x2201;
constexpr std::int32_t PropFocusModeCurrent = 0x2202;
constexpr std::int32_t PropFocusModeList = 0x2209;
constexpr std::int32_t PropFilmSimulationSet = 0x2121;
constexpr std::int32_t PropFilmSimulationGet = 0x2122;
constexpr std::int32_t PropFilmSimulationList = 0x2183;
constexpr std::int32_t FocusAFS = 0x8001;
constexpr std::int32_t FocusManual = 1;

// XSDK_Release modes and the release status bits.
constexpr std::int32_t ReleaseS1Off = 0x0004;
constexpr std::int32_t ReleaseS1On = 0x0200;
constexpr std::int32_t ReleaseS2S1Off = 0x0304;
constexpr std::int32_t StatusReadyMask = 0xA00;
constexpr std::int32_t StatusReady = 0x200;
constexpr std::int32_t StatusFocusLocked = 0x8000;

constexpr std::int32_t WBColorTemp = 0x8007;

// The image-buffer item record filled by XSDK_ReadImageInfo: its size and field offsets.
struct ImageInfo {
    static constexpr int Size = 64;
    static constexpr int FormatOffset = 32;
    static constexpr int DataSizeOffset = 36;
    static constexpr int HeightOffset = 40;
    static constexpr int WidthOffset = 44;
};
constexpr int FormatLiveView = 4;
constexpr int FormatNothing = 5;
constexpr int FormatJpeg = 7;
constexpr int FormatHeic = 18;

// The device information record filled by XSDK_GetDeviceInfo.
constexpr int DeviceInfoSize = 1857;
constexpr int DeviceInfoProductOffset = 512;

constexpr int DetectBufferSize = 1024;

} // namespace XSDK

// Exported function signatures (C linkage, looked up by name). Every call answers 0 on success.
extern "C" {
using XSDK_InitFn = std::int32_t (*)(void *reserved);
using XSDK_ExitFn = std::int32_t (*)(void *library);
using XSDK_DetectFn = std::int32_t (*)(std::int32_t interfaces, char *buffer, const char *deviceName, std::int32_t *count);
using XSDK_OpenExFn = std::int32_t (*)(const char *device, XSDK::Handle *handle, std::int32_t *mode, void *reserved);
using XSDK_HandleFn = std::int32_t (*)(XSDK::Handle handle);
using XSDK_SetIntFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t value);
using XSDK_GetIntFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t *value);
using XSDK_GetTwoIntFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t *a, std::int32_t *b);
using XSDK_CapListFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t *count, std::int32_t *list);
using XSDK_ReleaseFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t mode, std::int32_t *shotOption,
                                        std::int32_t *status);
using XSDK_GetPropFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t code, std::int32_t param, std::int32_t *value);
using XSDK_CapPropFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t code, std::int32_t param,
                                        std::int32_t *count, std::int32_t *list);
// Variadic: the parameter count says how many values follow.
using XSDK_SetPropFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t code, std::int32_t params, ...);
using XSDK_ReadImageInfoFn = std::int32_t (*)(XSDK::Handle handle, unsigned char *info);
using XSDK_ReadImageFn = std::int32_t (*)(XSDK::Handle handle, unsigned char *buffer, std::uint32_t size);
using XSDK_GetDeviceInfoFn = std::int32_t (*)(XSDK::Handle handle, unsigned char *record);
using XSDK_SetShutterSpeedFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t speed, std::int32_t bulb);
using XSDK_CapShutterSpeedFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t *count, std::int32_t *list,
                                                std::int32_t *bulb);
using XSDK_CapApertureFn = std::int32_t (*)(XSDK::Handle handle, std::int32_t zoomPos, std::int32_t *count,
                                            std::int32_t *list);
}
