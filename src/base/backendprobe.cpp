/*
 * Picks the scene-graph backend by trying to create an OpenGL context through libEGL loaded at run
 * time. probeOpenGl screens out offscreen and display-less runs, resolves the EGL entry points
 * into Egl::Calls and passes them to probeOpenGlWith, which initialises the display, chooses a
 * config, makes and destroys a context, then terminates. decide() turns the resulting Result into
 * a backend name.
 */
#include "base/backendprobe.h"

#include <QtGlobal>

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace BackendProbe::Egl;

// The few EGL values the probe needs (EGL 1.5).
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglOpenGlBit = 0x0008;
constexpr unsigned kEglOpenGlApi = 0x30A2;
constexpr EGLint kEglContextMajorVersion = 0x3098;
constexpr EGLint kEglContextMinorVersion = 0x30FB;
// Initialisation is tried this many times in all; with 20 ms between tries the probe sleeps at
// most 80 ms before giving up.
constexpr int kInitializeAttempts = 5;

// Owns one dlopen handle and closes it when it leaves scope; a failed open leaves handle null,
// which probeOpenGl checks before resolving any symbol.
struct Library
{
    void *handle = nullptr;
    explicit Library(const char *name) : handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename Fn>
    Fn resolve(const char *symbol) const
    {
        return reinterpret_cast<Fn>(dlsym(handle, symbol));
    }
};

// Names of every shared object now mapped into the process; the main program's entry has an empty
// name and is skipped, and returning 0 lets the walk run to the end.
std::set<std::string> loadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string> *>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// Marks every object loaded since `before` as never to be unloaded.
void keepLoadedSince(const std::set<std::string> &before)
{
    for (const std::string &name : loadedObjects()) {
        if (before.count(name))
            continue;
        // Takes a reference that is never dropped; the object is already loaded.
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace

namespace BackendProbe {

QString decide(const Result &result)
{
    // Needs at least level 11_0: a 3.0 context reports 0xB000, which passes, while a legacy
    // context's lower level falls through to software even though a device was made.
    if (result.deviceCreated && result.featureLevel > kLevel11_0 - 1 && !result.hardwareBackend.isEmpty())
        return result.hardwareBackend;
    return QStringLiteral("software");
}

Result probeOpenGl()
{
    // These platforms, and a run without X11 or Wayland, answer through probeOpenGlWith with no
    // calls, so the result names opengl but has no device and decide() picks software.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return probeOpenGlWith({});
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return probeOpenGlWith({});

    Library egl("libEGL.so.1");
    if (!egl.handle)
        return probeOpenGlWith({});
    Egl::Calls calls;
    calls.getDisplay = egl.resolve<Egl::GetDisplayFn>("eglGetDisplay");
    calls.initialize = egl.resolve<Egl::InitializeFn>("eglInitialize");
    calls.bindApi = egl.resolve<Egl::BindApiFn>("eglBindAPI");
    calls.chooseConfig = egl.resolve<Egl::ChooseConfigFn>("eglChooseConfig");
    calls.createContext = egl.resolve<Egl::CreateContextFn>("eglCreateContext");
    calls.destroyContext = egl.resolve<Egl::DestroyContextFn>("eglDestroyContext");
    calls.terminate = egl.resolve<Egl::TerminateFn>("eglTerminate");
    // The snapshot is taken after libEGL itself is open, so only what the EGL calls load gets
    // pinned; the lambda holds the set by reference, which stays valid because probeOpenGlWith
    // finishes before this function returns.
    const std::set<std::string> before = loadedObjects();
    calls.beforeTerminate = [&before] { keepLoadedSince(before); };
    return probeOpenGlWith(calls);
}

Result probeOpenGlWith(const Egl::Calls &egl)
{
    Result result;
    result.hardwareBackend = QStringLiteral("opengl");
    if (!egl.getDisplay || !egl.initialize || !egl.bindApi || !egl.chooseConfig || !egl.createContext
        || !egl.destroyContext || !egl.terminate)
        return result;

    EGLDisplay display = egl.getDisplay(nullptr);
    if (!display)
        return result;
    // Mesa's X11 platform now and then fails its own server connection inside eglInitialize
    // (EGL_BAD_ALLOC, "xcb_connect failed"; a few starts in a hundred here) while the server is
    // fine: one such miss must not put the booth on the software renderer for the whole run.
    EGLint major = 0, minor = 0;
    bool initialized = false;
    for (int attempt = 0; attempt < kInitializeAttempts && !initialized; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        initialized = egl.initialize(display, &major, &minor);
    }
    if (!initialized)
        return result;

    const EGLint configAttribs[] = {kEglRenderableType, kEglOpenGlBit, kEglNone};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // Asks for one config that can render desktop OpenGL; a failed bind or no matching config
    // leaves deviceCreated false.
    if (egl.bindApi(kEglOpenGlApi) && egl.chooseConfig(display, configAttribs, &config, 1, &configCount)
        && configCount > 0) {
        const EGLint modern[] = {kEglContextMajorVersion, 3, kEglContextMinorVersion, 0, kEglNone};
        if (EGLContext context = egl.createContext(display, config, nullptr, modern)) {
            result.deviceCreated = true;
            result.featureLevel = kLevel11_0;
            egl.destroyContext(display, context);
        } else if (EGLContext legacy = egl.createContext(display, config, nullptr, nullptr)) {
            result.deviceCreated = true;
            result.featureLevel = 0xA000;
            egl.destroyContext(display, legacy);
        }
    }
    // The driver is pinned only when a context was made, and terminate runs after every successful
    // initialisation, device or not.
    if (result.deviceCreated && egl.beforeTerminate)
        egl.beforeTerminate();
    egl.terminate(display);
    return result;
}

} // namespace BackendProbe
