/*
 * Fakes a camera SDK for tests. The test flips public flags to set presence, refusals and the mode
 * dial, then reads back the settings the code under test applied. It also pushes events and frames
 * itself. Listeners and the live-view callback are kept under one mutex, and each push copies them
 * out first and calls them unlocked. takePhoto can write a small JPEG and report it as a completed
 * capture, and one options read can be parked on two semaphores so a test can hold a scan
 * mid-call.
 */
#pragma once

#include "camera/sdk/icamerasdk.h"

#include <QBuffer>
#include <QImage>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <mutex>

// An ICameraSDK whose camera the test drives by hand: it records what the front asks and
// reports events and frames when told to.
class ScriptedCamera : public ICameraSDK
{
public:
    bool cameraPresent = true;
    bool liveViewRefused = false;
    std::atomic_bool streaming{false}; // the body sends live-view frames
    std::atomic_bool shutterRefused{false};
    std::atomic_int modeDial{-1}; // -1: the camera has no readable mode dial
    // -1 and -999 mark a setting that was never applied.
    int lastIso = -1, lastWb = -1, lastEv = -999;
    std::string lastAperture;
    int photosTaken = 0;
    std::string saveDirectory;
    // Set: each shot writes a small JPEG into the save folder and reports it, as a body does.
    std::atomic_bool deliverPhotos{false};
    // Set: the next ISO read of a scan stops until the test releases scanRelease.
    std::atomic_bool holdNextScan{false};
    // scanEntered tells the test that the held read has begun; scanRelease lets it finish.
    QSemaphore scanEntered, scanRelease;

    void emitEvent(const CameraApp::CameraEvent &event)
    {
        // Copied under the lock and called without it, so a listener can add or remove listeners,
        // or trigger another event, without deadlocking on the non-recursive mutex.
        std::vector<CameraApp::ICameraEventListener *> copy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            copy = m_listeners;
        }
        for (auto *l : copy)
            l->onCameraEvent(event);
    }
    void pushFrame(const QImage &image)
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Frames reach the callback JPEG-encoded at quality 90, as a byte pointer and a length.
        image.save(&buffer, "JPG", 90);
        FrameCallback cb;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cb = m_frame;
        }
        // With no callback registered, the frame is dropped.
        if (cb)
            cb(reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long long>(jpeg.size()));
    }

    std::string brandName() override { return "Canon"; }
    bool initialize() override { return true; }
    void shutdown() override {}
    void setLogCallback(LogCallback) override {}
    void addEventListener(CameraApp::ICameraEventListener *l) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A listener registered twice is kept once, so it receives each event once.
        if (std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end())
            m_listeners.push_back(l);
    }
    void removeEventListener(CameraApp::ICameraEventListener *l) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
    }
    bool findCameras(std::vector<CameraInfo> &out) override
    {
        out.clear();
        if (cameraPresent)
            out.push_back({"Scripted EOS", "usb:1"});
        // Returns false with an empty list when no camera is present.
        return cameraPresent;
    }
    bool connectCamera(int index) override
    {
        // Only index 0 exists; a successful connect tells the listeners with a Connected event.
        if (index != 0 || !cameraPresent)
            return false;
        m_connected = true;
        emitEvent({CameraApp::Connected, "Scripted EOS ready"});
        return true;
    }
    bool disconnectCamera() override
    {
        m_connected = false;
        return true;
    }
    bool isConnected() override { return m_connected; }
    bool takePhoto() override
    {
        const bool refused = shutterRefused; // read before the count the test waits on
        // Every call counts, whether refused or not.
        const int number = ++photosTaken;
        if (!m_connected || refused)
            return false;
        if (deliverPhotos) {
            // saveDirectory is joined as given, so it needs its own trailing separator.
            const std::string path = saveDirectory + "IMG_" + std::to_string(number) + ".JPG";
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            CameraApp::CameraEvent done;
            done.type = CameraApp::CaptureCompleted;
            done.filePath = path;
            // CaptureCompleted is sent only if the JPEG was actually written.
            if (picture.save(QString::fromStdString(path), "JPG"))
                emitEvent(done);
        }
        return true;
    }
    bool takePhotoNoAF() override { return takePhoto(); }
    bool startLiveView() override { return !liveViewRefused; }
    bool stopLiveView() override { return true; }
    bool startLiveViewStreaming() override
    {
        streaming = true;
        return true;
    }
    bool stopLiveViewStreaming() override
    {
        streaming = false;
        return true;
    }
    void setLiveViewFrameCallback(FrameCallback cb) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame = std::move(cb);
    }
    bool getPropertyOptions(int id, std::vector<std::string> &values, std::string &current) override
    {
        if (id == 0x402) {
            // exchange(false) clears the flag as it reads it, so only one call blocks per setting.
            if (holdNextScan.exchange(false)) {
                scanEntered.release();
                scanRelease.acquire();
            }
            values = {"Auto", "100", "200", "400"};
            current = "Auto";
            return true;
        }
        return false;
    }
    bool setIso(int iso) override { lastIso = iso; return true; }
    bool setShutterSpeed(const std::string &) override { return true; }
    bool setAperture(const std::string &label) override { lastAperture = label; return true; }
    bool setWhiteBalance(int code) override { lastWb = code; return true; }
    bool setColorTemperature(int) override { return true; }
    bool setExposureCompensation(int code) override { lastEv = code; return true; }
    bool setImageQuality(int) override { return true; }
    std::string pictureStyleLabel() override { return "Picture Style"; }
    bool getPictureStyleList(std::vector<std::string> &, std::string &) override { return false; }
    bool setPictureStyleName(const std::string &) override { return false; }
    ExposureSnapshot getExposureSnapshot() override
    {
        ExposureSnapshot s;
        // Valid only while connected; the other fields are fixed values.
        s.valid = m_connected;
        s.iso = 0x48;
        s.colorTemperature = 5600;
        return s;
    }
    bool getPropertyValue(int id, int *value) override
    {
        // Other ids, or a dial below 0, fall through to the base class.
        if (id != 0x436 || modeDial < 0)
            return ICameraSDK::getPropertyValue(id, value);
        *value = modeDial;
        return true;
    }
    // The model is empty when no camera is connected.
    std::string cameraModel() override { return m_connected ? "Scripted EOS" : ""; }
    std::string lastError() override { return "scripted failure"; }
    void setSaveDirectory(const std::string &dir) override { saveDirectory = dir; }

private:
    std::mutex m_mutex;
    std::vector<CameraApp::ICameraEventListener *> m_listeners;
    FrameCallback m_frame;
    std::atomic_bool m_connected{false};
};
