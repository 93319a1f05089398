// Unplugs and replugs the camera of each brand during live view, through the whole camera stack
// (front, multiplexer, adapter, vendor layer) into the brand's simulated body, and prints per brand:
// cycles done, time per cycle (unplug to frames on screen again: median and slowest), and what the
// simulated SDK still holds afterwards (its object counts must be back to zero).
//   bench_replug [--smoke] [--cycles N] [--brand Canon|Sony|Nikon|Fuji]   (default 100 cycles, every brand)
// Layer timings are the real ones: a Canon body is unplugged only after the front's 2.5 s boot
// window, as disconnect reports inside it are ignored. The Canon layer logs to standard output
// too; the figures are the lines that start with "[replug]".

#include "camera/cameracontroller.h"
#include "camera/nikon/sdkmemory.h"
#include "imaging/imagemailbox.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "platform/fujifilm/sim/xsdksimcontrol.h"
#include "platform/nikon/maid.h"
#include "platform/nikon/sim/maidsimcontrol.h"
#include "platform/sony/sim/crsimcontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Body {
    std::function<void()> unplug;
    std::function<void()> replug;
    std::function<QString()> held; // what the simulated SDK still holds, as text; "" when nothing
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Frames reach the screen: the front's frame signal fires (a viewer is registered).
bool framesFlow(CameraController &camera, int count, int ms)
{
    QSignalSpy frames(&camera, &CameraController::frameReady);
    return QTest::qWaitFor([&] { return frames.count() >= count; }, ms);
}

int runBrand(const QString &brand, Body body, int cycles, const QString &session)
{
    QSettings().setValue("camera_type", brand);
    ImageMailbox mailbox;
    std::vector<double> cycleMs;
    int reconnects = 0;
    {
        auto camera = std::make_unique<CameraController>();
        QTimer *watchdog = camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog"));
        watchdog->stop(); // ticked here, once the body is back, so no back-off pause is measured
        camera->setLiveViewImageProvider(&mailbox);
        camera->setSessionStoragePath(session);
        camera->addLiveViewViewer();
        QSignalSpy finished(camera.get(), &CameraController::connectFinished);
        camera->connectAsync();
        if (!finished.wait(30000) || !finished.first().first().toBool()) {
            std::printf("%s: first connect failed: %s\n", qPrintable(brand), qPrintable(camera->lastError()));
            return 1;
        }
        if (!QTest::qWaitFor([&] { return camera->isLiveViewActive(); }, 10000) || !framesFlow(*camera, 3, 10000)) {
            std::printf("%s: no live view after connecting\n", qPrintable(brand));
            return 1;
        }
        for (int i = 0; i < cycles; ++i) {
            static_cast<void>(QTest::qWaitFor([&] { return !camera->bootWindow(); }, 5000));
            QElapsedTimer clock;
            clock.start();
            body.unplug();
            if (!QTest::qWaitFor([&] { return !camera->isConnected(); }, 15000)) {
                std::printf("%s: cycle %d: the unplug was not noticed\n", qPrintable(brand), i + 1);
                return 1;
            }
            body.replug();
            QTest::qWait(20);
            if (!camera->isConnecting() && !camera->isConnected())
                QMetaObject::invokeMethod(camera.get(), "onWatchdogTimeout");
            const bool back = QTest::qWaitFor([&] { return camera->isConnected() && camera->isLiveViewActive(); }, 30000)
                              && framesFlow(*camera, 3, 15000);
            if (!back) {
                std::printf("%s: cycle %d: no reconnect (%s)\n", qPrintable(brand), i + 1, qPrintable(camera->lastError()));
                return 1;
            }
            ++reconnects;
            cycleMs.push_back(double(clock.elapsed()));
        }
        camera->removeLiveViewViewer();
        camera->setLiveViewImageProvider(nullptr);
    } // the front disconnects and shuts the SDK down
    QTest::qWait(300);
    const QString held = body.held();
    std::printf("[replug] %s: %d cycles, %d reconnects, per cycle median %.0f ms, slowest %.0f ms; left in the SDK: %s\n",
                qPrintable(brand), cycles, reconnects, median(cycleMs),
                cycleMs.empty() ? 0.0 : *std::max_element(cycleMs.begin(), cycleMs.end()),
                held.isEmpty() ? "nothing" : qPrintable(held));
    std::fflush(stdout);
    return held.isEmpty() && reconnects == cycles ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool smoke = qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    int cycles = 100;
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--smoke")
            smoke = true;
        else if (a == "--cycles" && i + 1 < argc)
            cycles = QByteArray(argv[++i]).toInt();
        else if (a == "--brand" && i + 1 < argc)
            only = QString::fromUtf8(argv[++i]);
    }
    if (smoke)
        cycles = 2;
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ProgramData"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    QDir::setCurrent(home.path()); // the Canon layer's own log
    QGuiApplication app(argc, argv);
    const QString session = home.path() + "/session";

    int rc = 0;
    if (only.isEmpty() || only == "Canon") {
        auto sim = std::make_shared<EdsSimulator>();
        EdsSimulator::CameraSpec spec;
        spec.evfWidth = 640;
        spec.evfHeight = 426;
        spec.evfFps = 30;
        const int b = sim->addCamera(spec);
        setEdsApi(sim);
        Body body{[&] { sim->unplugCamera(b); }, [&] { sim->replugCamera(b); }, [&] {
                      QStringList held;
                      if (sim->liveObjects())
                          held << QStringLiteral("%1 objects").arg(sim->liveObjects());
                      if (sim->cameraRefsHeld())
                          held << QStringLiteral("%1 camera references").arg(sim->cameraRefsHeld());
                      if (sim->staleReferenceCalls())
                          held << QStringLiteral("%1 calls on released cameras").arg(sim->staleReferenceCalls());
                      if (sim->hungCalls())
                          held << QStringLiteral("%1 hung calls").arg(sim->hungCalls());
                      return held.join(", ");
                  }};
        rc |= runBrand("Canon", body, cycles, session);
        setEdsApi(nullptr);
    }
    if (only.isEmpty() || only == "Nikon") {
        MaidSimControl sim;
        if (!sim.bind()) {
            std::printf("Nikon: libControlServiceLayer.so must sit next to the benchmark\n");
            return 1;
        }
        sim.reset();
        auto plug = [&] {
            sim.addCamera(21, "Nikon Z 6II", 1);
            sim.setEnumNumbers(Maid::Cap_Sensitivity, 4, std::array{100, 200, 400}.data(), 3, 1);
            sim.setIntCap(Maid::Cap_ShootingMode, Maid::Type_Unsigned2, 0);
            sim.setIntCap(Maid::Cap_LiveViewSelector, Maid::Type_Unsigned2, 0);
        };
        plug();
        const std::size_t blocksBefore = NikonApp::SdkMemory::liveBlocks();
        Body body{[&] {
                      sim.clearCameras();
                      sim.event(Maid::Event_DeviceRemoved);
                  },
                  [&] {
                      plug();
                      sim.event(Maid::Event_DeviceAdded);
                  },
                  [&] {
                      QStringList held;
                      const std::size_t blocks = NikonApp::SdkMemory::liveBlocks();
                      if (blocks > blocksBefore)
                          held << QStringLiteral("%1 memory blocks").arg(blocks - blocksBefore);
                      if (sim.connectedId() != 0)
                          held << QStringLiteral("a connected device");
                      return held.join(", ");
                  }};
        rc |= runBrand("Nikon", body, cycles, session);
    }
    if (only.isEmpty() || only == "Fuji") {
        XSimControl sim;
        if (!sim.bind()) {
            std::printf("Fuji: libXAPI.so must sit next to the benchmark\n");
            return 1;
        }
        sim.reset();
        sim.setCameras(1);
        sim.setModel("X-S20");
        sim.setFrameIntervalMs(33);
        Body body{[&] { sim.unplug(1); }, [&] { sim.unplug(0); }, [&] {
                      QStringList held;
                      if (sim.openSessions())
                          held << QStringLiteral("%1 open sessions").arg(sim.openSessions());
                      if (sim.inFlight())
                          held << QStringLiteral("%1 calls inside").arg(sim.inFlight());
                      return held.join(", ");
                  }};
        rc |= runBrand("Fuji", body, cycles, session);
    }
    // Sony last: once its SDK ran, a process does not switch brands.
    if (only.isEmpty() || only == "Sony") {
        CrSimControl sim;
        if (!sim.bind()) {
            std::printf("Sony: libCr_Core.so must sit next to the benchmark\n");
            return 1;
        }
        sim.reset();
        sim.addCamera("ILCE-7M4");
        Body body{[&] {
                      sim.removeCameras();
                      sim.unplug(0x8201);
                  },
                  [&] { sim.addCamera("ILCE-7M4"); },
                  [&] {
                      QStringList held;
                      if (sim.openDevices())
                          held << QStringLiteral("%1 devices").arg(sim.openDevices());
                      if (sim.liveLists())
                          held << QStringLiteral("%1 camera lists").arg(sim.liveLists());
                      if (sim.livePropertyAnswers())
                          held << QStringLiteral("%1 property answers").arg(sim.livePropertyAnswers());
                      return held.join(", ");
                  }};
        rc |= runBrand("Sony", body, cycles, session);
    }
    return rc;
}
