#pragma once

// Our own declarations of the few Camera Remote SDK calls, callbacks and codes the Sony layer uses.
// The library (Cr_Core) is bound at run time by name; see crlibrary.h.

#include <cstdint>

namespace SCRSDK {

using CrChar = char16_t; // UTF-16 text
using CrInt32 = std::int32_t;
using CrInt32u = std::uint32_t;
using CrInt64 = std::int64_t;
using CrDeviceHandle = std::int64_t;
using CrError = std::int32_t;

constexpr CrError CrError_None = 0;
constexpr CrError CrError_Connect_Failed = 0x8001;
constexpr CrError CrError_Adaptor_Busy = 0x8402;
constexpr CrError CrError_Api_InvalidCalled = 0x8703;

// Device settings keys passed to SetDeviceSetting.
constexpr CrInt32u Setting_EnableLiveView = 0;
constexpr CrInt32u Setting_Key9 = 9;
constexpr CrInt32u Setting_Key10 = 10;

// One enumerated camera.
class ICrCameraObjectInfo
{
public:
    virtual ~ICrCameraObjectInfo() = default;
    virtual const CrChar *GetModel() const = 0;
    virtual const CrChar *GetId() const = 0;
};

// The enumeration result; freed through Release().
class ICrEnumCameraObjectInfo
{
public:
    virtual ~ICrEnumCameraObjectInfo() = default;
    virtual CrInt32u GetCount() const = 0;
    virtual const ICrCameraObjectInfo *GetCameraObjectInfo(CrInt32u index) const = 0;
    virtual void Release() = 0;
};

// What the SDK calls back on its own threads.
class IDeviceCallback
{
public:
    virtual ~IDeviceCallback() = default;
    virtual void OnConnected(CrInt32u version) = 0;
    virtual void OnDisconnected(CrInt32u error) = 0;
    virtual void OnPropertyChanged() = 0;
    virtual void OnPropertyCodesChanged(CrInt32u num, const CrInt32u *codes) = 0;
    virtual void OnCompleteDownload(const CrChar *filename, CrInt32u type) = 0;
    virtual void OnWarning(CrInt32u warning) = 0;
    virtual void OnError(CrInt32u error) = 0;
    virtual void OnWarningDetail(CrInt32u warning, CrInt32 param1, CrInt32 param2, CrInt32 param3) = 0;
    virtual void OnRemoteTransfer(CrInt32u notify, CrInt32u per, const CrChar *filename) = 0;
    virtual void OnContentsTransfer(CrInt32u notify, std::uint64_t contentHandle, const CrChar *filename) = 0;
};

// Bytes per element of a property's allowed-values list, from the low four bits of its value type.
constexpr int valueTypeWidth(CrInt32u valueType)
{
    switch (valueType & 0xF) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 5: return 16;
    default: return 4;
    }
}

// One device property as the property calls hand it out: the allowed values are packed at the
// width the value type's low four bits give.
struct CrDeviceProperty {
    CrInt32u code = 0;
    CrInt32u valueType = 0;
    std::uint16_t enableFlag = 0;
    std::uint64_t currentValue = 0;
    CrInt32u valuesSize = 0; // bytes
    std::uint8_t *values = nullptr;
};

// Live-view records: the info answers the buffer size the next frame needs; the data block takes a
// buffer and answers where the image bytes are and how many.
struct CrImageInfo {
    CrInt32u bufferSize = 0;
};

struct CrImageDataBlock {
    CrInt32u bufferSize = 0;
    std::uint8_t *buffer = nullptr;
    CrInt32u imageSize = 0;
    std::uint8_t *imageData = nullptr;
};

// The control code the step operations send (one step down or up).
constexpr CrInt32u ControlCode_Step = 0xD2D1;

constexpr CrInt32u Command_Release = 0;
constexpr CrInt32u Command_AFRelease = 7;
constexpr CrInt32u Param_Down = 1;
constexpr CrInt32u Param_Up = 0;

// OnCompleteDownload type of a finished still file.
constexpr CrInt32u Download_Still = 0xFFFFFFFFu;
constexpr CrInt32u Warning_ShutterFired = 0x20011;
constexpr CrInt32u Warning_AFStatus = 0x60001;
constexpr CrInt32u Notify_RemoteTransferDone = 0x20093;

} // namespace SCRSDK

// Exported function signatures (C linkage, looked up by name).
extern "C" {
using CrInitFn = bool (*)(SCRSDK::CrInt32u logtype);
using CrReleaseFn = bool (*)();
using CrEnumCameraObjectsFn = SCRSDK::CrError (*)(SCRSDK::ICrEnumCameraObjectInfo **list, std::uint8_t timeInSec);
using CrConnectFn = SCRSDK::CrError (*)(const SCRSDK::ICrCameraObjectInfo *info, SCRSDK::IDeviceCallback *callback,
                                        SCRSDK::CrDeviceHandle *handle, SCRSDK::CrInt32u openMode,
                                        SCRSDK::CrInt32u reconnect, const char *user, const char *password,
                                        const char *fingerprint, SCRSDK::CrInt32u fingerprintSize,
                                        void *reserved);
using CrDisconnectFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle);
using CrReleaseDeviceFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle);
using CrSetDeviceSettingFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrInt32u key,
                                                 SCRSDK::CrInt32u value);
using CrSetSaveInfoFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, const SCRSDK::CrChar *path,
                                            const SCRSDK::CrChar *prefix, SCRSDK::CrInt32 no);
using CrSendCommandFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrInt32u command,
                                            SCRSDK::CrInt32u param);
using CrGetLiveViewImageInfoFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrImageInfo *info);
using CrGetLiveViewImageFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrImageDataBlock *block);
using CrGetDevicePropertiesFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrDeviceProperty **properties,
                                                    SCRSDK::CrInt32 *count);
using CrGetSelectDevicePropertiesFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrInt32u codeCount,
                                                          const SCRSDK::CrInt32u *codes,
                                                          SCRSDK::CrDeviceProperty **properties, SCRSDK::CrInt32 *count);
using CrReleaseDevicePropertiesFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrDeviceProperty *properties);
using CrSetDevicePropertyFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, const SCRSDK::CrDeviceProperty *property);
using CrExecuteControlCodeValueFn = SCRSDK::CrError (*)(SCRSDK::CrDeviceHandle handle, SCRSDK::CrInt32u code,
                                                        SCRSDK::CrInt64 value);
}
