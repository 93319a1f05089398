#pragma once

#include "platform/fujifilm/xsdk.h"

#include <string>

// The XAPI entry points in the order they are resolved. XSDK_SetProp is kept twice: once for
// calls without a value and once for calls with one.
#define MQ_XAPI_ENTRIES(X)                                                                                  \
    X(XSDK_InitFn, Init, "XSDK_Init", true)                                                                 \
    X(XSDK_ExitFn, Exit, "XSDK_Exit", true)                                                                 \
    X(XSDK_DetectFn, Detect, "XSDK_Detect", true)                                                           \
    X(XSDK_OpenExFn, OpenEx, "XSDK_OpenEx", true)                                                           \
    X(XSDK_HandleFn, Close, "XSDK_Close", true)                                                             \
    X(XSDK_SetIntFn, SetPriorityMode, "XSDK_SetPriorityMode", false)                                        \
    X(XSDK_GetIntFn, GetPriorityMode, "XSDK_GetPriorityMode", false)                                        \
    X(XSDK_SetIntFn, SetMediaRecord, "XSDK_SetMediaRecord", false)                                          \
    X(XSDK_ReleaseFn, ReleaseEx, "XSDK_ReleaseEx", true)                                                    \
    X(XSDK_ReleaseFn, Release, "XSDK_Release", false)                                                       \
    X(XSDK_CapListFn, CapRelease, "XSDK_CapRelease", false)                                                 \
    X(XSDK_CapListFn, CapReleaseEx, "XSDK_CapReleaseEx", false)                                             \
    X(XSDK_GetIntFn, GetDriveMode, "XSDK_GetDriveMode", false)                                              \
    X(XSDK_SetIntFn, SetDriveMode, "XSDK_SetDriveMode", false)                                              \
    X(XSDK_GetIntFn, GetMode, "XSDK_GetMode", false)                                                        \
    X(XSDK_CapListFn, CapMode, "XSDK_CapMode", false)                                                       \
    X(XSDK_CapListFn, CapDriveMode, "XSDK_CapDriveMode", false)                                             \
    X(XSDK_GetIntFn, GetReleaseStatus, "XSDK_GetReleaseStatus", false)                                      \
    X(XSDK_GetTwoIntFn, GetBufferCapacity, "XSDK_GetBufferCapacity", false)                                 \
    X(XSDK_GetPropFn, GetProp, "XSDK_GetProp", false)                                                       \
    X(XSDK_CapPropFn, CapProp, "XSDK_CapProp", false)                                                       \
    X(XSDK_ReadImageInfoFn, ReadImageInfo, "XSDK_ReadImageInfo", true)                                      \
    X(XSDK_ReadImageFn, ReadImage, "XSDK_ReadImage", true)                                                  \
    X(XSDK_HandleFn, DeleteImage, "XSDK_DeleteImage", true)                                                 \
    X(XSDK_GetTwoIntFn, GetErrorNumber, "XSDK_GetErrorNumber", true)                                        \
    X(XSDK_SetPropFn, SetProp, "XSDK_SetProp", true)                                                        \
    X(XSDK_SetPropFn, SetPropValue, "XSDK_SetProp", false)                                                  \
    X(XSDK_GetDeviceInfoFn, GetDeviceInfo, "XSDK_GetDeviceInfo", false)                                     \
    X(XSDK_GetIntFn, GetSensitivity, "XSDK_GetSensitivity", false)                                          \
    X(XSDK_SetIntFn, SetSensitivity, "XSDK_SetSensitivity", false)                                          \
    X(XSDK_CapListFn, CapSensitivity, "XSDK_CapSensitivity", false)                                         \
    X(XSDK_GetTwoIntFn, GetShutterSpeed, "XSDK_GetShutterSpeed", false)                                     \
    X(XSDK_SetShutterSpeedFn, SetShutterSpeed, "XSDK_SetShutterSpeed", false)                               \
    X(XSDK_CapShutterSpeedFn, CapShutterSpeed, "XSDK_CapShutterSpeed", false)                               \
    X(XSDK_GetIntFn, GetAperture, "XSDK_GetAperture", false)                                                \
    X(XSDK_SetIntFn, SetAperture, "XSDK_SetAperture", false)                                                \
    X(XSDK_CapApertureFn, CapAperture, "XSDK_CapAperture", false)                                           \
    X(XSDK_GetIntFn, GetLensZoomPos, "XSDK_GetLensZoomPos", false)                                          \
    X(XSDK_GetIntFn, GetAEMode, "XSDK_GetAEMode", false)                                                    \
    X(XSDK_SetIntFn, SetAEMode, "XSDK_SetAEMode", false)                                                    \
    X(XSDK_CapListFn, CapAEMode, "XSDK_CapAEMode", false)                                                   \
    X(XSDK_GetIntFn, GetExposureBias, "XSDK_GetExposureBias", false)                                        \
    X(XSDK_SetIntFn, SetExposureBias, "XSDK_SetExposureBias", false)                                        \
    X(XSDK_CapListFn, CapExposureBias, "XSDK_CapExposureBias", false)                                       \
    X(XSDK_GetIntFn, GetWBMode, "XSDK_GetWBMode", false)                                                    \
    X(XSDK_SetIntFn, SetWBMode, "XSDK_SetWBMode", false)                                                    \
    X(XSDK_GetIntFn, GetWBColorTemp, "XSDK_GetWBColorTemp", false)                                          \
    X(XSDK_SetIntFn, SetWBColorTemp, "XSDK_SetWBColorTemp", false)

// The table of resolved entry points; a missing one is null.
struct XapiTable {
#define MQ_XAPI_FIELD(type, field, name, required) type field = nullptr;
    MQ_XAPI_ENTRIES(MQ_XAPI_FIELD)
#undef MQ_XAPI_FIELD
};

// The XAPI library bound at run time from an absolute path (never through the loader's search
// path, so a stray copy elsewhere is never picked up).
class XapiLibrary
{
public:
    static constexpr const char *FileName = "libXAPI.so";

    XapiLibrary() = default;
    ~XapiLibrary(); // leaves the library loaded: unloading is the owner's decision
    XapiLibrary(const XapiLibrary &) = delete;
    XapiLibrary &operator=(const XapiLibrary &) = delete;

    // Opens the file and resolves all entries. False when the file cannot be opened (nothing is
    // kept) or a required entry is missing (the library stays open, `missing` names the entry).
    bool open(const std::string &path, XapiTable &table, std::string *missing);
    bool isOpen() const { return m_handle != nullptr; }
    void *handle() const { return m_handle; }
    // Unloads the library; the caller has cleared its table and made sure no call is running.
    void close();

    // Folder of the running program, without a trailing separator; "." when unknown.
    static std::string programFolder();

private:
    void *m_handle = nullptr;
    std::string m_path;
};
