/*
 * Translates between the camera's raw property values and display labels, and between the front's
 * generic ids and codes and the camera's codes. The label functions and parsers mirror each other
 * so a label shown to the user can be parsed back into the value it came from. decodeValues and
 * currentAsSigned share widen, so a list element and the current value come out in the same signed
 * form and compare equal. The only shared data is the constant kLooks table, which both
 * creative-look directions search.
 */
#include "camera/sony/sonyvalues.h"

#include "platform/sony/crsdk.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace SonyApp {

namespace {

std::string format(const char *fmt, auto... args)
{
    // snprintf truncates anything longer than 63 characters, so every label built here is at most
    // that long.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Keeps only the low `width` bytes and, for signed types narrower than 8 bytes, copies the top bit
// upward; for example, width 2 with raw 0xFFFD has bit 15 set and becomes -3. Widths of 8 or more
// return the raw bits unchanged.
std::int64_t widen(std::uint64_t raw, int width, bool isSigned)
{
    if (width >= 8 || !isSigned)
        return width >= 8 ? static_cast<std::int64_t>(raw)
                          : static_cast<std::int64_t>(raw & ((std::uint64_t(1) << (width * 8)) - 1));
    const int bits = width * 8;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    raw &= mask;
    if (raw & (std::uint64_t(1) << (bits - 1)))
        raw |= ~mask;
    return static_cast<std::int64_t>(raw);
}

template <typename T>
std::optional<T> parseNumber(const std::string &text)
{
    T value{};
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // Requires the whole string to be the number, so empty text, a leading space or trailing text
    // such as "5.6x" all give nothing.
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return value;
}

struct Look {
    int value;
    const char *label;
};

// Both creativeLookLabel and parseCreativeLook search this table, so each of these labels maps
// back to exactly its value.
constexpr Look kLooks[] = {{1, "ST - Standard"}, {2, "PT - Portrait"}, {3, "NT - Neutral"}, {4, "VV - Vivid"},
                           {5, "VV2 - Vivid 2"}, {6, "FL - Film"}, {7, "IN - Instant"}, {8, "SH - Soft Highkey"},
                           {9, "BW - Black&White"}, {10, "SE - Sepia"}, {11, "Film 2"}, {12, "Film 3"}};

} // namespace

// Any id other than these six gives nothing, so only these properties can be reached by generic
// id.
std::optional<std::uint32_t> sonyCodeFor(std::uint32_t genericId)
{
    switch (genericId) {
    case 0x106: return SonyProperty::WhiteBalance;
    case 0x107: return SonyProperty::ColorTemperature;
    case 0x402: return SonyProperty::Iso;
    case 0x405: return SonyProperty::Aperture;
    case 0x406: return SonyProperty::ShutterSpeed;
    case 0x407: return SonyProperty::ExposureCompensation;
    default: return std::nullopt;
    }
}

std::vector<std::int64_t> decodeValues(std::uint32_t valueType, const std::uint8_t *data, std::uint32_t bytes)
{
    std::vector<std::int64_t> out;
    if (!data || bytes == 0)
        return out;
    const int width = SCRSDK::valueTypeWidth(valueType);
    const bool isSigned = valueType & ValueTypeSigned;
    // Integer division drops a trailing partial element; for example, 7 bytes of 2-byte elements
    // give 3 values.
    const std::uint32_t count = bytes / static_cast<std::uint32_t>(width);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *p = data + static_cast<size_t>(i) * static_cast<size_t>(width);
        std::uint64_t raw = 0;
        for (int b = 0; b < width && b < 8; ++b) // little-endian; a 16-byte element keeps its low half
            raw |= std::uint64_t(p[b]) << (8 * b);
        out.push_back(widen(raw, width, isSigned));
    }
    return out;
}

std::int64_t currentAsSigned(std::uint32_t valueType, std::uint64_t value)
{
    return widen(value, SCRSDK::valueTypeWidth(valueType), valueType & ValueTypeSigned);
}

std::string apertureLabel(std::int64_t value)
{
    if (value == 0xFFFD)
        return "Iris Close";
    if (value == 0xFFFE || value == 0xFFFF)
        return "--";
    // The value is in hundredths, so 560 becomes "f/5.6".
    return format("f/%.1f", static_cast<double>(static_cast<float>(value) / 100.0f));
}

// The magnitude is split into a whole part (value >> 3) and a remainder (value & 7); for example,
// -13 gives whole 1 and remainder 5, which is "-1 2/3". Remainders other than 0, 3 and 5 are shown
// raw in parentheses.
std::string exposureCompensationLabel(std::int64_t value)
{
    if (value == 0)
        return "0";
    const char *sign = value > 0 ? "+" : "-";
    const std::int64_t magnitude = value > 0 ? value : -value;
    const int whole = static_cast<int>(magnitude >> 3);
    const int rest = static_cast<int>(magnitude & 7);
    switch (rest) {
    case 0: return format("%s%d", sign, whole);
    case 3: return format("%s%d 1/3", sign, whole);
    case 5: return format("%s%d 2/3", sign, whole);
    default: return format("%s%d (%d)", sign, whole, rest);
    }
}

// The high 16 bits are the numerator and the low 16 the denominator. 0x000100FA gives "1/250",
// 13/10 gives "1.3\"", and 30/1 gives "30\"".
std::string shutterSpeedLabel(std::int64_t value)
{
    const auto v = static_cast<std::uint64_t>(value) & 0xFFFFFFFFu;
    if (v == 0)
        return "BULB";
    if (v == 0xFFFFFFFFu)
        return "N/A";
    const unsigned numerator = static_cast<unsigned>(v >> 16);
    const unsigned denominator = static_cast<unsigned>(v & 0xFFFF);
    if (numerator == 1 && denominator != 0)
        return format("1/%u", denominator);
    if (denominator == 0)
        return format("%u\"", numerator);
    if (numerator % denominator != 0)
        return format("%.1f\"", static_cast<double>(numerator) / denominator);
    return format("%u\"", numerator / denominator);
}

// The low 24 bits hold the number; a value of 1 in bits 24 to 27 adds the "MFNR " prefix.
std::string isoLabel(std::int64_t value)
{
    const auto v = static_cast<std::uint64_t>(value);
    const unsigned number = static_cast<unsigned>(v & 0xFFFFFF);
    if (number == 0xFFFFFF)
        return "Auto";
    if (((v >> 24) & 0xF) == 1)
        return "MFNR " + std::to_string(number);
    return std::to_string(number);
}

std::string whiteBalanceName(std::int64_t value)
{
    // Only the low 16 bits choose the name; an unlisted value shows as its hex code.
    const unsigned v = static_cast<unsigned>(value) & 0xFFFF;
    switch (v) {
    case 0: case 1: return "Tự động";
    case 2: return "Ánh sáng ban ngày";
    case 3: return "Bóng râm";
    case 4: return "Có mây";
    case 5: return "Đèn dây tóc";
    case 6: return "Đèn huỳnh quang";
    case 7: return "Đèn Flash";
    case 11: return "Dưới nước";
    case 16: return "Nhiệt độ màu";
    case 17: return "Tùy chỉnh";
    case 18: return "Tự động (ưu tiên ấm)";
    case 19: return "Tự động (ưu tiên trắng)";
    case 20: return "Tự động (ưu tiên tự nhiên)";
    case 31: return "Tùy chỉnh 1";
    case 32: return "Tùy chỉnh 2";
    case 33: return "Tùy chỉnh 3";
    case 34: return "Đèn huỳnh quang ấm";
    case 35: return "Đèn huỳnh quang lạnh";
    case 36: return "Đèn huỳnh quang ban ngày";
    case 48: return "CT (tùy chỉnh)";
    case 256: return "Đèn huỳnh quang TL84";
    case 257: return "Đèn huỳnh quang CWF";
    case 258: return "Đèn huỳnh quang D50";
    case 259: return "Đèn huỳnh quang D65";
    default: return format("WB 0x%04X", v);
    }
}

// Values above 255 are numbered custom slots, so 257 becomes "Custom 2"; parseCreativeLook adds
// the 255 back.
std::string creativeLookLabel(std::int64_t value)
{
    for (const Look &look : kLooks)
        if (look.value == value)
            return look.label;
    if (value > 255)
        return "Custom " + std::to_string(value - 255);
    return std::to_string(value);
}

std::optional<std::uint32_t> parseAperture(const std::string &label)
{
    std::string text = label;
    // The prefix is removed only when something follows it, so "f/" alone fails to parse rather
    // than parsing as empty.
    if (text.size() > 2 && (text.starts_with("F/") || text.starts_with("f/")))
        text.erase(0, 2);
    const auto number = parseNumber<double>(text);
    if (!number)
        return std::nullopt;
    // The number is rounded to hundredths: "5.6" gives 560. A result of zero, as from "f/0", is
    // rejected.
    const auto value = static_cast<std::uint32_t>(static_cast<std::int64_t>(*number * 100.0 + 0.5)) & 0xFFFF;
    if (value == 0)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parseShutterSpeed(const std::string &label)
{
    std::string text = label;
    // Trailing quote marks and 's' are stripped first, so "1/250s" and "30\"" both parse.
    while (!text.empty() && (text.back() == '"' || text.back() == '\'' || text.back() == 's'))
        text.pop_back();
    if (text == "BULB" || text == "bulb")
        return 0u;
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        const auto numerator = parseNumber<std::uint32_t>(text.substr(0, slash));
        const auto denominator = parseNumber<std::uint32_t>(text.substr(slash + 1));
        if (!numerator || !denominator)
            return std::nullopt;
        // A fraction is packed the same way shutterSpeedLabel unpacks it: "1/250" gives (1 << 16)
        // | 250.
        return (*numerator << 16) | (*denominator & 0xFFFF);
    }
    if (text.find('.') != std::string::npos) {
        const auto seconds = parseNumber<double>(text);
        if (!seconds)
            return std::nullopt;
        // Decimal seconds become tenths over a denominator of 10, truncated toward zero; "1.3"
        // gives (13 << 16) | 10.
        return (static_cast<std::uint32_t>(*seconds * 10.0) << 16) | 10u;
    }
    const auto seconds = parseNumber<std::uint32_t>(text);
    if (!seconds)
        return std::nullopt;
    // Whole seconds leave the denominator at 0, which shutterSpeedLabel prints back as "30\"" for
    // 30.
    return *seconds << 16;
}

std::optional<std::uint32_t> parseCreativeLook(const std::string &label)
{
    for (const Look &look : kLooks)
        if (label == look.label)
            return static_cast<std::uint32_t>(look.value);
    if (label.starts_with("Custom ")) {
        const auto number = parseNumber<int>(label.substr(7));
        if (number && *number > 0)
            return static_cast<std::uint32_t>(255 + *number);
    }
    return std::nullopt;
}

// Front codes 0 to 6 become camera values 1 to 7, and 8 and 9 become 0x1F and 0x10; any other code
// passes through as its low 16 bits.
std::uint32_t whiteBalanceToSony(int code)
{
    switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 8: return 0x1F;
    case 9: return 0x10;
    default: return static_cast<std::uint32_t>(code) & 0xFFFF;
    }
}

// The whole 64-bit value is compared without masking, and any unlisted value, camera value 1
// included, becomes front code 0.
std::int32_t whiteBalanceFromSony(std::uint64_t value)
{
    switch (value) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    case 0x0B: return 10;
    case 0x10: return 9;
    case 0x1F: return 8;
    default: return 0;
    }
}

std::uint32_t qualityValue(int index)
{
    return index >= 0 && index <= 2 ? static_cast<std::uint32_t>(index + 1) : 1u;
}

} // namespace SonyApp
