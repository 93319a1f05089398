// Drives the Canon layer against the simulated camera and prints: connect time, live-view rate at
// the 30 fps setting with the latency from a frame's timestamp to its delivery (median, 99th
// percentile), resident memory over the stream, and the time from takePicture to the completed
// capture of a 6000x4000 JPEG.
//   bench_canonlayer [--smoke] [--seconds N]      (default 600 s of streaming; --smoke: 3 s)

#include "camera/canon/cameracontroller.h"
#include "camera/sdk/icameraeventlistener.h"
#include "platform/edsdk/sim/edssimulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Reads /proc/self/statm, whose second field is the resident page count, and scales it by the page
// size in KiB; with 4096-byte pages, 1000 resident pages give 4000 KiB. If the file cannot be
// read, both fields stay 0 and the result is 0.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes its own copy to sort and picks the element at index floor(p × (n − 1)). With 100 values
// and p = 0.99 that is index 98; with 5 values and p = 0.5 it is index 2. An empty input gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::size_t(std::clamp(p * double(v.size() - 1), 0.0, double(v.size() - 1)));
    return v[i];
}

// Counts CaptureCompleted events under the mutex. waitFor(n) blocks for up to 30 s until the
// running total reaches n and returns false on timeout. Because the count is never reset, the i-th
// shot waits for i.
struct CaptureWaiter : CameraApp::ICameraEventListener {
    std::mutex mutex;
    std::condition_variable cv;
    int completed = 0;
    void onCameraEvent(const CameraApp::CameraEvent &e) override
    {
        if (e.type != CameraApp::CaptureCompleted)
            return;
        std::lock_guard l(mutex);
        ++completed;
        cv.notify_all();
    }
    bool waitFor(int n)
    {
        std::unique_lock l(mutex);
        return cv.wait_for(l, std::chrono::seconds(30), [&] { return completed >= n; });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    int seconds = 600;
    // MQ_BENCH_SMOKE or --smoke forces 3 s whatever --seconds says. --seconds is clamped to at
    // least 1, so a non-numeric value (atoi gives 0) becomes 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke")
            smoke = true;
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    }
    if (smoke)
        seconds = 3;

    QTemporaryDir dir; // the layer's app.log and the captured photos
    QDir::setCurrent(dir.path());
    std::vector<std::string> report;
    // Each report line is cut to 255 characters by snprintf. The lines are printed only after the
    // camera has shut down.
    auto line = [&](const char *fmt, auto... args) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, fmt, args...);
        report.emplace_back(buffer);
    };

    auto sim = std::make_shared<EdsSimulator>();
    EdsSimulator::CameraSpec spec; // 6000x4000 captures, 960x640 live view at 60 frames/s
    sim->addCamera(spec);
    setEdsApi(sim);
    EdsSimulator::captureJpeg(spec.captureWidth, spec.captureHeight); // the camera has its file ready

    auto &camera = CameraApp::CameraController::instance();
    CaptureWaiter waiter;
    camera.initialize();
    camera.addEventListener(&waiter);
    camera.setSaveDirectory(dir.filePath("photos").toStdString());
    QDir().mkpath(dir.filePath("photos"));

    // Connect
    auto t0 = Clock::now();
    if (!camera.connectCamera(0)) {
        std::fprintf(stderr, "connect failed: %s\n", camera.lastError().c_str());
        return 1;
    }
    const double connectMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    line("connect_ms            %.1f   (includes the camera's 1000 ms stabilisation pause)", connectMs);
    if (!smoke)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // past the boot window

    // Live view at the 30 fps setting, as the adapter maps it
    const int fps = 30;
    // Integer division gives 33 ms, so the 30 fps setting asks for about 30.3 frames/s.
    camera.setLiveViewFrameInterval(1000 / fps);
    std::mutex frameMutex;
    std::vector<double> latencies;
    latencies.reserve(std::size_t(seconds) * 40);
    std::size_t frames = 0;
    // The time is taken before the stamp is parsed, so parsing is not counted in the latency.
    // Frames without a readable stamp are neither counted nor timed.
    camera.setLiveViewFrameCallback([&](const unsigned char *jpeg, unsigned long long size) {
        std::int64_t stampNs = 0;
        const auto now = Clock::now().time_since_epoch();
        if (!EdsSimulator::frameStamp(jpeg, size, nullptr, &stampNs))
            return;
        std::lock_guard l(frameMutex);
        ++frames;
        latencies.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - stampNs) / 1e6);
    });
    camera.startLiveView();
    camera.startLiveViewStreaming();
    std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 300 : 1000)); // warm-up
    long rssStart;
    std::size_t framesStart;
    {
        std::lock_guard l(frameMutex);
        framesStart = frames;
        latencies.clear();
    }
    rssStart = residentKiB();
    long rssPeak = rssStart;
    t0 = Clock::now();
    // Memory is sampled once a second, so the peak is the largest of these samples, not a true
    // maximum.
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rssPeak = std::max(rssPeak, residentKiB());
    }
    const double streamed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::size_t framesEnd;
    std::vector<double> lat;
    {
        std::lock_guard l(frameMutex);
        framesEnd = frames;
        lat = latencies;
    }
    const long rssEnd = residentKiB();
    camera.stopLiveViewStreaming();
    camera.stopLiveView();
    // The rate uses the measured duration, not the requested one: for example, 1800 frames over
    // 60.2 s gives 29.90.
    const double rate = double(framesEnd - framesStart) / streamed;
    line("liveview_fps          %.2f   (setting %d, interval %d ms, %.0f s)", rate, fps, 1000 / fps, streamed);
    line("liveview_latency_ms   median %.2f  p99 %.2f   (frame interval %.1f)", percentile(lat, 0.5),
         percentile(lat, 0.99), 1000.0 / fps);
    line("rss_kib               start %ld  end %ld  peak %ld  growth %ld", rssStart, rssEnd, rssPeak, rssEnd - rssStart);

    // Capture
    const int shots = smoke ? 2 : 10;
    std::vector<double> captureMs;
    for (int i = 1; i <= shots; ++i) {
        t0 = Clock::now();
        // A false return from takePicture and a 30 s wait without the i-th completion both end the
        // benchmark.
        if (!camera.takePicture() || !waiter.waitFor(i)) {
            std::fprintf(stderr, "capture %d failed: %s\n", i, camera.lastError().c_str());
            return 1;
        }
        captureMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    line("capture_ms            median %.1f  max %.1f   (%dx%d JPEG, %zu bytes, %d shots)",
         percentile(captureMs, 0.5), *std::max_element(captureMs.begin(), captureMs.end()), spec.captureWidth,
         spec.captureHeight, EdsSimulator::captureJpeg(spec.captureWidth, spec.captureHeight)->size(), shots);

    camera.removeEventListener(&waiter);
    // The callback captures frameMutex, latencies and frames by reference, and the listener is a
    // local too. Both are detached before shutdown so that no late frame or event reaches them.
    camera.setLiveViewFrameCallback({});
    camera.shutdown();
    setEdsApi(nullptr);

    std::printf("\n== bench_canonlayer%s ==\n", smoke ? " (smoke)" : "");
    for (const auto &l : report)
        std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    // Leaves the temporary folder before QTemporaryDir deletes it when main returns.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
