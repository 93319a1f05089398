/*
 * Presents the Sony controller through the generic camera interface, forwarding each call to the
 * matching controller method. Besides the forwards, it supplies the brand and Creative Look
 * labels, converts the camera list and builds the exposure snapshot. Unlike the Nikon snapshot,
 * this one tolerates the controller having no exposure values yet. It also passes on a compression
 * setting that the Fujifilm and Nikon adapters do not declare.
 */
#include "camera/adapters/sonysdkadapter.h"

#include "camera/sdk/camerapropertyids.h"
#include "camera/sony/sonycameracontroller.h"

// Binds to the object that SonyCameraController::instance() returns; the adapter neither creates
// nor frees it.
SonySDKAdapter::SonySDKAdapter() : m_layer(&SonyApp::SonyCameraController::instance()) {}

std::string SonySDKAdapter::brandName() { return "Sony"; }
bool SonySDKAdapter::initialize() { return m_layer->initialize(); }
void SonySDKAdapter::shutdown() { m_layer->shutdown(); }
void SonySDKAdapter::setLogCallback(LogCallback callback) { m_layer->setLogCallback(std::move(callback)); }
void SonySDKAdapter::addEventListener(CameraApp::ICameraEventListener *listener) { m_layer->addEventListener(listener); }
void SonySDKAdapter::removeEventListener(CameraApp::ICameraEventListener *listener) { m_layer->removeEventListener(listener); }

bool SonySDKAdapter::findCameras(std::vector<CameraInfo> &out)
{
    std::vector<SonyApp::SonyCameraInfo> found;
    const bool ok = m_layer->findCameras(found);
    // The list is cleared first, so a failed search never leaves a stale list. Each entry takes
    // the camera's model and port, in the layer's order. The layer's flag is returned unchanged,
    // even for an empty list.
    out.clear();
    for (const auto &c : found)
        out.push_back({c.model, c.port});
    return ok;
}

bool SonySDKAdapter::connectCamera(int index) { return m_layer->connectCamera(index); }
bool SonySDKAdapter::disconnectCamera() { return m_layer->disconnect(); }
bool SonySDKAdapter::isConnected() { return m_layer->isConnected(); }
bool SonySDKAdapter::takePhoto() { return m_layer->takePhoto(); }
bool SonySDKAdapter::takePhotoNoAF() { return m_layer->takePhotoNoAF(); }
bool SonySDKAdapter::startLiveView() { return m_layer->startLiveView(); }
bool SonySDKAdapter::stopLiveView() { return m_layer->stopLiveView(); }
bool SonySDKAdapter::startLiveViewStreaming() { return m_layer->startLiveViewStreaming(); }
bool SonySDKAdapter::stopLiveViewStreaming() { return m_layer->stopLiveViewStreaming(); }
void SonySDKAdapter::setLiveViewFrameCallback(FrameCallback callback) { m_layer->setLiveViewFrameCallback(std::move(callback)); }

bool SonySDKAdapter::getPropertyOptions(int id, std::vector<std::string> &values, std::string &current)
{
    return m_layer->getPropertyOptions(id, values, current);
}

bool SonySDKAdapter::setIso(int iso) { return m_layer->setIso(iso); }
bool SonySDKAdapter::setShutterSpeed(const std::string &label) { return m_layer->setShutterSpeed(label); }
bool SonySDKAdapter::setAperture(const std::string &label) { return m_layer->setAperture(label); }
bool SonySDKAdapter::setWhiteBalance(int code) { return m_layer->setWhiteBalance(code); }
bool SonySDKAdapter::setColorTemperature(int kelvin) { return m_layer->setColorTemperature(kelvin); }
bool SonySDKAdapter::setExposureCompensation(int code) { return m_layer->setExposureCompensation(code); }
bool SonySDKAdapter::setImageQuality(int code) { return m_layer->setImageQuality(code); }
// An extra setting that the Fujifilm and Nikon adapters lack; the index goes to the controller
// unchanged.
bool SonySDKAdapter::setCompressionSetting(int index) { return m_layer->setCompressionSetting(index); }
// A fixed label under which Sony's Creative Looks are listed and chosen through the two calls
// below.
std::string SonySDKAdapter::pictureStyleLabel() { return "Creative Look"; }

bool SonySDKAdapter::getPictureStyleList(std::vector<std::string> &names, std::string &current)
{
    return m_layer->getCreativeLookList(names, current);
}

bool SonySDKAdapter::setPictureStyleName(const std::string &name) { return m_layer->setCreativeLook(name); }

ICameraSDK::ExposureSnapshot SonySDKAdapter::getExposureSnapshot()
{
    ExposureSnapshot snap;
    const SonyApp::ExposureValues *v = m_layer->exposureValues();
    // With no exposure values from the controller, the snapshot goes back default-constructed with
    // valid left at its default, so callers need to check valid before reading the fields.
    if (!v)
        return snap;
    snap.valid = true;
    snap.iso = v->iso;
    snap.aperture = v->aperture;
    snap.shutterSpeed = v->shutterSpeed;
    snap.whiteBalance = v->whiteBalance;
    snap.exposureCompensation = v->exposureCompensation;
    // Color temperature alone is read through get() by property id rather than from a named field.
    snap.colorTemperature = v->get(CameraPropertyId::ColorTemperature);
    return snap;
}

std::string SonySDKAdapter::cameraModel() { return m_layer->cameraModel(); }
std::string SonySDKAdapter::lastError() { return m_layer->lastError(); }
void SonySDKAdapter::setSaveDirectory(const std::string &dir) { m_layer->setSaveFolder(dir); }
