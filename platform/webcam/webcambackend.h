#pragma once

#include "platform/webcam/webcamframe.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// The webcam binding as the run-time module serves it, so that nothing linked at start needs Qt
// Multimedia. A plain class, not a QObject: the static libraries are linked into both sides, and
// a meta-object on each side would break connects. Contract as WebcamSource's, with callbacks in
// place of signals; they run on the thread that called open(), and never after close() returned
// or the object is gone.
class WebcamBackend
{
public:
    using FrameCallback = std::function<void(const WebcamFrame &frame)>;
    using ErrorCallback = std::function<void(int code, const QString &text)>;

    virtual ~WebcamBackend() = default;

    // Set before open().
    virtual void setCallbacks(FrameCallback onFrame, ErrorCallback onError) = 0;
    virtual QStringList availableDevices() const = 0;
    virtual bool open(int index, QSize *resolution, QString *errorText) = 0;
    virtual void close() = 0;
};

// Raised whenever WebcamBackend changes, so a stale module is refused rather than called.
inline constexpr int kWebcamBackendVersion = 2;
// The module's one export: a new backend owned by the caller, or null when interfaceVersion is
// not the module's.
using WebcamBackendFactory = WebcamBackend *(*)(int interfaceVersion);
inline constexpr char kWebcamBackendFactorySymbol[] = "mq_webcam_backend_create";
