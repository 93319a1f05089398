#pragma once

#include "camera/capturedphotofinisher.h"
#include "camera/sdk/icameraeventlistener.h"

#include <QString>

#include <atomic>

class CameraController;

// The camera front's listener: turns camera-layer events (on the layer's threads) into texts and
// hands them to the front's report* members, which carry the work over to the front's thread.
// The bridge itself holds no state of the front and changes none. Reports go one way: the front
// only creates and detaches the bridge, it never calls into it.
class CameraEventBridge : public CameraApp::ICameraEventListener
{
public:
    CameraEventBridge() = default;
    ~CameraEventBridge() override = default;

    void onCameraEvent(const CameraApp::CameraEvent &event) override;
    // Null detaches: events that arrive later are dropped.
    void setController(CameraController *controller);

    static QString captureErrorText(quint32 code);
    // The six properties the front shows as labels, and the label of a value (the Canon value
    // tables; values outside them in decimal).
    static bool isLabelledProperty(quint32 id);
    static QString propertyLabel(quint32 id, quint32 value);

    // The finishing job of one captured photo, on the front's one-thread finishing pool: the
    // photo's final path.
    static QString processCapturedPhoto(const QString &ffmpeg, const CapturedPhotoFinisher::Job &job);
    // On the front's thread, once the finishing is done: the photo, or an error for a missing or
    // empty file.
    static void deliverCaptureResult(CameraController *c, const QString &path);

private:
    void handleConnected(CameraController *c, const CameraApp::CameraEvent &event);
    void handleDisconnected(CameraController *c);
    void handleShutterFired(CameraController *c);
    void handleCaptureCompleted(CameraController *c, const CameraApp::CameraEvent &event);
    void handleCaptureError(CameraController *c, const CameraApp::CameraEvent &event);
    void handleLiveViewStarted(CameraController *c);
    void handleLiveViewStopped(CameraController *c);
    void handlePropertyChanged(CameraController *c, const CameraApp::CameraEvent &event);
    void handleDownloadProgress(CameraController *c, const CameraApp::CameraEvent &event);

    // Atomic because layer threads read it while the front detaches on its own thread. No lock
    // is held across a handler: handlers call back into the layer, which may be reporting too.
    std::atomic<CameraController *> m_controller{nullptr};
};
