#pragma once

#include "camera/frameratewindow.h"
#include "platform/webcam/webcamframe.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class ImageMailbox;
class WebcamSource;

// One webcam as live-view source and still camera. Frames from the source are throttled to the
// maximum rate, mirrored when asked and kept at full size for stills; a preview copy is scaled to
// the maximum width, gets the operator's brightness, contrast and warmth, and replaces the "live"
// picture. Lives on the GUI thread; captureStill may run on a pool thread.
class WebcamLiveView : public QObject
{
    Q_OBJECT

public:
    // With no source given, one from createWebcamSource() (the Qt Multimedia binding by default).
    explicit WebcamLiveView(QObject *parent = nullptr);
    WebcamLiveView(std::unique_ptr<WebcamSource> source, QObject *parent = nullptr);
    ~WebcamLiveView() override;

    // Non-owning; null stops publishing.
    void setLiveProvider(ImageMailbox *provider);
    WebcamSource *source() const { return m_source.get(); }

    QStringList availableDevices() const;
    bool startDevice(int index);
    void stop();
    bool isRunning() const { return m_running; }
    int deviceIndex() const { return m_deviceIndex; }

    // Saves the newest frame (colour-adjusted, full size) as "WEBCAM_<time>.jpg" in folder.
    bool captureStill(const QString &folder, QString *path);
    void applyColorAdjustments(QImage &image) const;

    // The settings, read by the frame handler and stills on their own threads.
    void setMirror(bool on) { m_mirror = on; }
    void setMaxWidth(int width) { m_maxWidth = width; }
    void setMaxFps(int fps) { m_maxFps = fps; }
    void setBrightness(int value) { m_brightness = value; }
    void setContrast(int value) { m_contrast = value; }
    void setWarmth(int value) { m_warmth = value; }

    // The rules, apart for tests.
    static void applyColorAdjustments(QImage &image, int brightness, int contrast, int warmth);
    // Whether a frame at nowMs passes the throttle after the last accepted one (0: none yet).
    static bool throttleAccepts(qint64 lastMs, qint64 nowMs, int maxFps);

    // Frames shown per second over the last five-second window; 0 until one closed.
    int fps() const { return m_fps; }

signals:
    void frameReady();
    // Emitted on the thread that delivers the frames.
    void fpsChanged();

private slots:
    void onVideoFrameChanged(const WebcamFrame &frame);
    void onCameraError(int code, const QString &text);

private:
    std::unique_ptr<WebcamSource> m_source;
    std::atomic<ImageMailbox *> m_provider{nullptr};
    std::atomic_bool m_running{false};
    int m_deviceIndex = -1;
    std::atomic_bool m_mirror{false};
    std::atomic_int m_maxWidth{960};
    std::atomic_int m_maxFps{30};
    std::atomic_int m_fps{0};
    FrameRateWindow m_rate;
    std::atomic_int m_brightness{0};
    std::atomic_int m_contrast{0};
    std::atomic_int m_warmth{0};
    std::atomic<qint64> m_lastFrameTime{0};
    mutable QMutex m_frameLock;
    QImage m_lastFullFrame;
};
