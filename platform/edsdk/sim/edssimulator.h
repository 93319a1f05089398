#pragma once

#include "platform/edsdk/edsdk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A simulated camera SDK with a control API for tests and benchmarks: a camera list with any number
// of bodies, sessions, properties whose writability follows the mode dial, its own event thread,
// live view (generated JPEGs stamped with a frame counter and a timestamp), shutter and download,
// and injectable faults (hanging calls, scripted result codes, unplugging, capture and download
// errors, corrupt or stalled live view). Like a real body it answers busy for a moment after the
// shutter and during a download, and "not ready" for its first live-view frames; a camera object
// whose last reference is released is gone, and calls made with it are counted, whether they start
// after the release or were still inside (a hung call that outlived its caller) when it came. State lives
// in a shared block that every call holds while it runs, so calls that a caller abandoned never
// touch freed memory.
class EdsSimulator : public EdsApi
{
public:
    // The calls whose results can be scripted or made to hang.
    enum class Op {
        InitializeSDK,
        GetCameraList,
        GetDeviceInfo,
        OpenSession,
        CloseSession,
        SetCapacity,
        SetEventHandler,
        GetPropertyData,
        SetPropertyData,
        GetPropertyDesc,
        UILock,
        UIUnLock,
        ExtendShutDownTimer,
        PressShutter,
        Bulb,
        EvfAf,
        DriveLens,
        GetDirectoryItemInfo,
        CreateFileStream,
        Download,
        DownloadComplete,
        DownloadCancel,
        CreateMemoryStream,
        CreateEvfImageRef,
        DownloadEvfImage,
        Seek,
        Count
    };

    struct CameraSpec {
        std::string description = "Canon EOS R6";
        std::string port = "usb:001,004";
        std::uint32_t subType = 1;
        std::string bodyId = "083021001234";
        int captureWidth = 6000;
        int captureHeight = 4000;
        int evfWidth = 960;
        int evfHeight = 640;
        double evfFps = 60.0; // pace of the camera's live-view frames
    };

    struct PropertyWrite {
        EdsPropertyID id = 0;
        std::uint32_t value = 0;
        EdsError result = 0;
    };

    struct Command {
        EdsUInt32 command = 0;
        EdsInt32 param = 0;
        EdsError result = 0;
    };

    // Mode-dial positions (the SDK's AE mode codes).
    static constexpr std::uint32_t ModeProgram = 0;
    static constexpr std::uint32_t ModeTv = 1;
    static constexpr std::uint32_t ModeAv = 2;
    static constexpr std::uint32_t ModeManual = 3;
    static constexpr std::uint32_t ModeBulb = 4;
    static constexpr std::uint32_t ModeGreen = 9;

    EdsSimulator();
    ~EdsSimulator() override;

    // --- control API ---
    int addCamera();                                     // a default body; returns its number
    int addCamera(const CameraSpec &spec);
    void unplugCamera(int body);                         // calls fail with the disconnect code, shutdown event sent
    void replugCamera(int body);                         // a fresh camera object; camera-added handler called
    void setDeviceInfoFails(int body, bool fails);
    void scriptResults(Op op, std::vector<EdsError> codes, EdsPropertyID onlyProperty = 0);
    void hangNext(Op op, int count = 1);                 // those calls block until releaseHangs()
    void releaseHangs();
    int hungCalls() const;                               // calls blocked right now
    void setModeDial(int body, std::uint32_t mode);      // also changes writability; events sent
    void setCameraProperty(int body, EdsPropertyID id, std::uint32_t value); // changed at the camera
    std::uint32_t cameraProperty(int body, EdsPropertyID id) const;
    void setCaptureError(int body, EdsError code);       // next shot ends in a capture-error event
    void setNextImageName(int body, const std::string &name); // the camera's name for the next image
    void setCorruptEvfFrames(int body, int count);       // next frames start with two zero bytes
    void setEvfStalled(int body, bool stalled);          // live view answers "not ready" for ever
    void setEvfFps(int body, double fps);
    void setBusyWindowMs(int ms);                        // how long "busy" lasts after a shutter or download (250)
    void postStateEvent(int body, EdsStateEvent event, EdsUInt32 param);
    void postPropertyEvent(int body, EdsPropertyEvent event, EdsPropertyID id, EdsUInt32 param);
    void postTransferRequest(int body);                  // a new image as if the shutter fired

    bool sessionOpen(int body) const;
    int callCount(Op op) const;
    std::vector<PropertyWrite> propertyWrites() const;
    std::vector<Command> commands() const;
    std::uint64_t evfFramesServed() const;
    int liveObjects() const;                             // handles not yet released (cameras excepted)
    int capturesTaken() const;
    int staleReferenceCalls() const;                     // calls using a camera object after its release
    int cameraRefsHeld() const;                          // references to camera objects the program still holds
    void waitForEventsDelivered() const;                 // every posted event has been handed over

    // Generated image data, shared by all simulators of the process (encoded once per size).
    static std::shared_ptr<const std::vector<unsigned char>> captureJpeg(int width, int height);
    static std::shared_ptr<const std::vector<unsigned char>> evfJpeg(int width, int height);
    // Reads the counter and the steady-clock timestamp (ns) a live-view frame carries.
    static bool frameStamp(const unsigned char *data, std::size_t size, std::uint64_t *counter,
                           std::int64_t *steadyNs);

    // --- EdsApi ---
    EdsError initializeSDK() override;
    EdsError terminateSDK() override;
    EdsError getCameraList(EdsCameraListRef *outList) override;
    EdsError getChildCount(EdsBaseRef ref, EdsUInt32 *outCount) override;
    EdsError getChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outChild) override;
    EdsError getDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outInfo) override;
    EdsUInt32 retain(EdsBaseRef ref) override;
    EdsUInt32 release(EdsBaseRef ref) override;
    EdsError openSession(EdsCameraRef camera) override;
    EdsError closeSession(EdsCameraRef camera) override;
    EdsError setCapacity(EdsCameraRef camera, EdsCapacity capacity) override;
    EdsError setObjectEventHandler(EdsCameraRef camera, EdsObjectEvent mask,
                                   EdsObjectEventHandler handler, void *context) override;
    EdsError setPropertyEventHandler(EdsCameraRef camera, EdsPropertyEvent mask,
                                     EdsPropertyEventHandler handler, void *context) override;
    EdsError setCameraStateEventHandler(EdsCameraRef camera, EdsStateEvent mask,
                                        EdsStateEventHandler handler, void *context) override;
    EdsError setCameraAddedHandler(EdsCameraAddedHandler handler, void *context) override;
    EdsError getPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32 param, EdsUInt32 size,
                             void *outData) override;
    EdsError setPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32 param, EdsUInt32 size,
                             const void *data) override;
    EdsError getPropertyDesc(EdsBaseRef ref, EdsPropertyID id, EdsPropertyDesc *outDesc) override;
    EdsError sendStatusCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 param) override;
    EdsError sendCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 param) override;
    EdsError getDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo) override;
    EdsError createFileStream(const char *path, EdsUInt32 disposition, EdsUInt32 access,
                              EdsStreamRef *outStream) override;
    EdsError setProgressCallback(EdsBaseRef ref, EdsProgressCallback callback, EdsUInt32 option,
                                 void *context) override;
    EdsError download(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream) override;
    EdsError downloadComplete(EdsDirectoryItemRef item) override;
    EdsError downloadCancel(EdsDirectoryItemRef item) override;
    EdsError createMemoryStream(EdsUInt64 size, EdsStreamRef *outStream) override;
    EdsError createEvfImageRef(EdsStreamRef stream, EdsEvfImageRef *outImage) override;
    EdsError downloadEvfImage(EdsCameraRef camera, EdsEvfImageRef image) override;
    EdsError seek(EdsStreamRef stream, std::int64_t offset, EdsUInt32 origin) override;
    EdsError getPointer(EdsStreamRef stream, void **outPointer) override;
    EdsError getPosition(EdsStreamRef stream, EdsUInt64 *outPosition) override;
    EdsError getLength(EdsStreamRef stream, EdsUInt64 *outLength) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
