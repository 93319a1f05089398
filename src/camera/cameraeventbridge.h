#pragma once

#include "camera/sdk/icameraeventlistener.h"

#include <QString>

class CameraController;

// The camera front's listener: turns camera-layer events (on the layer's threads) into the
// front's state and signals; anything touching exposure properties goes to the front's thread.
class CameraEventBridge : public CameraApp::ICameraEventListener
{
public:
    CameraEventBridge() = default;
    ~CameraEventBridge() override = default;

    void onCameraEvent(const CameraApp::CameraEvent &event) override;
    void setController(CameraController *controller);
    void deliverCaptureResult(const QString &path);

    static QString captureErrorText(quint32 code);

private:
    void handleConnected(const CameraApp::CameraEvent &event);
    void handleDisconnected();
    void handleShutterFired();
    void handleCaptureCompleted(const CameraApp::CameraEvent &event);
    void handleCaptureError(const CameraApp::CameraEvent &event);
    void handleLiveViewStarted();
    void handleLiveViewStopped();
    void handlePropertyChanged(const CameraApp::CameraEvent &event);
    void handleDownloadProgress(const CameraApp::CameraEvent &event);

    CameraController *m_controller = nullptr;
};
