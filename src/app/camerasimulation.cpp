#include "app/camerasimulation.h"

#include "platform/edsdk/edsdk.h"
#include "platform/edsdk/sim/edssimulator.h"

#include <QDebug>
#include <QtGlobal>

#include <memory>

bool CameraSimulation::installFromEnvironment()
{
    if (qEnvironmentVariable("MARQUELAN_CAMERA_SIMULATOR") != QLatin1String("1"))
        return false;
    auto simulator = std::make_shared<EdsSimulator>();
    simulator->addCamera();
    setEdsApi(simulator);
    qWarning() << "[Camera] simulated Canon camera in use (MARQUELAN_CAMERA_SIMULATOR=1)";
    return true;
}
