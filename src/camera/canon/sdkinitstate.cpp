/*
 * Keeps one process-wide flag, guarded by a mutex, that records whether the SDK is initialised.
 * Repeated ensureInitialized calls therefore reach the SDK only once, and terminate reaches it
 * only after a successful initialisation.
 */
#include "camera/canon/sdkinitstate.h"

#include "camera/canon/canonlog.h"
#include "platform/edsdk/edsdk.h"

#include <mutex>

namespace CameraApp {

namespace {
std::mutex g_mutex;
bool g_initialized = false;
} // namespace

Result SdkInitState::ensureInitialized()
{
    std::lock_guard lock(g_mutex);
    if (g_initialized)
        return {};
    const EdsError e = edsApi()->initializeSDK();
    if (e)
        return makeEdsResult(e, "EdsInitializeSDK");
    g_initialized = true;
    logLine(LogInfo, "EDSDK initialized successfully");
    return {};
}

void SdkInitState::terminate()
{
    std::lock_guard lock(g_mutex);
    if (!g_initialized)
        return;
    const EdsError e = edsApi()->terminateSDK();
    // The flag is cleared even when termination reports an error, so a later ensureInitialized
    // tries a fresh initialisation.
    g_initialized = false;
    if (e)
        makeEdsResult(e, "EdsTerminateSDK");
    else
        logLine(LogInfo, "EDSDK terminated");
}

bool SdkInitState::isInitialized()
{
    std::lock_guard lock(g_mutex);
    return g_initialized;
}

} // namespace CameraApp
