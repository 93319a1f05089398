/*
 * Gives tests typed access to the simulator's XSim_* controls by loading the simulator library
 * from the program's folder and resolving each control by name. bind() fills every pointer and
 * must have returned true before any of them is called, since a missing symbol leaves its pointer
 * null. setList adapts a brace list to the raw pointer-and-count control.
 */
#pragma once

// The simulated XAPI's test controls, looked up in the library next to the test program (the same
// file the Fujifilm layer loads, so both share one simulated camera).
#include "platform/fujifilm/xapilibrary.h"

#include <dlfcn.h>

#include <initializer_list>
#include <type_traits>
#include <vector>

struct XSimControl {
    void (*reset)() = nullptr;
    void (*setCameras)(int) = nullptr;
    void (*unplug)(int) = nullptr;
    void (*setResult)(const char *, int) = nullptr;
    void (*queueError)(const char *, int, int) = nullptr;
    void (*setValue)(const char *, int) = nullptr;
    int (*value)(const char *, int) = nullptr;
    void (*setListRaw)(const char *, const int *, int) = nullptr;
    void (*setModel)(const char *) = nullptr;
    void (*setFrameIntervalMs)(int) = nullptr;
    void (*setPicture)(int, int, int, int) = nullptr;
    void (*setReleaseStatus)(int) = nullptr;
    int (*calls)(const char *) = nullptr;
    int (*props)(int, int *) = nullptr;
    int (*liveViewOn)() = nullptr;
    int (*isOpen)() = nullptr;
    void (*setHang)(const char *, int) = nullptr;
    int (*inFlight)() = nullptr;
    int (*exitWhileBusy)() = nullptr;
    int (*openSessions)() = nullptr;

    // True when every control was found (the simulator sits next to the program).
    bool bind()
    {
        const std::string path = XapiLibrary::programFolder() + "/" + XapiLibrary::FileName;
        // RTLD_NOW resolves every symbol at load time; if this path is already loaded, dlopen
        // hands back that same instance, so the controls act on the state the layer's calls see.
        void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return false;
        bool ok = true;
        auto get = [&](auto &fn, const char *name) {
            // The field's own pointer type comes from decltype, so one lambda serves every
            // signature; a missing symbol clears ok but the remaining lookups still run.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name));
            ok = ok && fn;
        };
        get(reset, "XSim_Reset");
        get(setCameras, "XSim_SetCameras");
        get(unplug, "XSim_Unplug");
        get(setResult, "XSim_SetResult");
        get(queueError, "XSim_QueueError");
        get(setValue, "XSim_SetValue");
        get(value, "XSim_Value");
        get(setListRaw, "XSim_SetList");
        get(setModel, "XSim_SetModel");
        get(setFrameIntervalMs, "XSim_SetFrameIntervalMs");
        get(setPicture, "XSim_SetPicture");
        get(setReleaseStatus, "XSim_SetReleaseStatus");
        get(calls, "XSim_Calls");
        get(props, "XSim_Props");
        get(liveViewOn, "XSim_LiveViewOn");
        get(isOpen, "XSim_IsOpen");
        get(setHang, "XSim_SetHang");
        get(inFlight, "XSim_InFlight");
        get(exitWhileBusy, "XSim_ExitWhileBusy");
        get(openSessions, "XSim_OpenSessions");
        return ok;
    }

    void setList(const char *key, std::initializer_list<int> values)
    {
        const std::vector<int> v(values);
        // Goes through setListRaw, so bind() must have succeeded first.
        setListRaw(key, v.data(), static_cast<int>(v.size()));
    }
};
