#pragma once

// What the Fujifilm tests share: the simulator's controls, a log recorder and a frame recorder.
#include "canontestfixture.h" // RecordingListener

#include "camera/fujifilm/fujicameracontroller.h"
#include "platform/fujifilm/sim/xsdksimcontrol.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct LogRecorder {
    std::mutex m;
    std::vector<std::string> lines;
    void add(const std::string &line)
    {
        std::lock_guard g(m);
        lines.push_back(line);
    }
    bool has(const std::string &part)
    {
        std::lock_guard g(m);
        for (const auto &l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    int count(const std::string &part)
    {
        std::lock_guard g(m);
        int n = 0;
        for (const auto &l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    void clear()
    {
        std::lock_guard g(m);
        lines.clear();
    }
};

// The simulator stamps "MQ<n>" into a comment segment right after the JPEG start marker.
inline int frameStamp(const unsigned char *jpeg, unsigned long long size)
{
    if (size < 8 || jpeg[2] != 0xFF || jpeg[3] != 0xFE)
        return -1;
    const int len = (jpeg[4] << 8 | jpeg[5]) - 2;
    const std::string tag(reinterpret_cast<const char *>(jpeg) + 6, static_cast<size_t>(len));
    return tag.rfind("MQ", 0) == 0 ? std::stoi(tag.substr(2)) : -1;
}

struct FrameRecorder {
    std::mutex m;
    std::vector<int> stamps;
    bool decoded = true;
    size_t size()
    {
        std::lock_guard g(m);
        return stamps.size();
    }
    // A sink that keeps the stamps; the recorder outlives any frame the layer is still handing over.
    static FujiApp::FujiCameraController::FrameSink sink(const std::shared_ptr<FrameRecorder> &rec)
    {
        return [rec](const unsigned char *jpeg, unsigned long long size) {
            const bool ok = !QImage::fromData(jpeg, static_cast<int>(size), "JPEG").isNull();
            std::lock_guard g(rec->m);
            rec->stamps.push_back(frameStamp(jpeg, size));
            rec->decoded = rec->decoded && ok;
        };
    }
};
