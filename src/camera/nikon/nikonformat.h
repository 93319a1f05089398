#pragma once

// The Nikon layer's value labels, user texts and text conversions: pure functions, no SDK.

#include <cstdint>
#include <string>
#include <vector>

namespace NikonApp {

struct CapabilityRange {
    double value = 0;
    double defaultValue = 0;
    std::uint32_t valueIndex = 0;
    std::uint32_t unused = 0;
    double lower = 0;
    double upper = 0;
    std::uint32_t steps = 0;
};

struct EnumCell {
    bool isNumber = false;
    std::int32_t number = 0;
    std::string text;
};

struct WhiteBalanceRow {
    std::int32_t value;
    const char *english;
    const char *label;
};

// The 15 rows; the row number equals the Nikon value.
const std::vector<WhiteBalanceRow> &whiteBalanceTable();
// The row for a white-balance code of the camera front; null when the camera has none.
const WhiteBalanceRow *whiteBalanceRowForCode(int code);

std::string formatCapabilityValue(std::uint32_t cap, std::int32_t value);
std::string formatExposureBias(std::int32_t thirds);
std::vector<std::string> rangeOptionLabels(std::uint32_t cap, const CapabilityRange &range);
std::string normalizeLabel(const std::string &text);
// The label of an enumeration cell of the capability, as option lists show it.
std::string cellLabel(std::uint32_t cap, const EnumCell &cell);
// The value the range's position stands for: lower + index x step, or the plain value without a grid.
double rangePosition(const CapabilityRange &range);
// The Vietnamese user text of a shooting result code.
std::string describeShootingError(std::int32_t code);
bool isRetryableShootingError(std::int32_t code);
bool isJpegFile(const std::string &path);

// Strict UTF-8 to UTF-16; empty for empty or malformed input (the system code page is UTF-8 too).
std::u16string utf8ToWide(const std::string &text);
// A decimal number read from a whole text (surrounding blanks allowed); false otherwise.
bool parseDecimal(const std::string &text, double *value);
bool parseInteger(const std::string &text, long long *value);
std::string hexLower(std::uint32_t value);
std::string fixed(double value); // "%f"

} // namespace NikonApp
