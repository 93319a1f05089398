#pragma once

#include "app/providers/mailboximageprovider.h"

// "image://live/...": the newest live-view picture, written by the camera front's decode thread
// and webcam view, read by the QML and by CameraController::currentFrameJpeg().
class LiveViewImageProvider : public MailboxImageProvider
{
public:
    LiveViewImageProvider() = default;
    ~LiveViewImageProvider() override = default;
};
