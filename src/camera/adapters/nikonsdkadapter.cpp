/*
 * Presents the Nikon controller through the generic camera interface by forwarding nearly every
 * call one to one, sometimes under a different method name. The adapter keeps no state beyond the
 * controller pointer, so connection, live view, settings and the last error all live in the
 * controller. Only three places do work of their own: the fixed brand and picture-style texts, the
 * conversion of the camera list, and the copy of the controller's exposure values into a snapshot.
 */
#include "camera/adapters/nikonsdkadapter.h"

#include "camera/nikon/nikoncameracontroller.h"
#include "camera/sdk/camerapropertyids.h"

// Binds to the object that NikonCameraController::instance() returns, so every adapter built this
// way drives that same controller.
NikonSDKAdapter::NikonSDKAdapter() : m_layer(&NikonApp::NikonCameraController::instance()) {}

std::string NikonSDKAdapter::brandName() { return "Nikon"; }
bool NikonSDKAdapter::initialize() { return m_layer->initializeSdk(); }
void NikonSDKAdapter::shutdown() { m_layer->shutdownSdk(); }
void NikonSDKAdapter::setLogCallback(LogCallback callback) { m_layer->setLogCallback(std::move(callback)); }
void NikonSDKAdapter::setHotplugCallback(HotplugCallback callback) { m_layer->setHotplugCallback(std::move(callback)); }
void NikonSDKAdapter::addEventListener(CameraApp::ICameraEventListener *listener) { m_layer->addEventListener(listener); }
void NikonSDKAdapter::removeEventListener(CameraApp::ICameraEventListener *listener) { m_layer->removeEventListener(listener); }

bool NikonSDKAdapter::findCameras(std::vector<CameraInfo> &out)
{
    std::vector<NikonApp::NikonCameraInfo> found;
    const bool ok = m_layer->findCameras(found);
    // The list is cleared whatever the layer reports, so a failed search never leaves an earlier
    // list behind. Entries keep the layer's order and take its name and second fields. The layer's
    // own flag is returned even when the list is empty.
    out.clear();
    for (const auto &c : found)
        out.push_back({c.name, c.second});
    return ok;
}

bool NikonSDKAdapter::connectCamera(int index) { return m_layer->connectCamera(index); }
bool NikonSDKAdapter::disconnectCamera() { return m_layer->disconnect(); }
bool NikonSDKAdapter::isConnected() { return m_layer->isConnected(); }
bool NikonSDKAdapter::takePhoto() { return m_layer->takePhoto(); }
bool NikonSDKAdapter::takePhotoNoAF() { return m_layer->takePhotoNoAF(); }
// The generic start maps to the layer's remote live view call, while stop uses its plain
// stopLiveView.
bool NikonSDKAdapter::startLiveView() { return m_layer->startRemoteLiveView(); }
bool NikonSDKAdapter::stopLiveView() { return m_layer->stopLiveView(); }
bool NikonSDKAdapter::startLiveViewStreaming() { return m_layer->startLiveViewStreaming(); }
bool NikonSDKAdapter::stopLiveViewStreaming() { return m_layer->stopLiveViewStreaming(); }
void NikonSDKAdapter::setLiveViewFrameCallback(FrameCallback callback) { m_layer->setLiveViewFrameCallback(std::move(callback)); }

bool NikonSDKAdapter::getPropertyOptions(int id, std::vector<std::string> &values, std::string &current)
{
    return m_layer->getPropertyOptions(id, values, current);
}

bool NikonSDKAdapter::setIso(int iso) { return m_layer->setIso(iso); }
bool NikonSDKAdapter::setShutterSpeed(const std::string &label) { return m_layer->setShutterSpeed(label); }
bool NikonSDKAdapter::setAperture(const std::string &label) { return m_layer->setAperture(label); }
bool NikonSDKAdapter::setWhiteBalance(int code) { return m_layer->setWhiteBalance(code); }
bool NikonSDKAdapter::setColorTemperature(int kelvin) { return m_layer->setColorTemperature(kelvin); }
bool NikonSDKAdapter::setExposureCompensation(int code) { return m_layer->setExposureCompensation(code); }
bool NikonSDKAdapter::setImageQuality(int code) { return m_layer->setImageQuality(code); }
// A fixed label under which the interface shows this brand's picture styles; the two calls below
// list and set them as Picture Controls.
std::string NikonSDKAdapter::pictureStyleLabel() { return "Picture Control"; }

bool NikonSDKAdapter::getPictureStyleList(std::vector<std::string> &names, std::string &current)
{
    return m_layer->getPictureControlList(names, current);
}

bool NikonSDKAdapter::setPictureStyleName(const std::string &name) { return m_layer->setPictureControl(name); }

ICameraSDK::ExposureSnapshot NikonSDKAdapter::getExposureSnapshot()
{
    const NikonApp::ExposureValues *v = m_layer->exposureValues();
    ExposureSnapshot snap;
    // Valid is set unconditionally, and the layer's exposureBias fills exposureCompensation.
    snap.valid = true;
    snap.iso = v->iso;
    snap.aperture = v->aperture;
    snap.shutterSpeed = v->shutterSpeed;
    snap.whiteBalance = v->whiteBalance;
    snap.exposureCompensation = v->exposureBias;
    // Color temperature alone is fetched through get() by property id rather than from a named
    // field.
    snap.colorTemperature = v->get(CameraPropertyId::ColorTemperature);
    return snap;
}

std::string NikonSDKAdapter::cameraModel() { return m_layer->cameraModel(); }
std::string NikonSDKAdapter::lastError() { return m_layer->lastError(); }
void NikonSDKAdapter::setSaveDirectory(const std::string &dir) { m_layer->setSaveFolder(dir); }
