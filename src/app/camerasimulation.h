#pragma once

// This machine has no vendor camera SDK. With MARQUELAN_CAMERA_SIMULATOR=1 the Canon layer talks
// to the simulated camera body instead, so the kiosk can be run and looked at end to end.
class EdsSimulator;

namespace CameraSimulation {
// Installs the simulated SDK when the environment asks for it; returns whether it did.
bool installFromEnvironment();
// The simulated body's controls (its mode dial, unplugging...), for tests and screenshots; null
// until installFromEnvironment() installed it.
EdsSimulator *simulator();
}
