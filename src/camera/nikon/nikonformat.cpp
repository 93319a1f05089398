/*
 * Pure text helpers for the Nikon layer, with no SDK calls. They cover the white-balance table and
 * its lookup from generic codes, display labels for capability values and range grids, strict
 * number parsing, user texts for shooting result codes, a JPEG extension test and UTF-8 to UTF-16
 * conversion. cellLabel and rangeOptionLabels both build on formatCapabilityValue and
 * formatExposureBias, so the option lists and the current-value label use the same wording.
 */
#include "camera/nikon/nikonformat.h"

#include "platform/nikon/maid.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace NikonApp {

const std::vector<WhiteBalanceRow> &whiteBalanceTable()
{
    // A function-local static, so it is built once on first use and its initialization is
    // thread-safe. Each row's position equals its value field, which lets callers index the table
    // by a value from 0 to 14.
    static const std::vector<WhiteBalanceRow> rows = {
        {0, "Auto", "Tự động"},
        {1, "Incandescent", "Đèn dây tóc"},
        {2, "Fluorescent", "Đèn huỳnh quang"},
        {3, "Sunny", "Ánh sáng ban ngày"},
        {4, "Flash", "Đèn Flash"},
        {5, "Shade", "Bóng râm"},
        {6, "Cloudy", "Có mây"},
        {7, "Preset 1", "Cài sẵn 1"},
        {8, "Preset 2", "Cài sẵn 2"},
        {9, "Preset 3", "Cài sẵn 3"},
        {10, "Preset 4", "Cài sẵn 4"},
        {11, "Preset 5", "Cài sẵn 5"},
        {12, "Preset 6", "Cài sẵn 6"},
        {13, "Color Temperature", "Nhiệt độ màu"},
        {14, "Natural", "Tự động (ánh sáng tự nhiên)"},
    };
    return rows;
}

const WhiteBalanceRow *whiteBalanceRowForCode(int code)
{
    // Maps the generic codes in CameraWhiteBalance to table rows. For example, Daylight 1 maps to
    // row 3 Sunny, Tungsten 4 to row 1 Incandescent and ColorTemp 9 to row 13. Codes 21 to 26 map
    // to the presets, so 23 becomes row 9, Preset 3. Any other code, such as Custom 8 or AwbWhite
    // 15, gives null.
    int row = -1;
    switch (code) {
    case 0: row = 0; break;
    case 1: row = 3; break;
    case 2: row = 5; break;
    case 3: row = 6; break;
    case 4: row = 1; break;
    case 5: row = 2; break;
    case 6: row = 4; break;
    case 9: row = 13; break;
    case 20: row = 14; break;
    default:
        if (code >= 21 && code <= 26)
            row = code - 14; // presets 1 to 6
    }
    return row < 0 ? nullptr : &whiteBalanceTable()[static_cast<size_t>(row)];
}

std::string formatExposureBias(std::int32_t thirds)
{
    if (thirds == 0)
        return "0";
    // Widening to 64 bits before llabs keeps the magnitude of INT32_MIN from overflowing. The
    // value is in thirds of a stop: -4 gives "-1 1/3", 2 gives "+2/3" and 6 gives "+2".
    const std::int64_t m = std::llabs(static_cast<std::int64_t>(thirds));
    std::string out = thirds > 0 ? "+" : "-";
    if (m <= 2)
        return out + (m == 1 ? "1/3" : "2/3");
    out += std::to_string(m / 3);
    if (m % 3 == 1)
        out += " 1/3";
    else if (m % 3 == 2)
        out += " 2/3";
    return out;
}

std::string formatCapabilityValue(std::uint32_t cap, std::int32_t v)
{
    switch (cap) {
    // Values under 10000 are read as a denominator, so 250 gives "1/250". Larger values are
    // hundredths of a second shown in whole seconds, so 30000 gives "300\"". Zero means Bulb.
    case Maid::Cap_ShutterSpeed:
        if (v == 0)
            return "Bulb";
        if (v < 10000)
            return "1/" + std::to_string(v);
        return std::to_string(v / 100) + "\"";
    // The value is in tenths of an f-number: 56 gives "5.6" and 80 gives "8".
    case Maid::Cap_Aperture:
        if (v == 0)
            return "Auto";
        if (v % 10 == 0)
            return std::to_string(v / 10);
        return std::to_string(v / 10) + "." + std::to_string(std::abs(v % 10));
    case Maid::Cap_ExposureBias:
        return formatExposureBias(v);
    case Maid::Cap_WhiteBalance:
        // Indexes the table directly, because the row number equals the Nikon value. Anything
        // outside 0 to 14 falls back to "WB <n>".
        if (v >= 0 && v <= 14)
            return whiteBalanceTable()[static_cast<size_t>(v)].label;
        return "WB " + std::to_string(v);
    default:
        // Printed as unsigned, so a negative value shows as its 32-bit two's-complement number.
        return std::to_string(static_cast<std::uint32_t>(v));
    }
}

std::string fixed(double value)
{
    char buf[64];
    // %f always prints six decimals: 5.5 becomes "5.500000".
    std::snprintf(buf, sizeof buf, "%f", value);
    return buf;
}

std::string hexLower(std::uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

static std::int32_t thirdsOf(double stops)
{
    // Rounds a stop value to the nearest third: 0.3 gives lround(0.9) = 1, and 0.7 gives
    // lround(2.1) = 2.
    return static_cast<std::int32_t>(std::lround(stops * 3.0));
}

std::vector<std::string> rangeOptionLabels(std::uint32_t cap, const CapabilityRange &r)
{
    std::vector<std::string> out;
    if (cap == Maid::Cap_ColorTempRange || cap == Maid::Cap_ColorTempEnum) {
        long long k = std::llround(r.lower);
        // Colour temperature is listed in 100 K steps starting from lower rounded up to a multiple
        // of 100. A range of 2480 to 2700 gives 2500, 2600 and 2700. The list is capped at 10000
        // entries.
        k = (k + 99) / 100 * 100;
        const long long top = std::llround(r.upper);
        for (; k <= top && out.size() < 10000; k += 100)
            out.push_back(std::to_string(k));
        return out;
    }
    // Any other range needs 2 to 512 grid points. Without that, the list is empty.
    if (r.steps < 2 || r.steps > 512)
        return out;
    // The points are evenly spaced and include both ends. For example, -5 to 5 with 31 steps gives
    // a step of 1/3, and exposure bias then labels each point in thirds.
    const double step = (r.upper - r.lower) / (r.steps - 1);
    for (std::uint32_t i = 0; i < r.steps; ++i) {
        const double v = r.lower + i * step;
        out.push_back(cap == Maid::Cap_ExposureBias ? formatExposureBias(thirdsOf(v)) : fixed(v));
    }
    return out;
}

std::string normalizeLabel(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '-' || c == '.' || c == '_')
            continue;
        // Only ASCII upper case is folded. Bytes of multibyte UTF-8 characters pass through
        // unchanged.
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

static bool onlyBlanksFrom(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == 0;
}

bool parseDecimal(const std::string &text, double *value)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod skips leading blanks itself. The checks reject text with no number, inf, nan and
    // overflow (HUGE_VAL fails isfinite), and anything but blanks after the number: "5.6 " passes,
    // "5.6x" fails.
    if (end == text.c_str() || !std::isfinite(v) || !onlyBlanksFrom(end))
        return false;
    *value = v;
    return true;
}

bool parseInteger(const std::string &text, long long *value)
{
    char *end = nullptr;
    // errno is cleared first, so ERANGE from an out-of-range number can be told apart from a stale
    // value.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno || !onlyBlanksFrom(end))
        return false;
    *value = v;
    return true;
}

std::string cellLabel(std::uint32_t cap, const EnumCell &cell)
{
    if (cell.isNumber)
        return formatCapabilityValue(cap, cell.number);
    if (cap == Maid::Cap_ExposureBias) {
        double v = 0;
        // A textual bias such as "+0.3" is rounded to thirds and shown as "+1/3". Text that does
        // not parse is shown as given.
        return parseDecimal(cell.text, &v) ? formatExposureBias(thirdsOf(v)) : cell.text;
    }
    if (cap == Maid::Cap_WhiteBalance) {
        // The cell's text is compared with the English column after normalizing both. For example,
        // "Color temperature" matches "Color Temperature" and returns that row's label.
        const std::string key = normalizeLabel(cell.text);
        for (const auto &row : whiteBalanceTable())
            if (normalizeLabel(row.english) == key)
                return row.label;
    }
    return cell.text;
}

double rangePosition(const CapabilityRange &r)
{
    // When there is no usable grid, the stored value is returned instead of being computed from
    // the index.
    if (r.steps < 2 || r.upper <= r.lower)
        return r.value;
    const double step = (r.upper - r.lower) / (r.steps - 1);
    // With lower 0, upper 10, 11 steps and index 3, the step is 1 and the result is 3.
    return step > 0 ? r.lower + r.valueIndex * step : r.value;
}

std::string describeShootingError(std::int32_t code)
{
    switch (code) {
    case 129: return "bộ đệm máy ảnh chưa sẵn sàng";
    case 131: return "hết dung lượng thẻ nhớ";
    case 132: return "thẻ nhớ không hợp lệ";
    case 137: return "máy chưa lấy nét được";
    case 141: return "truyền dữ liệu USB lỗi";
    case 145: return "ống kính không có chip CPU — chỉnh khẩu trên ống";
    case 146: return "nút chụp trên thân máy đang bị giữ";
    case 147: return "hết pin máy ảnh";
    case 148: return "thân máy báo chụp hỏng";
    case 151: return "máy đang khoá chức năng chụp";
    case 152: return "máy ảnh đang bận";
    // Codes not listed here get a generic text that carries the number.
    default: return "mã lỗi " + std::to_string(code);
    }
}

bool isRetryableShootingError(std::int32_t code)
{
    // Only these three codes are reported as retryable. Every other code, including ones listed
    // above, is not.
    return code == 129 || code == 141 || code == 152;
}

bool isJpegFile(const std::string &path)
{
    const auto dot = path.rfind('.');
    // The last dot must come after the last '/', so "a.b/photo" is not taken as having an
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot);
    // The character is cast to unsigned char before tolower, which keeps bytes above 127 from
    // reaching tolower as negative values. This makes ".JPG" and ".Jpeg" match.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg";
}

std::u16string utf8ToWide(const std::string &text)
{
    // A NUL inside would cut the path short at the library.
    if (text.empty() || text.find('\0') != std::string::npos)
        return {};
    // The decoder is stateless, so each call decodes the whole text on its own. hasError then
    // reports any malformed sequence in it.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString wide = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decode.hasError())
        return {};
    return wide.toStdU16String();
}

} // namespace NikonApp
