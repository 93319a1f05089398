/*
 * Binds the simulator's NkSim_* test controls by name into function pointers through a MaidModule,
 * so a test loads the library, calls bind, and then drives and inspects the simulated cameras.
 * dlopen of a file that is already loaded yields that same instance, so when the Nikon layer
 * opened the same file these controls act on the state its entry points use.
 */
#pragma once

// The simulated Nikon control library's test controls, looked up in the same library the Nikon
// layer opens.
#include "platform/nikon/maidmodule.h"

#include <string>
#include <type_traits>

struct MaidSimControl {
    void (*reset)() = nullptr;
    void (*addCamera)(int id, const char *model, int present) = nullptr;
    void (*clearCameras)() = nullptr;
    void (*setResults)(int init, int enumerate, int connect) = nullptr;
    void (*overstateDeviceCount)(int extra) = nullptr;
    int (*calls)(const char *what) = nullptr;
    int (*connectedId)() = nullptr;
    void (*event)(int type) = nullptr;
    int (*savePath)(char *buf, int size) = nullptr;
    void (*setIntCap)(unsigned cap, int dataType, int value) = nullptr;
    void (*setEnumNumbers)(unsigned cap, int width, const int *values, int n, int current) = nullptr;
    void (*setEnumTexts)(unsigned cap, int width, int utf16, const char *const *texts, int n, int current) = nullptr;
    void (*setRange)(unsigned cap, double value, double lower, double upper, int steps, int valueIndex) = nullptr;
    void (*setTextCap)(unsigned cap, const char *text) = nullptr;
    void (*removeCap)(unsigned cap) = nullptr;
    void (*setCapResults)(unsigned cap, int getResult, int setResult) = nullptr;
    void (*truncateArray)(unsigned cap) = nullptr;
    int (*writes)(unsigned cap, int *dataType, int *intValue, double *value) = nullptr;
    void (*queueShot)(int start, int completion) = nullptr;
    void (*setShotFiles)(int jpeg, int nef, int delayMs) = nullptr;
    void (*holdCompletion)(int hold) = nullptr;
    int (*shots)(int *autoFocus, char *folder, int size) = nullptr;
    int (*cancels)() = nullptr;
    void (*setLiveView)(int statusWhenOff, int startResult, int sizeInLength) = nullptr;
    int (*framesSent)() = nullptr;

    // True when every control was found (the simulator sits next to the program).
    bool bind()
    {
        // A second bind reuses the library that is already open and only looks the names up again.
        if (!m_lib.open("libControlServiceLayer.so"))
            return false;
        bool ok = true;
        // Casts the symbol to the field's own pointer type; every control is looked up even after
        // one is missing, so a failed bind still leaves the found pointers set.
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_lib.symbol(name));
            ok = ok && fn;
        };
        get(reset, "NkSim_Reset");
        get(addCamera, "NkSim_AddCamera");
        get(clearCameras, "NkSim_ClearCameras");
        get(setResults, "NkSim_SetResults");
        get(overstateDeviceCount, "NkSim_OverstateDeviceCount");
        get(calls, "NkSim_Calls");
        get(connectedId, "NkSim_ConnectedId");
        get(event, "NkSim_Event");
        get(savePath, "NkSim_SavePath");
        get(setIntCap, "NkSim_SetIntCap");
        get(setEnumNumbers, "NkSim_SetEnumNumbers");
        get(setEnumTexts, "NkSim_SetEnumTexts");
        get(setRange, "NkSim_SetRange");
        get(setTextCap, "NkSim_SetTextCap");
        get(removeCap, "NkSim_RemoveCap");
        get(setCapResults, "NkSim_SetCapResults");
        get(truncateArray, "NkSim_TruncateArray");
        get(writes, "NkSim_Writes");
        get(queueShot, "NkSim_QueueShot");
        get(setShotFiles, "NkSim_SetShotFiles");
        get(holdCompletion, "NkSim_HoldCompletion");
        get(shots, "NkSim_Shots");
        get(cancels, "NkSim_Cancels");
        get(setLiveView, "NkSim_SetLiveView");
        get(framesSent, "NkSim_FramesSent");
        return ok;
    }

    std::string appliedSavePath()
    {
        // NkSim_SavePath truncates to the buffer and terminates it, so a longer path comes back
        // cut to 4095 bytes; savePath must already be bound.
        char buf[4096];
        savePath(buf, sizeof buf);
        return buf;
    }

private:
    // Its destructor leaves the library loaded, so the bound pointers stay callable after this
    // object is gone.
    MaidModule m_lib;
};
