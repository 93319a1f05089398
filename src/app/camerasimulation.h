#pragma once

// This machine has no vendor camera SDK. With MARQUELAN_CAMERA_SIMULATOR=1 the Canon layer talks
// to the simulated camera body instead, so the kiosk can be run and looked at end to end.
namespace CameraSimulation {
// Installs the simulated SDK when the environment asks for it; returns whether it did.
bool installFromEnvironment();
}
