/*
 * Maps the camera's numeric property codes to the labels shown on screen and back, using static
 * tables built once on first use. The tables are searched front to back, so the first matching row
 * wins. Aperture, shutter and ISO go both ways, while exposure compensation, white balance and
 * picture styles go only from code to name. Shutter writes skip the table for a fixed set of
 * labels, and numericCode lets a caller give a code as a number instead of a label.
 */
#include "camera/canon/valuetables.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace CameraApp {

namespace {

const std::vector<std::pair<std::uint32_t, const char *>> &apertures()
{
    // Pairs of camera code and f-number label with one label per code, so apertureCode and
    // apertureLabel are exact inverses over these rows.
    static const std::vector<std::pair<std::uint32_t, const char *>> t = {
        {0x08, "1"},   {0x0B, "1.1"}, {0x0C, "1.2"}, {0x10, "1.4"}, {0x13, "1.6"}, {0x15, "1.8"}, {0x18, "2"},
        {0x1B, "2.2"}, {0x1D, "2.5"}, {0x20, "2.8"}, {0x23, "3.2"}, {0x25, "3.5"}, {0x28, "4"},   {0x2B, "4.5"},
        {0x2D, "5"},   {0x30, "5.6"}, {0x33, "6.3"}, {0x35, "7.1"}, {0x38, "8"},   {0x3B, "9"},   {0x3D, "10"},
        {0x40, "11"},  {0x43, "13"},  {0x45, "14"},  {0x48, "16"},  {0x4B, "18"},  {0x4D, "20"},  {0x50, "22"},
        {0x53, "25"},  {0x55, "29"},  {0x58, "32"},  {0x5B, "36"},  {0x5D, "40"},  {0x60, "45"},
    };
    return t;
}

const std::vector<std::pair<std::uint32_t, const char *>> &shutterSpeeds()
{
    // Several codes share a label: 0x14 and 0x15 are both "20", and 0x44 and 0x45 are both "0.3".
    // So shutterLabel is many-to-one, and shutterCode returns the earlier row, so "20" gives 0x14.
    static const std::vector<std::pair<std::uint32_t, const char *>> t = {
        {0x0C, "bulb"},   {0x10, "30"},     {0x13, "25"},     {0x14, "20"},     {0x15, "20"},     {0x18, "15"},
        {0x1B, "13"},     {0x1C, "10"},     {0x1D, "10"},     {0x20, "8"},      {0x23, "6"},      {0x24, "6"},
        {0x25, "5"},      {0x28, "4"},      {0x2B, "3.2"},    {0x2C, "3"},      {0x2D, "2.5"},    {0x30, "2"},
        {0x33, "1.6"},    {0x34, "1.5"},    {0x35, "1.3"},    {0x38, "1"},      {0x3B, "0.8"},    {0x3C, "0.7"},
        {0x3D, "0.6"},    {0x40, "0.5"},    {0x43, "0.4"},    {0x44, "0.3"},    {0x45, "0.3"},    {0x48, "1/4"},
        {0x4B, "1/5"},    {0x4C, "1/6"},    {0x4D, "1/6"},    {0x50, "1/8"},    {0x53, "1/10"},   {0x54, "1/10"},
        {0x55, "1/13"},   {0x58, "1/15"},   {0x5B, "1/20"},   {0x5C, "1/20"},   {0x5D, "1/25"},   {0x60, "1/30"},
        {0x63, "1/40"},   {0x64, "1/45"},   {0x65, "1/50"},   {0x68, "1/60"},   {0x6B, "1/80"},   {0x6C, "1/90"},
        {0x6D, "1/100"},  {0x70, "1/125"},  {0x73, "1/160"},  {0x74, "1/180"},  {0x75, "1/200"},  {0x78, "1/250"},
        {0x7B, "1/320"},  {0x7C, "1/350"},  {0x7D, "1/400"},  {0x80, "1/500"},  {0x83, "1/640"},  {0x84, "1/750"},
        {0x85, "1/800"},  {0x88, "1/1000"}, {0x8B, "1/1250"}, {0x8C, "1/1500"}, {0x8D, "1/1600"}, {0x90, "1/2000"},
        {0x93, "1/2500"}, {0x94, "1/3000"}, {0x95, "1/3200"}, {0x98, "1/4000"}, {0x9B, "1/5000"}, {0x9C, "1/6000"},
        {0x9D, "1/6400"}, {0xA0, "1/8000"},
    };
    return t;
}

// Labels that have no row in the label-to-code table: a write by these labels takes the numeric path.
bool labelWithoutRow(const std::string &label)
{
    // Each of these labels does appear in shutterSpeeds as a single row ("1/45" at 0x64), yet
    // shutterCode answers nothing for them.
    static const char *const missing[] = {"3",     "1.5",    "0.7",    "1/45",   "1/90",  "1/180",
                                          "1/350", "1/750",  "1/1500", "1/3000", "1/6000"};
    for (const char *m : missing) {
        if (label == m)
            return true;
    }
    return false;
}

const std::vector<std::pair<std::int32_t, const char *>> &exposureCompensations()
{
    // Signed codes, positive for brightening. They are read only from code to label, so a code
    // between rows, such as 1, yields no label.
    static const std::vector<std::pair<std::int32_t, const char *>> t = {
        {24, "+3"},      {21, "+2 2/3"},  {19, "+2 1/3"},  {16, "+2"},      {13, "+1 2/3"},
        {11, "+1 1/3"},  {8, "+1"},       {5, "+2/3"},     {3, "+1/3"},     {0, "0"},
        {-3, "-1/3"},    {-5, "-2/3"},    {-8, "-1"},      {-11, "-1 1/3"}, {-13, "-1 2/3"},
        {-16, "-2"},     {-19, "-2 1/3"}, {-21, "-2 2/3"}, {-24, "-3"},
    };
    return t;
}

// The ISO number is kept as an int so isoCodeForNumber can match a plain number; 0 marks the
// automatic setting.
struct IsoRow {
    std::uint32_t code;
    int number;
};

const std::vector<IsoRow> &isos()
{
    // Row 0x00 holds number 0, which isoLabel shows as "Auto" and isoCodeForNumber(0) turns back
    // into 0x00. A number between rows, such as 1500, finds no code.
    static const std::vector<IsoRow> t = {
        {0x00, 0},      {0x28, 6},      {0x30, 12},     {0x38, 25},     {0x40, 50},    {0x48, 100},
        {0x4B, 125},    {0x4D, 160},    {0x50, 200},    {0x53, 250},    {0x55, 320},   {0x58, 400},
        {0x5B, 500},    {0x5D, 640},    {0x60, 800},    {0x63, 1000},   {0x65, 1250},  {0x68, 1600},
        {0x6B, 2000},   {0x6D, 2500},   {0x70, 3200},   {0x73, 4000},   {0x75, 5000},  {0x78, 6400},
        {0x7B, 8000},   {0x7D, 10000},  {0x80, 12800},  {0x83, 16000},  {0x85, 20000}, {0x88, 25600},
        {0x8B, 32000},  {0x8D, 40000},  {0x90, 51200},  {0x93, 64000},  {0x95, 80000}, {0x98, 102400},
        {0xA0, 204800}, {0xA8, 409600},
    };
    return t;
}

} // namespace

std::optional<std::string> ValueTables::apertureLabel(std::uint32_t code)
{
    for (const auto &[c, l] : apertures()) {
        if (c == code)
            return std::string(l);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ValueTables::apertureCode(const std::string &label)
{
    for (const auto &[c, l] : apertures()) {
        if (label == l)
            return c;
    }
    return std::nullopt;
}

std::optional<std::string> ValueTables::shutterLabel(std::uint32_t code)
{
    for (const auto &[c, l] : shutterSpeeds()) {
        if (c == code)
            return std::string(l);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ValueTables::shutterCode(const std::string &label)
{
    // Checked before the table, so these labels return nullopt even though a row would match them.
    if (labelWithoutRow(label))
        return std::nullopt;
    for (const auto &[c, l] : shutterSpeeds()) {
        if (label == l)
            return c;
    }
    return std::nullopt;
}

std::optional<std::string> ValueTables::exposureCompensationLabel(std::int32_t code)
{
    for (const auto &[c, l] : exposureCompensations()) {
        if (c == code)
            return std::string(l);
    }
    return std::nullopt;
}

std::optional<std::string> ValueTables::whiteBalanceName(std::uint32_t code)
{
    // Codes 7 and 10 to 14 have no name and return nullopt, as does anything above 15.
    switch (code) {
    case 0: return "Auto";
    case 1: return "Daylight";
    case 2: return "Shade";
    case 3: return "Cloudy";
    case 4: return "Tungsten";
    case 5: return "Fluorescent";
    case 6: return "Flash";
    case 8: return "Custom";
    case 9: return "Color Temp";
    case 15: return "AWB White";
    default: return std::nullopt;
    }
}

std::optional<std::string> ValueTables::isoLabel(std::uint32_t code)
{
    for (const auto &row : isos()) {
        if (row.code == code)
            return row.number == 0 ? std::string("Auto") : std::to_string(row.number);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ValueTables::isoCodeForNumber(int isoNumber)
{
    for (const auto &row : isos()) {
        if (row.number == isoNumber)
            return row.code;
    }
    return std::nullopt;
}

const std::vector<ValueTables::PictureStyle> &ValueTables::pictureStyles()
{
    // The built-in styles come first, then the three user styles, whose codes lie below the
    // built-in ones.
    static const std::vector<PictureStyle> t = {
        {0x81, "Standard"}, {0x82, "Portrait"},   {0x83, "Landscape"}, {0x84, "Neutral"},
        {0x85, "Faithful"}, {0x86, "Monochrome"}, {0x87, "Auto"},      {0x88, "Fine Detail"},
        {0x21, "User 1"},   {0x22, "User 2"},     {0x23, "User 3"},
    };
    return t;
}

std::optional<std::uint32_t> ValueTables::numericCode(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    const char *begin = text.c_str();
    // strtoul would accept a sign or leading blanks; a label starts with its digits.
    if (!(begin[0] >= '0' && begin[0] <= '9'))
        return std::nullopt;
    char *end = nullptr;
    // Cleared first so that an ERANGE seen below comes from this call and not an earlier one.
    errno = 0;
    // Base 0 reads "0x60" as hex and "0140" as octal, both giving 96. "08" stops at the 8 and
    // yields 0, which the range check then rejects.
    const unsigned long value = std::strtoul(begin, &end, 0);
    // Only requires that some digit was read, and trailing characters are not checked, so "96 px"
    // gives 96. A value of 0 or anything over 255 is refused.
    if (end == begin || errno == ERANGE || value < 1 || value > 255)
        return std::nullopt;
    return std::uint32_t(value);
}

} // namespace CameraApp
