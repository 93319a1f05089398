#pragma once

// Our own declarations of the Nikon control library's entry points, procedure types, record
// layouts and codes that the Nikon layer uses. Records cross the boundary as raw bytes at fixed
// offsets; the layer reads them field by field after checking the block is long enough.

#include <cstddef>
#include <cstdint>

namespace Maid {

using AllocProc = void *(*)(std::size_t size);
using FreeProc = void (*)(void *block);
using RecordFieldProc = std::uint32_t (*)(void *context, const void *record);
using EventProc = void (*)(void *context, std::int32_t type, std::uintptr_t param1, std::uintptr_t param2);
using NoopProc = void (*)(void *context);
using ZeroProc = std::int32_t (*)(void *context);
using LiveViewDataProc = void (*)(void *context, void *record);
using CompletionProc = void (*)(void *context, std::int32_t result);

// Handed to InitializeSDK; six pointer-sized slots in this order.
struct SdkCallbacks {
    RecordFieldProc recordField = nullptr;
    EventProc event = nullptr;
    NoopProc noop = nullptr;
    ZeroProc zero = nullptr;
    LiveViewDataProc liveViewData = nullptr;
    void *context = nullptr;
};

// Event types passed to the event procedure.
constexpr std::int32_t Event_DeviceAdded = 0;
constexpr std::int32_t Event_DeviceRemoved = 1;
constexpr std::int32_t Event_PropertyChanged = 4;

// Device list: {int32 count; pad; pointer to entries}, entries every 138 bytes.
struct DeviceList {
    static constexpr std::size_t Count = 0;
    static constexpr std::size_t Entries = 8;
    static constexpr std::size_t Size = 16;
};
struct DeviceEntry {
    static constexpr std::size_t Id = 0;
    static constexpr std::size_t Model = 4;
    static constexpr std::size_t ModelSize = 64;
    static constexpr std::size_t Present = 68;
    static constexpr std::size_t Stride = 138;
};

// Shooting parameters handed to StartShooting.
struct ShootingParams {
    static constexpr std::size_t Size = 2078;
    static constexpr std::size_t One = 0;
    static constexpr std::size_t AutoFocus = 20;
    static constexpr std::size_t Folder = 22;
    static constexpr std::size_t FolderChars = 1024; // including the NUL
};

// Live-view data record handed to the live-view data procedure.
struct LiveViewData {
    static constexpr std::size_t ImageSize = 0;
    static constexpr std::size_t ImageLength = 836;
    static constexpr std::size_t Data = 892;
    static constexpr std::size_t Size = 900;
};

// Capability data types.
constexpr std::int32_t Type_Int = 2;
constexpr std::int32_t Type_Unsigned = 3;
constexpr std::int32_t Type_Int2 = 5;
constexpr std::int32_t Type_Unsigned2 = 6;
constexpr std::int32_t Type_Range = 14;
constexpr std::int32_t Type_Enum = 16;
constexpr std::int32_t Type_Text = 20;

// GetCapability modes.
constexpr std::int32_t Mode_Current = 0;
constexpr std::int32_t Mode_Array = 1;

// Enumeration record, 26 bytes, 2-byte packing.
struct CapabilityEnum {
    static constexpr std::size_t ElementType = 0;
    static constexpr std::size_t Count = 4;
    static constexpr std::size_t Current = 8;
    static constexpr std::size_t Default = 12;
    static constexpr std::size_t Width = 16;
    static constexpr std::size_t Array = 18;
    static constexpr std::size_t Size = 26;
};
constexpr std::uint32_t Element_Number = 1;
constexpr std::uint32_t Element_Number2 = 2;
constexpr std::uint32_t Element_Text = 7;

// Range record, 44 bytes.
constexpr std::size_t Range_Value = 0;
constexpr std::size_t Range_Default = 8;
constexpr std::size_t Range_ValueIndex = 16;
constexpr std::size_t Range_Lower = 24;
constexpr std::size_t Range_Upper = 32;
constexpr std::size_t Range_Steps = 40;
constexpr std::size_t Range_Size = 44;

// Capabilities.
constexpr std::uint32_t Cap_ShutterSpeed = 0x8112;
constexpr std::uint32_t Cap_Aperture = 0x8113;
constexpr std::uint32_t Cap_ExposureBias = 0x8115;
constexpr std::uint32_t Cap_Sensitivity = 0x8117;
constexpr std::uint32_t Cap_WhiteBalance = 0x8118;
constexpr std::uint32_t Cap_ColorTempEnum = 0x818C;
constexpr std::uint32_t Cap_ShootingMode = 0x818D;
constexpr std::uint32_t Cap_PictureControl = 0x822E;
constexpr std::uint32_t Cap_SaveMedia = 0x8305;
constexpr std::uint32_t Cap_ColorTempRange = 0x8325;
constexpr std::uint32_t Cap_LiveViewSelector = 0x8334;

// Live-view status values.
constexpr std::int32_t LiveView_Off = 0;
constexpr std::int32_t LiveView_RemoteOn = 3;

} // namespace Maid

// Exported function signatures (C linkage, looked up by name).
extern "C" {
using MaidSetHinstanceFn = std::int32_t (*)(void *module, std::int32_t, std::int32_t);
using MaidInitializeSDKFn = std::int32_t (*)(Maid::AllocProc alloc, Maid::FreeProc release,
                                             const Maid::SdkCallbacks *callbacks, void **deviceList, void **second);
using MaidFreeSDKFn = std::int32_t (*)();
using MaidEnumDevicesFn = std::int32_t (*)(void **deviceList, std::int32_t, std::int32_t);
using MaidConnectDeviceFn = std::int32_t (*)(std::int32_t deviceId, void **result);
using MaidDisconnectDeviceFn = std::int32_t (*)();
using MaidStartShootingFn = std::int32_t (*)(const void *params, Maid::CompletionProc done, void *context);
using MaidGetShootingStatusFn = std::int32_t (*)(std::int32_t *status);
using MaidCancelShootingFn = std::int32_t (*)(std::int32_t, std::int32_t);
using MaidStartLiveViewFn = std::int32_t (*)(Maid::NoopProc proc, void *context);
using MaidStopLiveViewFn = std::int32_t (*)(Maid::NoopProc proc, void *context);
using MaidGetLiveViewStatusFn = std::int32_t (*)(std::int32_t *status);
using MaidGetCapabilityFn = std::int32_t (*)(std::uint32_t cap, std::int32_t mode, void **record, std::int32_t *dataType);
using MaidSetCapabilityFn = std::int32_t (*)(std::uint32_t cap, const void *record, std::int32_t dataType);
using MaidSetImageVideoSavePathFn = std::int32_t (*)(const char16_t *path, std::int32_t);
using MaidStartOperationFn = std::int32_t (*)(std::int32_t);
}
