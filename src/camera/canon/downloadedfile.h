#pragma once

#include <cstdint>
#include <string>

namespace CameraApp {

struct DownloadedFile {
    std::string name; // as the camera reports it, reduced to a bare file name
    std::string path; // save directory + name
    std::uint64_t size = 0;
};

} // namespace CameraApp
