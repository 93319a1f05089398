#pragma once

#include "platform/webcam/webcamframe.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One webcam as the booth needs it: the list of video inputs, opening one at its largest format,
// frames as they arrive, errors while it runs. Real devices are served by the Qt Multimedia
// binding, a module loaded at run time (ModuleWebcamSource); the synthetic source in sim/ serves
// tests. Lives on the thread that opens it; signals come there.
class WebcamSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~WebcamSource() override = default;

    // Descriptions of the video inputs, in the platform's order; a device index is a position
    // here. Empty when the binding is missing. Safe from any thread.
    virtual QStringList availableDevices() const = 0;
    // Closes what is open, then opens input `index` at its largest format (by width x height, the
    // first of equal ones) and starts delivering. resolution gets that format's size, or -1 x -1
    // when the input names none. On failure errorText says why and nothing stays open.
    virtual bool open(int index, QSize *resolution, QString *errorText) = 0;
    // Safe when nothing is open.
    virtual void close() = 0;

signals:
    // Every frame the device delivers, empty ones too; converting it is the receiver's choice.
    void frameArrived(const WebcamFrame &frame);
    // A camera error while open (code 0 is never sent).
    void errorOccurred(int code, const QString &text);
};

using WebcamSourceFactory = std::function<std::unique_ptr<WebcamSource>()>;

// Which source new webcam objects get: the Qt Multimedia binding unless a factory is set (tests,
// the simulated booth). Null goes back to the binding. Set before webcam objects are created.
void setWebcamSourceFactory(WebcamSourceFactory factory);
std::unique_ptr<WebcamSource> createWebcamSource();
