#include "platform/edsdk/edsabsentsdk.h"

namespace {
// A list handle that stays valid for the whole process; its contents are never read.
char g_emptyList;
} // namespace

EdsError EdsAbsentSdk::getCameraList(EdsCameraListRef *outList)
{
    if (!outList)
        return Eds::InvalidPointer;
    *outList = reinterpret_cast<EdsCameraListRef>(&g_emptyList);
    return Eds::OK;
}

EdsError EdsAbsentSdk::getChildCount(EdsBaseRef ref, EdsUInt32 *outCount)
{
    if (!outCount || !ref)
        return Eds::InvalidPointer;
    *outCount = 0;
    return Eds::OK;
}
