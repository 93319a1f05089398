#include "camera/canon/filedownloader.h"

#include "camera/canon/canonlog.h"
#include "camera/canon/eventdispatcher.h"
#include "camera/sdk/capturefiles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace CameraApp {

namespace {

// `lead` is the whole "<call> FAILED: 0x" prefix, so that each line stands in the code as written.
std::string failLine(const char *lead, std::uint32_t code)
{
    return std::string(lead) + hex8(code) + " (" + edsErrorText(code) + ")";
}
} // namespace

FileDownloader::FileDownloader(EventDispatcher &dispatcher)
    : m_dispatcher(dispatcher)
{
}

std::string FileDownloader::withTrailingSlash(const std::string &directory)
{
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\')
        return directory;
    return directory + "/";
}

void FileDownloader::setSaveDirectory(const std::string &directory)
{
    std::lock_guard lock(m_mutex);
    m_saveDirectory = withTrailingSlash(directory);
}

std::string FileDownloader::saveDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_saveDirectory;
}

std::string FileDownloader::safeFileName(const std::string &cameraName)
{
    std::string name = cameraName;
    const auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    if (name.size() >= 2 && name[1] == ':')
        name = name.substr(2); // a drive prefix such as "C:IMG.JPG"
    if (name.empty() || name == "." || name == "..") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        name = "IMG_" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + ".JPG";
    }
    return name;
}

void FileDownloader::reportFailure(std::uint32_t code)
{
    StateEvent failed;
    failed.kind = BaseEvent::State;
    failed.eventId = Eds::StateEventCaptureError;
    failed.parameter = code;
    m_dispatcher.dispatch(failed);
}

Result FileDownloader::download(EdsDirectoryItemRef item, DownloadedFile &file)
{
    const std::string directory = saveDirectory();
    auto api = edsApi();
    logLine(LogInfo, "========== FileDownloader::download() START ==========");
    logLine(LogDebug, "dirItem=0x" + refHex(item) + " saveDir='" + directory + "'");

    EdsDirectoryItemInfo info;
    EdsError e = api->getDirectoryItemInfo(item, &info);
    if (e) {
        logLine(LogError, failLine("EdsGetDirectoryItemInfo FAILED: 0x", e));
        return makeEdsResult(e, "EdsGetDirectoryItemInfo");
    }
    logLine(LogDebug, "EdsGetDirectoryItemInfo OK");
    info.szFileName[sizeof info.szFileName - 1] = 0;
    const std::string reported = info.szFileName;
    file.name = safeFileName(reported);
    if (file.name != reported)
        logLine(LogWarning, "Camera file name '" + reported + "' reduced to '" + file.name + "'");
    file.size = info.size;
    // An earlier photo of the same name (the body's counter started again) is never written over.
    file.path = claimNewFile(directory, file.name);
    if (file.path.empty()) {
        logLine(LogError, "Cannot create a file for '" + file.name + "' in '" + directory + "'");
        api->downloadCancel(item);
        return makeEdsResult(Eds::FileOpenError, "EdsCreateFileStream");
    }
    const std::string reportedName = file.name;
    file.name = std::filesystem::path(file.path).filename().string();
    if (file.name != reportedName)
        logLine(LogWarning, "'" + reportedName + "' is taken in the save folder, saving as '" + file.name + "'");
    logLine(LogInfo, "FILE INFO: name='" + file.name + "' size=" + std::to_string(file.size) + " bytes");
    logLine(LogDebug, "Will save to: '" + file.path + "'");

    DownloadProgressEvent started;
    started.kind = BaseEvent::DownloadProgress;
    started.filePath = file.name;
    m_dispatcher.dispatch(started);

    logLine(LogInfo, "[Download Step 1] Creating file stream...");
    EdsStreamRef stream = nullptr;
    e = api->createFileStream(file.path.c_str(), Eds::FileCreateAlways, Eds::AccessReadWrite, &stream);
    if (e) {
        logLine(LogError, failLine("EdsCreateFileStream FAILED: 0x", e));
        std::remove(file.path.c_str()); // the empty file that held the name
        api->downloadCancel(item);
        return makeEdsResult(e, "EdsCreateFileStream");
    }

    logLine(LogInfo, "SUCCESS - file stream created");
    logLine(LogInfo, "[Download Step 2] Downloading " + std::to_string(file.size) + " bytes...");
    e = api->download(item, file.size, stream);
    if (e) {
        logLine(LogError, failLine("EdsDownload FAILED: 0x", e));
        api->release(stream);
        // Part of a photo (a full disk) is no photo: the name is given back.
        std::remove(file.path.c_str());
        api->downloadCancel(item);
        return makeEdsResult(e, "EdsDownload");
    }

    logLine(LogInfo, "SUCCESS - file downloaded to local stream");
    logLine(LogInfo, "[Download Step 3] Signaling download complete to camera...");
    e = api->downloadComplete(item);
    if (e) {
        logLine(LogError, failLine("EdsDownloadComplete FAILED: 0x", e));
        api->release(stream);
        return makeEdsResult(e, "EdsDownloadComplete");
    }

    logLine(LogInfo, "SUCCESS - camera notified");
    api->release(stream);
    api->release(item);
    // Closing the stream writes what it buffered: only a whole file is a photo.
    std::error_code sizeError;
    const auto written = std::filesystem::file_size(file.path, sizeError);
    if (sizeError || written != file.size) {
        logLine(LogError, "Downloaded file is " + std::to_string(sizeError ? 0 : written) + " of "
                              + std::to_string(file.size) + " bytes, removed: '" + file.path + "'");
        std::remove(file.path.c_str());
        return makeEdsResult(Eds::FileWriteError, "EdsDownload");
    }

    DownloadProgressEvent finished;
    finished.kind = BaseEvent::DownloadProgress;
    finished.filePath = file.path;
    finished.percent = 100;
    finished.completed = true;
    finished.succeeded = true;
    m_dispatcher.dispatch(finished);

    logLine(LogInfo, "========== Download COMPLETE: " + file.path + " ==========");
    return {};
}

} // namespace CameraApp
