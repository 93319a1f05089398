#include "app/camerasimulation.h"

#include "platform/edsdk/edsdk.h"
#include "platform/edsdk/sim/edssimulator.h"

#include <QDebug>
#include <QtGlobal>

#include <memory>

namespace {

// Names of the simulated calls a developer can make hang, as the camera SDK names them.
struct NamedOp {
    const char *name;
    EdsSimulator::Op op;
};
constexpr NamedOp kOps[] = {
    {"InitializeSDK", EdsSimulator::Op::InitializeSDK},
    {"GetCameraList", EdsSimulator::Op::GetCameraList},
    {"GetDeviceInfo", EdsSimulator::Op::GetDeviceInfo},
    {"OpenSession", EdsSimulator::Op::OpenSession},
    {"CloseSession", EdsSimulator::Op::CloseSession},
    {"SetEventHandler", EdsSimulator::Op::SetEventHandler},
    {"GetPropertyData", EdsSimulator::Op::GetPropertyData},
    {"SetPropertyData", EdsSimulator::Op::SetPropertyData},
    {"UILock", EdsSimulator::Op::UILock},
    {"UIUnLock", EdsSimulator::Op::UIUnLock},
    {"PressShutter", EdsSimulator::Op::PressShutter},
    {"Download", EdsSimulator::Op::Download},
    {"DownloadEvfImage", EdsSimulator::Op::DownloadEvfImage},
};

// Owned by the SDK binding alone; kept here only to be looked at.
std::weak_ptr<EdsSimulator> &installed()
{
    static std::weak_ptr<EdsSimulator> simulator;
    return simulator;
}

} // namespace

EdsSimulator *CameraSimulation::simulator()
{
    return installed().lock().get();
}

bool CameraSimulation::installFromEnvironment()
{
    if (qEnvironmentVariable("MARQUELAN_CAMERA_SIMULATOR") != QLatin1String("1"))
        return false;
    auto simulator = std::make_shared<EdsSimulator>();
    simulator->addCamera();
    // A body that stops answering one kind of call, to rehearse a camera that hangs.
    const QString hang = qEnvironmentVariable("MARQUELAN_CAMERA_SIMULATOR_HANG");
    if (!hang.isEmpty()) {
        bool known = false;
        for (const NamedOp &entry : kOps) {
            if (hang == QLatin1String(entry.name)) {
                simulator->hangNext(entry.op, 1 << 30);
                known = true;
            }
        }
        if (known)
            qWarning() << "[Camera] the simulated camera never answers" << hang;
        else
            qWarning() << "[Camera] MARQUELAN_CAMERA_SIMULATOR_HANG: no such call" << hang;
    }
    setEdsApi(simulator);
    installed() = simulator;
    qWarning() << "[Camera] simulated Canon camera in use (MARQUELAN_CAMERA_SIMULATOR=1)";
    return true;
}
