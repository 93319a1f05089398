/*
 * Binds the simulated Cr_Core's CrSim_* test controls as function pointers from the same library
 * file the Sony layer opens. bind loads that file through its own CrLibrary. dlopen returns the
 * already loaded object for a path that is already open, so the controls act on the same state the
 * layer's SDK calls use. Every pointer is null until bind runs, so bind must return true before
 * any control or appliedSaveFolder is called.
 */
#pragma once

// The simulated Cr_Core's test controls, looked up in the same library the Sony layer opened.
#include "platform/sony/crlibrary.h"

struct CrSimControl {
    void (*reset)() = nullptr;
    void (*addCamera)(const char *model) = nullptr;
    void (*removeCameras)() = nullptr;
    void (*setEnumHangMs)(int ms) = nullptr;
    void (*releaseHang)() = nullptr;
    int (*enumsInFlight)() = nullptr;
    void (*setEnumResult)(int code) = nullptr;
    void (*setConnectResult)(int code) = nullptr;
    void (*setSendOnConnected)(int on) = nullptr;
    void (*setCommandResult)(int code) = nullptr;
    void (*setShotNumber)(int next) = nullptr;
    void (*setLiveViewResult)(int code) = nullptr;
    // Returns how many shutter commands were sent and writes the last command and parameter
    // through the pointers.
    int (*commands)(unsigned *command, unsigned *param) = nullptr;
    int (*calls)(const char *what) = nullptr;
    int (*liveLists)() = nullptr;
    int (*setting)(unsigned key) = nullptr;
    // Copies the folder last passed to SetSaveInfo and returns its full length, even when the copy
    // was cut short.
    int (*saveFolder)(char *buf, int size) = nullptr;
    void (*unplug)(unsigned code) = nullptr;
    void (*completeDownload)(const char *name, unsigned type) = nullptr;
    void (*setProperty)(unsigned code, unsigned valueType, int enable, unsigned long long current,
                        const long long *allowed, int count) = nullptr;
    void (*changeProperty)(unsigned code, unsigned long long current, int namedCodes) = nullptr;
    unsigned long long (*propertyValue)(unsigned code) = nullptr;
    int (*writes)(unsigned code, unsigned long long *value) = nullptr;
    void (*setPropertyResults)(int read, int write) = nullptr;
    int (*livePropertyAnswers)() = nullptr;
    void (*remoteTransfer)(const char *name, unsigned notify, unsigned percent) = nullptr;
    int (*openDevices)() = nullptr;
    // Returns the total number of steps but copies at most max of them, oldest first.
    int (*controlSteps)(long long *values, int max) = nullptr;
    void (*setLiveViewShape)(int header, int noJpeg) = nullptr;

    // True when every control was found (the simulator sits next to the program).
    bool bind()
    {
        // This load succeeds only if every SDK export resolves, so a library missing any SDK
        // function fails here before any control is looked up.
        if (!m_lib.load(nullptr))
            return false;
        bool ok = true;
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_lib.symbol(name));
            // Every lookup still runs and assigns its field, with null where a name is missing; ok
            // becomes false on the first miss and stays false.
            ok = ok && fn;
        };
        get(reset, "CrSim_Reset");
        get(addCamera, "CrSim_AddCamera");
        get(removeCameras, "CrSim_RemoveCameras");
        get(setEnumHangMs, "CrSim_SetEnumHangMs");
        get(releaseHang, "CrSim_ReleaseHang");
        get(enumsInFlight, "CrSim_EnumsInFlight");
        get(setEnumResult, "CrSim_SetEnumResult");
        get(setConnectResult, "CrSim_SetConnectResult");
        get(setSendOnConnected, "CrSim_SetSendOnConnected");
        get(setCommandResult, "CrSim_SetCommandResult");
        get(setShotNumber, "CrSim_SetShotNumber");
        get(setLiveViewResult, "CrSim_SetLiveViewResult");
        get(commands, "CrSim_Commands");
        get(calls, "CrSim_Calls");
        get(liveLists, "CrSim_LiveLists");
        get(setting, "CrSim_Setting");
        get(saveFolder, "CrSim_SaveFolder");
        get(unplug, "CrSim_Unplug");
        get(completeDownload, "CrSim_CompleteDownload");
        get(setProperty, "CrSim_SetProperty");
        get(changeProperty, "CrSim_ChangeProperty");
        get(propertyValue, "CrSim_PropertyValue");
        get(writes, "CrSim_Writes");
        get(setPropertyResults, "CrSim_SetPropertyResults");
        get(livePropertyAnswers, "CrSim_LivePropertyAnswers");
        get(remoteTransfer, "CrSim_RemoteTransfer");
        get(openDevices, "CrSim_OpenDevices");
        get(controlSteps, "CrSim_ControlSteps");
        get(setLiveViewShape, "CrSim_SetLiveViewShape");
        return ok;
    }

    std::string appliedSaveFolder()
    {
        // The simulator terminates the copy at size-1, so buf is always a valid C string; a longer
        // folder comes back cut to 4095 characters.
        char buf[4096];
        saveFolder(buf, sizeof buf);
        return buf;
    }

private:
    // CrLibrary declares no destructor, so this handle stays open after the CrSimControl is gone.
    CrLibrary m_lib;
};
