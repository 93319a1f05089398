/*
 * Declares the camera SDK surface as plain integer aliases, opaque handle pointers, named
 * constants, fixed-size records, callback signatures and one abstract class, EdsApi, with a
 * virtual method per operation. A binding implements EdsApi. Callers get the current binding from
 * edsApi() as a shared pointer, and setEdsApi installs another. Handles are pointers to the
 * incomplete EdsObject, so only a binding can see inside one. The constants are plain integers
 * that are passed through and compared with ==, not enumerations, so any value fits any parameter
 * of that type.
 */
#pragma once

// Our own declarations of the Canon camera SDK surface the Canon layer uses: result codes, ids,
// commands, records and the operations as one abstract interface. A binding implements EdsApi (the
// simulator in sim/, or a vendor binding on Windows); the layer reaches it through edsApi() only.

#include <cstdint>
#include <memory>

using EdsError = std::uint32_t;
using EdsUInt32 = std::uint32_t;
using EdsInt32 = std::int32_t;
using EdsUInt64 = std::uint64_t;
using EdsPropertyID = std::uint32_t;
using EdsPropertyEvent = std::uint32_t;
using EdsObjectEvent = std::uint32_t;
using EdsStateEvent = std::uint32_t;

// Every SDK object (camera list, camera, directory item, stream, live-view image) is a reference
// counted handle whose meaning belongs to the binding.
struct EdsObject;
using EdsBaseRef = EdsObject *;
using EdsCameraListRef = EdsBaseRef;
using EdsCameraRef = EdsBaseRef;
using EdsDirectoryItemRef = EdsBaseRef;
using EdsStreamRef = EdsBaseRef;
using EdsEvfImageRef = EdsBaseRef;

namespace Eds {

// Result codes
constexpr EdsError OK = 0x00000000;
// OK is zero, so a result can be tested as a boolean; the simulator's `if (EdsError e = ...)`
// checks rely on this.
constexpr EdsError NotImplemented = 0x01;
constexpr EdsError InternalError = 0x02;
constexpr EdsError MemAllocFailed = 0x03;
constexpr EdsError NotSupported = 0x07;
constexpr EdsError FileIoError = 0x20;
constexpr EdsError FileNotFound = 0x22;
constexpr EdsError FileOpenError = 0x23;
constexpr EdsError FileWriteError = 0x28;
constexpr EdsError DiskFull = 0x2A;
constexpr EdsError InvalidParameter = 0x60;
constexpr EdsError InvalidHandle = 0x61;
constexpr EdsError InvalidPointer = 0x62;
constexpr EdsError InvalidIndex = 0x63;
constexpr EdsError DeviceNotFound = 0x80;
constexpr EdsError DeviceBusy = 0x81;
constexpr EdsError DeviceInvalid = 0x82;
constexpr EdsError CommPortInUse = 0xC0;
constexpr EdsError CommDisconnected = 0xC1;
constexpr EdsError SessionNotOpen = 0x2003;
constexpr EdsError SessionAlreadyOpen = 0x201E;
constexpr EdsError TakePictureAfNg = 0x8D01;
constexpr EdsError ObjectNotReady = 0xA102;
constexpr EdsError CannotMakeObject = 0xA104;

// Property ids
constexpr EdsPropertyID PropProductName = 0x0002;
constexpr EdsPropertyID PropBatteryLevel = 0x0008;
constexpr EdsPropertyID PropSaveTo = 0x000B;
constexpr EdsPropertyID PropBodyIdEx = 0x0015;
constexpr EdsPropertyID PropImageQuality = 0x0100;
constexpr EdsPropertyID PropWhiteBalance = 0x0106;
constexpr EdsPropertyID PropColorTemperature = 0x0107;
constexpr EdsPropertyID PropWhiteBalanceShift = 0x0108;
constexpr EdsPropertyID PropPictureStyle = 0x0114;
constexpr EdsPropertyID PropAEMode = 0x0400;
constexpr EdsPropertyID PropDriveMode = 0x0401;
constexpr EdsPropertyID PropIso = 0x0402;
constexpr EdsPropertyID PropMeteringMode = 0x0403;
constexpr EdsPropertyID PropAv = 0x0405;
constexpr EdsPropertyID PropTv = 0x0406;
constexpr EdsPropertyID PropExposureCompensation = 0x0407;
constexpr EdsPropertyID PropAvailableShots = 0x040A;
constexpr EdsPropertyID PropAEModeSelect = 0x0436;
// PropEvfOutputDevice is read as a bit set: the simulator serves live-view frames only while the
// EvfOutputDevicePC bit is set in it and PropEvfMode is 1.
constexpr EdsPropertyID PropEvfOutputDevice = 0x0500;
constexpr EdsPropertyID PropEvfMode = 0x0501;
constexpr EdsPropertyID PropEvfZoom = 0x0507;
constexpr EdsPropertyID PropEvfHistogram = 0x050A;
constexpr EdsPropertyID PropEvfImagePosition = 0x050B;
constexpr EdsPropertyID PropEvfAFMode = 0x050E;
constexpr EdsPropertyID PropEvfCoordinateSystem = 0x0540;
constexpr EdsPropertyID PropEvfZoomRect = 0x0541;

constexpr EdsUInt32 EvfOutputDeviceTFT = 1;
constexpr EdsUInt32 EvfOutputDevicePC = 2;

// Events
constexpr EdsObjectEvent ObjectEventAll = 0x0200;
// The *All values fit the mask parameter of the set...EventHandler calls; the others arrive as the
// event argument of a handler.
constexpr EdsObjectEvent ObjectEventDirItemCreated = 0x0204;
constexpr EdsObjectEvent ObjectEventDirItemRequestTransfer = 0x0208;
constexpr EdsPropertyEvent PropertyEventAll = 0x0100;
constexpr EdsPropertyEvent PropertyEventPropertyChanged = 0x0101;
constexpr EdsPropertyEvent PropertyEventPropertyDescChanged = 0x0102;
constexpr EdsStateEvent StateEventAll = 0x0300;
constexpr EdsStateEvent StateEventShutdown = 0x0301;
constexpr EdsStateEvent StateEventWillSoonShutDown = 0x0303;
constexpr EdsStateEvent StateEventCaptureError = 0x0305;

// Camera commands and their parameters
constexpr EdsUInt32 CommandExtendShutDownTimer = 0x01;
// Commands go to sendCommand; the simulator takes a picture on BulbEnd, or on a shutter release
// that follows a full press.
constexpr EdsUInt32 CommandBulbStart = 0x02;
constexpr EdsUInt32 CommandBulbEnd = 0x03;
constexpr EdsUInt32 CommandPressShutterButton = 0x04;
constexpr EdsUInt32 CommandDoEvfAf = 0x0102;
constexpr EdsUInt32 CommandDriveLensEvf = 0x0103;

// These are the param values of CommandPressShutterButton. The simulator treats Completely and
// CompletelyNonAF alike as a full press, and the following Off completes the shot.
constexpr EdsUInt32 ShutterButtonOff = 0x00000000;
constexpr EdsUInt32 ShutterButtonHalfway = 0x00000001;
constexpr EdsUInt32 ShutterButtonCompletely = 0x00000003;
constexpr EdsUInt32 ShutterButtonCompletelyNonAF = 0x00010003;

// The simulator sends UILock to its own counter and treats any other status command value as an
// unlock.
constexpr EdsUInt32 StatusCommandUILock = 0;
constexpr EdsUInt32 StatusCommandUIUnLock = 1;

// These are param values for CommandDriveLensEvf.
constexpr EdsUInt32 EvfDriveLensNear2 = 0x00000002;
constexpr EdsUInt32 EvfDriveLensFar2 = 0x00008002;

// Streams
constexpr EdsUInt32 FileCreateAlways = 1;
// FileCreateAlways and AccessReadWrite fit createFileStream's disposition and access. The Seek
// values are seek's origin: the simulator measures from the position for SeekCur, from the length
// for SeekEnd, and from zero for anything else.
constexpr EdsUInt32 AccessReadWrite = 2;
constexpr EdsUInt32 SeekCur = 0;
constexpr EdsUInt32 SeekBegin = 1;
constexpr EdsUInt32 SeekEnd = 2;
constexpr EdsUInt32 ProgressOptionPeriodically = 2;

// The simulator's descriptors report access 3 when writable and 1 otherwise, so testing this bit
// separates them: 3 & 2 is 2, and 1 & 2 is 0.
constexpr EdsUInt32 AccessWriteBit = 0x2; // descriptor access: writable when set

} // namespace Eds

// All members are value-initialised, so a default record is all zeros; the simulator fills the
// names with snprintf, which always ends them with a NUL within the 256 bytes.
struct EdsDeviceInfo {
    char szPortName[256] = {};
    char szDeviceDescription[256] = {};
    EdsUInt32 deviceSubType = 0;
    EdsUInt32 reserved = 0;
};

// This record is passed by value to setCapacity; the simulator checks only the camera's state and
// ignores the numbers.
struct EdsCapacity {
    EdsInt32 numberOfFreeClusters = 0;
    EdsInt32 bytesPerSector = 0;
    EdsInt32 reset = 0;
};

// numElements says how many of the 128 propDesc slots hold values. The simulator clamps the count
// to 128 and leaves the unused slots zero.
struct EdsPropertyDesc {
    EdsInt32 form = 0;
    EdsInt32 access = 0;
    EdsInt32 numElements = 0;
    EdsInt32 propDesc[128] = {};
};

// size is the byte count that download copies at most, and szFileName is NUL-terminated within its
// 256 bytes.
struct EdsDirectoryItemInfo {
    EdsUInt64 size = 0;
    EdsInt32 isFolder = 0;
    EdsUInt32 groupID = 0;
    EdsUInt32 option = 0;
    char szFileName[256] = {};
    EdsUInt32 format = 0;
    EdsUInt32 dateTime = 0;
};

using EdsObjectEventHandler = EdsError (*)(EdsObjectEvent event, EdsBaseRef object, void *context);
using EdsPropertyEventHandler = EdsError (*)(EdsPropertyEvent event, EdsPropertyID property,
                                             EdsUInt32 param, void *context);
using EdsStateEventHandler = EdsError (*)(EdsStateEvent event, EdsUInt32 param, void *context);
using EdsCameraAddedHandler = EdsError (*)(void *context);
using EdsProgressCallback = EdsError (*)(EdsUInt32 percent, void *context, bool *cancel);

// The operations, one per SDK call. Every call returns an EdsError; refs handed out carry one
// reference that the caller drops with release().
class EdsApi
{
public:
    // The destructor is virtual, so deleting a binding through an EdsApi pointer runs the
    // binding's own destructor.
    virtual ~EdsApi() = default;

    virtual EdsError initializeSDK() = 0;
    virtual EdsError terminateSDK() = 0;

    // The list from getCameraList carries one reference, which the caller releases. getChildCount
    // and getChildAtIndex walk the list, and each child they return carries its own reference.
    virtual EdsError getCameraList(EdsCameraListRef *outList) = 0;
    virtual EdsError getChildCount(EdsBaseRef ref, EdsUInt32 *outCount) = 0;
    virtual EdsError getChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outChild) = 0;
    virtual EdsError getDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outInfo) = 0;
    // Both return the count after the change; in the simulator, 0 from release means the handle is
    // no longer valid.
    virtual EdsUInt32 retain(EdsBaseRef ref) = 0;
    virtual EdsUInt32 release(EdsBaseRef ref) = 0;

    // In the simulator, property, command and live-view calls on a camera need an open session,
    // and answer SessionNotOpen without one.
    virtual EdsError openSession(EdsCameraRef camera) = 0;
    virtual EdsError closeSession(EdsCameraRef camera) = 0;
    virtual EdsError setCapacity(EdsCameraRef camera, EdsCapacity capacity) = 0;

    // A handler is a plain function pointer, and the context pointer is passed back on each call.
    // The simulator calls handlers on its own event thread, after the call that caused the event
    // has returned.
    virtual EdsError setObjectEventHandler(EdsCameraRef camera, EdsObjectEvent mask,
                                           EdsObjectEventHandler handler, void *context) = 0;
    virtual EdsError setPropertyEventHandler(EdsCameraRef camera, EdsPropertyEvent mask,
                                             EdsPropertyEventHandler handler, void *context) = 0;
    virtual EdsError setCameraStateEventHandler(EdsCameraRef camera, EdsStateEvent mask,
                                                EdsStateEventHandler handler, void *context) = 0;
    virtual EdsError setCameraAddedHandler(EdsCameraAddedHandler handler, void *context) = 0;

    // size is the byte capacity of outData. In the simulator, integer properties need at least 4
    // bytes, and strings are cut to size-1 bytes and zero-filled.
    virtual EdsError getPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32 param,
                                     EdsUInt32 size, void *outData) = 0;
    virtual EdsError setPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32 param,
                                     EdsUInt32 size, const void *data) = 0;
    virtual EdsError getPropertyDesc(EdsBaseRef ref, EdsPropertyID id, EdsPropertyDesc *outDesc) = 0;

    // param means something different for each command; see the command parameter constants above.
    virtual EdsError sendStatusCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 param) = 0;
    virtual EdsError sendCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 param) = 0;

    // Downloading a file runs in this order: getDirectoryItemInfo gives the size, createFileStream
    // opens the target, download copies up to that many bytes, then downloadComplete or
    // downloadCancel ends the transfer.
    virtual EdsError getDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo) = 0;
    virtual EdsError createFileStream(const char *path, EdsUInt32 disposition, EdsUInt32 access,
                                      EdsStreamRef *outStream) = 0;
    virtual EdsError setProgressCallback(EdsBaseRef ref, EdsProgressCallback callback,
                                         EdsUInt32 option, void *context) = 0;
    virtual EdsError download(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream) = 0;
    virtual EdsError downloadComplete(EdsDirectoryItemRef item) = 0;
    virtual EdsError downloadCancel(EdsDirectoryItemRef item) = 0;

    // Reading a live-view frame runs in this order: create a memory stream, wrap it with
    // createEvfImageRef, call downloadEvfImage, then read the bytes through getPointer and
    // getLength.
    virtual EdsError createMemoryStream(EdsUInt64 size, EdsStreamRef *outStream) = 0;
    virtual EdsError createEvfImageRef(EdsStreamRef stream, EdsEvfImageRef *outImage) = 0;
    virtual EdsError downloadEvfImage(EdsCameraRef camera, EdsEvfImageRef image) = 0;
    virtual EdsError seek(EdsStreamRef stream, std::int64_t offset, EdsUInt32 origin) = 0;
    virtual EdsError getPointer(EdsStreamRef stream, void **outPointer) = 0;
    virtual EdsError getPosition(EdsStreamRef stream, EdsUInt64 *outPosition) = 0;
    virtual EdsError getLength(EdsStreamRef stream, EdsUInt64 *outLength) = 0;
};

// The binding in use. Calls hold a shared reference for their whole duration, so a call abandoned
// by a time-out never outlives the binding it runs in.
std::shared_ptr<EdsApi> edsApi();
// Replaces the binding. Calls already running keep the old binding through their shared pointer
// until they return.
void setEdsApi(std::shared_ptr<EdsApi> api);
