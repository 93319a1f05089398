/*
 * Finds the Cr_Core shared library in the running program's own folder and binds its exported
 * functions into CrLibrary's function-pointer fields. programFolder reads the executable's path,
 * libraryPath adds the file name to it, and load opens that path and resolves every export. symbol
 * answers further lookups only once load has succeeded. A failed load leaves a default, unloaded
 * object, so load can be called again.
 */
#include "platform/sony/crlibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <type_traits>

std::string CrLibrary::programFolder()
{
    char buf[PATH_MAX];
    // readlink does not NUL-terminate, so the returned length n builds the string and one byte of
    // the buffer is kept spare.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string exe(buf, static_cast<size_t>(n));
    // For example, "/opt/app/bin/prog" gives "/opt/app/bin"; a path with no slash gives an empty
    // folder.
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string CrLibrary::libraryPath()
{
    const std::string folder = programFolder();
    return folder.empty() ? std::string() : folder + "/libCr_Core.so";
}

void *CrLibrary::symbol(const char *name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

bool CrLibrary::load(std::string *why)
{
    // A second call does not reopen the library or rebind anything.
    if (m_handle)
        return true;
    const std::string path = libraryPath();
    // Only an absolute path: a bare name would make dlopen search LD_LIBRARY_PATH and the system.
    if (path.empty() || path.front() != '/') {
        if (why)
            *why = "program folder unknown";
        return false;
    }
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (why)
            *why = std::string("cannot load ") + path;
        return false;
    }
    bool ok = true;
    // The pointer type comes from the field itself. Each missing name overwrites *why, so the last
    // missing export is the one reported, and binding carries on through every name.
    auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name));
        if (!fn) {
            ok = false;
            if (why)
                *why = std::string("missing export ") + name;
        }
    };
    bind(Init, "Init");
    bind(Release, "Release");
    bind(EnumCameraObjects, "EnumCameraObjects");
    bind(Connect, "Connect");
    bind(Disconnect, "Disconnect");
    bind(ReleaseDevice, "ReleaseDevice");
    bind(SetDeviceSetting, "SetDeviceSetting");
    bind(SetSaveInfo, "SetSaveInfo");
    bind(SendCommand, "SendCommand");
    bind(GetLiveViewImageInfo, "GetLiveViewImageInfo");
    bind(GetLiveViewImage, "GetLiveViewImage");
    bind(GetDeviceProperties, "GetDeviceProperties");
    bind(GetSelectDeviceProperties, "GetSelectDeviceProperties");
    bind(ReleaseDeviceProperties, "ReleaseDeviceProperties");
    bind(SetDeviceProperty, "SetDeviceProperty");
    bind(ExecuteControlCodeValue, "ExecuteControlCodeValue");
    // The reset clears every field back to null, so no pointer into the closed library remains and
    // loaded() stays false.
    if (!ok) {
        ::dlclose(h);
        *this = CrLibrary();
        return false;
    }
    // The handle is stored only after every bind succeeded, so loaded() being true means every
    // function pointer is non-null.
    m_handle = h;
    return true;
}
