#pragma once

#include <cstdint>
#include <vector>

namespace CameraApp {

// One live-view image. In streaming mode the JPEG may live in the controller's persistent stream
// (externalData), valid only until the next download.
struct LiveViewFrameData {
    std::vector<unsigned char> jpeg;
    std::int32_t zoom = 0;
    std::int32_t imagePosition[2] = {0, 0};
    std::int32_t zoomRect[4] = {0, 0, 0, 0};
    std::int32_t coordinateSystem[2] = {0, 0};
    std::vector<unsigned char> histogram; // 4096 bytes when read (single downloads only)
    bool histogramValid = false;
    const unsigned char *externalData = nullptr;
    std::uint64_t externalSize = 0;

    const unsigned char *data() const { return externalData ? externalData : jpeg.data(); }
    std::uint64_t size() const { return externalData ? externalSize : jpeg.size(); }
};

} // namespace CameraApp
