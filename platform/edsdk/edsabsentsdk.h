/*
 * Implements every EdsApi call with no camera behind it. Initialising, terminating and installing
 * the added-camera handler succeed. The camera list is a process-wide handle whose child count is
 * 0. Each call on a camera answers DeviceNotFound, and each call on an item or stream answers
 * InvalidHandle or NotSupported. The two calls defined in the .cpp check their out-pointers first
 * and return InvalidPointer when one is null.
 */
#pragma once

#include "platform/edsdk/edsdk.h"

// The binding used where no vendor SDK is installed: it initialises and never finds a camera.
class EdsAbsentSdk : public EdsApi
{
public:
    EdsError initializeSDK() override { return Eds::OK; }
    EdsError terminateSDK() override { return Eds::OK; }
    EdsError getCameraList(EdsCameraListRef *outList) override;
    EdsError getChildCount(EdsBaseRef ref, EdsUInt32 *outCount) override;
    // The list is always empty, so every index is out of range and the lookup answers InvalidIndex
    // without looking at its arguments.
    EdsError getChildAtIndex(EdsBaseRef, EdsInt32, EdsBaseRef *) override { return Eds::InvalidIndex; }
    EdsError getDeviceInfo(EdsCameraRef, EdsDeviceInfo *) override { return Eds::DeviceNotFound; }
    // Reference counts are not tracked: retain always reports 1 and release 0, since the only
    // handle handed out is the static empty list, which nothing frees.
    EdsUInt32 retain(EdsBaseRef) override { return 1; }
    EdsUInt32 release(EdsBaseRef) override { return 0; }
    EdsError openSession(EdsCameraRef) override { return Eds::DeviceNotFound; }
    EdsError closeSession(EdsCameraRef) override { return Eds::DeviceNotFound; }
    EdsError setCapacity(EdsCameraRef, EdsCapacity) override { return Eds::DeviceNotFound; }
    EdsError setObjectEventHandler(EdsCameraRef, EdsObjectEvent, EdsObjectEventHandler, void *) override { return Eds::DeviceNotFound; }
    EdsError setPropertyEventHandler(EdsCameraRef, EdsPropertyEvent, EdsPropertyEventHandler, void *) override { return Eds::DeviceNotFound; }
    EdsError setCameraStateEventHandler(EdsCameraRef, EdsStateEvent, EdsStateEventHandler, void *) override { return Eds::DeviceNotFound; }
    // The handler is accepted but not stored, so this binding never calls it, and no camera ever
    // appears.
    EdsError setCameraAddedHandler(EdsCameraAddedHandler, void *) override { return Eds::OK; }
    EdsError getPropertyData(EdsBaseRef, EdsPropertyID, EdsInt32, EdsUInt32, void *) override { return Eds::DeviceNotFound; }
    EdsError setPropertyData(EdsBaseRef, EdsPropertyID, EdsInt32, EdsUInt32, const void *) override { return Eds::DeviceNotFound; }
    EdsError getPropertyDesc(EdsBaseRef, EdsPropertyID, EdsPropertyDesc *) override { return Eds::DeviceNotFound; }
    EdsError sendStatusCommand(EdsCameraRef, EdsUInt32, EdsInt32) override { return Eds::DeviceNotFound; }
    EdsError sendCommand(EdsCameraRef, EdsUInt32, EdsInt32) override { return Eds::DeviceNotFound; }
    // No directory item or stream is ever handed out, so calls that take one answer InvalidHandle,
    // and calls that would create one answer NotSupported.
    EdsError getDirectoryItemInfo(EdsDirectoryItemRef, EdsDirectoryItemInfo *) override { return Eds::InvalidHandle; }
    EdsError createFileStream(const char *, EdsUInt32, EdsUInt32, EdsStreamRef *) override { return Eds::NotSupported; }
    EdsError setProgressCallback(EdsBaseRef, EdsProgressCallback, EdsUInt32, void *) override { return Eds::NotSupported; }
    EdsError download(EdsDirectoryItemRef, EdsUInt64, EdsStreamRef) override { return Eds::InvalidHandle; }
    EdsError downloadComplete(EdsDirectoryItemRef) override { return Eds::InvalidHandle; }
    EdsError downloadCancel(EdsDirectoryItemRef) override { return Eds::InvalidHandle; }
    EdsError createMemoryStream(EdsUInt64, EdsStreamRef *) override { return Eds::NotSupported; }
    EdsError createEvfImageRef(EdsStreamRef, EdsEvfImageRef *) override { return Eds::NotSupported; }
    EdsError downloadEvfImage(EdsCameraRef, EdsEvfImageRef) override { return Eds::DeviceNotFound; }
    EdsError seek(EdsStreamRef, std::int64_t, EdsUInt32) override { return Eds::InvalidHandle; }
    EdsError getPointer(EdsStreamRef, void **) override { return Eds::InvalidHandle; }
    EdsError getPosition(EdsStreamRef, EdsUInt64 *) override { return Eds::InvalidHandle; }
    EdsError getLength(EdsStreamRef, EdsUInt64 *) override { return Eds::InvalidHandle; }
};
