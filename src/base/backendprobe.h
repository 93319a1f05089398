#pragma once

#include <QString>

#include <functional>

// Chooses the scene-graph backend before the application object exists: the hardware backend
// when a device of at least feature level 11_0 can be created, software otherwise. The probe is
// injectable so that the rule is tested without a GPU.
namespace BackendProbe {

struct Result
{
    bool deviceCreated = false;
    unsigned featureLevel = 0;   // Direct3D numbering: 0xB000 is 11_0
    QString hardwareBackend;     // QSG_RHI_BACKEND value that the device stands for
};

using Probe = std::function<Result()>;

inline constexpr unsigned kLevel11_0 = 0xB000;

// "software", or the probe's hardware backend when its device reaches level 11_0.
QString decide(const Result &result);

// The EGL entry points the probe calls, as libEGL exports them; tests hand in their own.
namespace Egl {
using EGLDisplay = void *;
using EGLConfig = void *;
using EGLContext = void *;
using EGLBoolean = unsigned int;
using EGLint = int;
using GetDisplayFn = EGLDisplay (*)(void *);
using InitializeFn = EGLBoolean (*)(EGLDisplay, EGLint *, EGLint *);
using BindApiFn = EGLBoolean (*)(unsigned);
using ChooseConfigFn = EGLBoolean (*)(EGLDisplay, const EGLint *, EGLConfig *, EGLint, EGLint *);
using CreateContextFn = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint *);
using DestroyContextFn = EGLBoolean (*)(EGLDisplay, EGLContext);
using TerminateFn = EGLBoolean (*)(EGLDisplay);
struct Calls
{
    GetDisplayFn getDisplay = nullptr;
    InitializeFn initialize = nullptr;
    BindApiFn bindApi = nullptr;
    ChooseConfigFn chooseConfig = nullptr;
    CreateContextFn createContext = nullptr;
    DestroyContextFn destroyContext = nullptr;
    TerminateFn terminate = nullptr;
    // Called once a context was made, before the display is let go (optional).
    std::function<void()> beforeTerminate;
};
} // namespace Egl

// Linux stand-in for the Direct3D 11 probe: asks EGL for an OpenGL context (3.0 or newer
// counts as level 11_0) and answers with the backend "opengl". Offscreen and minimal platforms
// and a missing display never get a device. The driver libraries it loaded stay loaded: the
// window's own context needs the same driver next, and loading it is most of the probe's cost.
// Safe to run on a worker thread while the GUI thread goes on.
Result probeOpenGl();
// The same with the given EGL calls; a missing call means no device. A display whose
// initialisation fails is tried a few times before the probe gives up.
Result probeOpenGlWith(const Egl::Calls &egl);

} // namespace BackendProbe
