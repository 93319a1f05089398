#pragma once

#include <cstdint>

// Brand-neutral property ids (the Canon SDK's published ids) and value codes in which the camera
// front speaks to every brand.
namespace CameraPropertyId {
constexpr std::uint32_t AnyChanged = 0x0000; // something changed, no specific id
constexpr std::uint32_t ImageQuality = 0x0100;
constexpr std::uint32_t WhiteBalance = 0x0106;
constexpr std::uint32_t ColorTemperature = 0x0107;
constexpr std::uint32_t PictureStyle = 0x0114;
constexpr std::uint32_t AEMode = 0x0400;
constexpr std::uint32_t DriveMode = 0x0401;
constexpr std::uint32_t Iso = 0x0402;
constexpr std::uint32_t Aperture = 0x0405;
constexpr std::uint32_t ShutterSpeed = 0x0406;
constexpr std::uint32_t ExposureCompensation = 0x0407;
constexpr std::uint32_t ModeDial = 0x0436;
} // namespace CameraPropertyId

// Generic white-balance codes shared by all brands.
namespace CameraWhiteBalance {
constexpr int Auto = 0;
constexpr int Daylight = 1;
constexpr int Shade = 2;
constexpr int Cloudy = 3;
constexpr int Tungsten = 4;
constexpr int Fluorescent = 5;
constexpr int Flash = 6;
constexpr int Custom = 8;
constexpr int ColorTemp = 9;
constexpr int AwbWhite = 15;
} // namespace CameraWhiteBalance

// Raw Canon image-quality code of JPEG Large Fine, the default quality.
constexpr int kImageQualityJpegLargeFine = 0x0013FF0F;
