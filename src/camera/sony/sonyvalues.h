#pragma once

// The Sony camera's property codes and values, and their labels in both directions. Pure
// functions: the layer keeps the values, these only translate them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SonyApp {

namespace SonyProperty {
constexpr std::uint32_t Aperture = 0x100;
constexpr std::uint32_t ExposureCompensation = 0x101;
constexpr std::uint32_t ShutterSpeed = 0x103;
constexpr std::uint32_t Iso = 0x104;
constexpr std::uint32_t ExposureProgram = 0x105;
constexpr std::uint32_t ImageQuality = 0x106;
constexpr std::uint32_t WhiteBalance = 0x108;
constexpr std::uint32_t FocusMode = 0x109;
constexpr std::uint32_t Indexed10A = 0x10A;
constexpr std::uint32_t Indexed10E = 0x10E;
constexpr std::uint32_t Compression = 0x110;
constexpr std::uint32_t PictureEffect = 0x112;
constexpr std::uint32_t ColorTemperature = 0x115;
constexpr std::uint32_t CreativeLook = 0x1C5;
} // namespace SonyProperty

// Value-type bits of a property record.
constexpr std::uint32_t ValueTypeSigned = 0x1000;
constexpr std::uint32_t ValueTypeRange = 0x4000;

// The Sony code behind one of the front's generic ids (0x106, 0x107, 0x402, 0x405, 0x406, 0x407).
std::optional<std::uint32_t> sonyCodeFor(std::uint32_t genericId);

// The allowed values of a property record: elements as wide as the value type says, sign-extended
// when it is signed. Nothing for an empty or missing list.
std::vector<std::int64_t> decodeValues(std::uint32_t valueType, const std::uint8_t *data, std::uint32_t bytes);
// A current value read the same way (sign-extended from the element width when signed).
std::int64_t currentAsSigned(std::uint32_t valueType, std::uint64_t value);

std::string apertureLabel(std::int64_t value);
std::string exposureCompensationLabel(std::int64_t value);
std::string shutterSpeedLabel(std::int64_t value);
std::string isoLabel(std::int64_t value);
std::string whiteBalanceName(std::int64_t value);
std::string creativeLookLabel(std::int64_t value);

// Labels back to values; nothing when the label does not parse.
std::optional<std::uint32_t> parseAperture(const std::string &label);
std::optional<std::uint32_t> parseShutterSpeed(const std::string &label);
std::optional<std::uint32_t> parseCreativeLook(const std::string &label);

// White balance between the front's mode codes and the camera's values.
std::uint32_t whiteBalanceToSony(int code);
std::int32_t whiteBalanceFromSony(std::uint64_t value);

// Index 0, 1, 2 -> 1, 2, 3; anything else 1 (image quality and compression).
std::uint32_t qualityValue(int index);

} // namespace SonyApp
