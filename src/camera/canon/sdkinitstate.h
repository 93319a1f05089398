#pragma once

#include "camera/canon/result.h"

namespace CameraApp {

// The process-wide record of whether the SDK is initialised: each initialisation is matched by at
// most one termination.
class SdkInitState
{
public:
    static Result ensureInitialized(); // initialises when not yet done
    static void terminate();            // terminates when initialised
    static bool isInitialized();
};

} // namespace CameraApp
