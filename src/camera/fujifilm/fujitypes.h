#pragma once

#include <cstdint>
#include <string>

namespace FujiCam {

// Outcome of a facade operation: 0 success, -1 not connected or entry point missing, otherwise the
// library's own result code.
struct FujiResult {
    std::int32_t code = 0;
    std::string message; // empty on success
    bool ok() const { return code == 0; }
};

inline const FujiResult notConnectedResult{-1, "Camera not connected"};

struct FujiCameraInfo {
    std::int32_t index = 0;
    std::string name;
    std::string detail; // always empty
    std::string port;
};

struct PhotoResult {
    std::string path;
    std::string fileName;
    bool success = false;
};

// What the facade reports to its owner; called on the stream thread or the caller's thread.
class IFujiCameraCallback
{
public:
    virtual ~IFujiCameraCallback() = default;
    virtual void onConnected(const std::string &model) = 0;
    virtual void onDisconnected() = 0;
    virtual void onShutterFired() = 0;
    virtual void onPhotoDownloaded(const PhotoResult &result) = 0;
    virtual void onLiveViewFrame(const unsigned char *bytes, std::uint64_t size) = 0;
    virtual void onLiveViewStateChanged(bool on) = 0;
    virtual void onError(const std::string &text) = 0;
    virtual void onLog(const std::string &text) = 0;
};

// "0x" and eight upper-case hexadecimal digits.
std::string toHexString(std::int32_t value);

} // namespace FujiCam
