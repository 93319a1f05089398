#pragma once

#include "platform/sony/crsdk.h"

#include <string>
#include <type_traits>

// The Cr_Core library bound at run time. It is opened by absolute path from the running program's
// own folder, never through the loader's search path, so a stray copy elsewhere is never picked up.
struct CrLibrary {
    CrInitFn Init = nullptr;
    CrReleaseFn Release = nullptr;
    CrEnumCameraObjectsFn EnumCameraObjects = nullptr;
    CrConnectFn Connect = nullptr;
    CrDisconnectFn Disconnect = nullptr;
    CrReleaseDeviceFn ReleaseDevice = nullptr;
    CrSetDeviceSettingFn SetDeviceSetting = nullptr;
    CrSetSaveInfoFn SetSaveInfo = nullptr;
    CrSendCommandFn SendCommand = nullptr;
    CrGetLiveViewImageInfoFn GetLiveViewImageInfo = nullptr;
    CrGetLiveViewImageFn GetLiveViewImage = nullptr;
    CrGetDevicePropertiesFn GetDeviceProperties = nullptr;
    CrGetSelectDevicePropertiesFn GetSelectDeviceProperties = nullptr;
    CrReleaseDevicePropertiesFn ReleaseDeviceProperties = nullptr;
    CrSetDevicePropertyFn SetDeviceProperty = nullptr;
    CrExecuteControlCodeValueFn ExecuteControlCodeValue = nullptr;

    bool loaded() const { return m_handle != nullptr; }
    // Opens <program folder>/libCr_Core.so once and resolves every function; false with a reason
    // when the file or a function is missing.
    bool load(std::string *why);
    // Looks up any other export of the opened library (the simulator's test controls).
    void *symbol(const char *name) const;

    static std::string programFolder();
    static std::string libraryPath();

private:
    void *m_handle = nullptr;
};
