#pragma once

#include "camera/canon/downloadedfile.h"
#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <mutex>
#include <string>

namespace CameraApp {

class EventDispatcher;

// Moves one directory item from the camera into a file of the save directory.
class FileDownloader
{
public:
    explicit FileDownloader(EventDispatcher &dispatcher);

    void setSaveDirectory(const std::string &directory); // with "/" appended as needed
    std::string saveDirectory() const;

    Result download(EdsDirectoryItemRef item, DownloadedFile &file);
    // Tells the listeners that a transfer ended without a file, as a capture error with its code,
    // so the capture ends with the real reason instead of waiting for a file that never comes.
    void reportFailure(std::uint32_t code);

    // The camera's name for a file, stripped of any folder part so it cannot leave the save folder.
    static std::string safeFileName(const std::string &cameraName);
    static std::string withTrailingSlash(const std::string &directory);

private:
    EventDispatcher &m_dispatcher;
    mutable std::mutex m_mutex;
    std::string m_saveDirectory = "./image/";
};

} // namespace CameraApp
