#include "base/backendprobe.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace {

// The few EGL values the probe needs (EGL 1.5).
using EGLDisplay = void *;
using EGLConfig = void *;
using EGLContext = void *;
using EGLBoolean = unsigned int;
using EGLint = int;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglOpenGlBit = 0x0008;
constexpr unsigned kEglOpenGlApi = 0x30A2;
constexpr EGLint kEglContextMajorVersion = 0x3098;
constexpr EGLint kEglContextMinorVersion = 0x30FB;

using GetDisplayFn = EGLDisplay (*)(void *);
using InitializeFn = EGLBoolean (*)(EGLDisplay, EGLint *, EGLint *);
using BindApiFn = EGLBoolean (*)(unsigned);
using ChooseConfigFn = EGLBoolean (*)(EGLDisplay, const EGLint *, EGLConfig *, EGLint, EGLint *);
using CreateContextFn = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint *);
using DestroyContextFn = EGLBoolean (*)(EGLDisplay, EGLContext);
using TerminateFn = EGLBoolean (*)(EGLDisplay);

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

} // namespace

namespace BackendProbe {

QString decide(const Result &result)
{
    if (result.deviceCreated && result.featureLevel > kLevel11_0 - 1 && !result.hardwareBackend.isEmpty())
        return result.hardwareBackend;
    return QStringLiteral("software");
}

Result probeOpenGl()
{
    Result result;
    result.hardwareBackend = QStringLiteral("opengl");

    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return result;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return result;

    Library egl("libEGL.so.1");
    if (!egl.handle)
        return result;
    const auto getDisplay = egl.resolve<GetDisplayFn>("eglGetDisplay");
    const auto initialize = egl.resolve<InitializeFn>("eglInitialize");
    const auto bindApi = egl.resolve<BindApiFn>("eglBindAPI");
    const auto chooseConfig = egl.resolve<ChooseConfigFn>("eglChooseConfig");
    const auto createContext = egl.resolve<CreateContextFn>("eglCreateContext");
    const auto destroyContext = egl.resolve<DestroyContextFn>("eglDestroyContext");
    const auto terminate = egl.resolve<TerminateFn>("eglTerminate");
    if (!getDisplay || !initialize || !bindApi || !chooseConfig || !createContext
        || !destroyContext || !terminate)
        return result;

    EGLDisplay display = getDisplay(nullptr);
    EGLint major = 0, minor = 0;
    if (!display || !initialize(display, &major, &minor))
        return result;

    const EGLint configAttribs[] = {kEglRenderableType, kEglOpenGlBit, kEglNone};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (bindApi(kEglOpenGlApi) && chooseConfig(display, configAttribs, &config, 1, &configCount)
        && configCount > 0) {
        const EGLint modern[] = {kEglContextMajorVersion, 3, kEglContextMinorVersion, 0, kEglNone};
        if (EGLContext context = createContext(display, config, nullptr, modern)) {
            result.deviceCreated = true;
            result.featureLevel = kLevel11_0;
            destroyContext(display, context);
        } else if (EGLContext legacy = createContext(display, config, nullptr, nullptr)) {
            result.deviceCreated = true;
            result.featureLevel = 0xA000;
            destroyContext(display, legacy);
        }
    }
    terminate(display);
    return result;
}

} // namespace BackendProbe
