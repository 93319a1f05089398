#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CameraApp {

// The Canon layer's code <-> label tables; labels travel unchanged to the screens and back.
class ValueTables
{
public:
    struct PictureStyle {
        int code;
        const char *name;
    };

    static std::optional<std::string> apertureLabel(std::uint32_t code);
    static std::optional<std::uint32_t> apertureCode(const std::string &label);
    static std::optional<std::string> shutterLabel(std::uint32_t code);
    static std::optional<std::uint32_t> shutterCode(const std::string &label); // label table: first code
    static std::optional<std::string> exposureCompensationLabel(std::int32_t code);
    static std::optional<std::string> whiteBalanceName(std::uint32_t code);
    static std::optional<std::string> isoLabel(std::uint32_t code);
    static std::optional<std::uint32_t> isoCodeForNumber(int isoNumber);
    static const std::vector<PictureStyle> &pictureStyles();

    // A code given as a number ("0x60", "96", "0140"), accepted when it lies in 1..255.
    static std::optional<std::uint32_t> numericCode(const std::string &text);
};

} // namespace CameraApp
