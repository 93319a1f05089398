/*
 * Default bodies for the optional ICameraSDK operations. Setters that do not apply do nothing or
 * return false, and getters return empty or zero, so an adapter overrides only what its brand
 * supports.
 */
#include "camera/sdk/icamerasdk.h"

ICameraSDK::~ICameraSDK() = default;

void ICameraSDK::setHotplugCallback(HotplugCallback) {}

void ICameraSDK::setPreferredBrand(const std::string &) {}

void ICameraSDK::setLiveViewTargetFps(int) {}

bool ICameraSDK::setCompressionSetting(int) { return false; }

std::string ICameraSDK::exposureModeLabel() { return {}; }

std::string ICameraSDK::exposureModeHint() { return {}; }

bool ICameraSDK::setPictureStyle(int) { return false; }

int ICameraSDK::getPictureStyle() { return 0; }

bool ICameraSDK::setWBShift(int, int) { return false; }

// Both outputs are zeroed even though the call fails, and a null pointer for either one is
// allowed.
bool ICameraSDK::getWBShift(int *ba, int *mg)
{
    if (ba)
        *ba = 0;
    if (mg)
        *mg = 0;
    return false;
}

// Writes 0 before failing, so a caller that ignores the result still reads a defined value.
bool ICameraSDK::getPropertyValue(int, int *value)
{
    if (value)
        *value = 0;
    return false;
}

bool ICameraSDK::releaseUILock() { return false; }

bool ICameraSDK::acquireUILock() { return false; }
