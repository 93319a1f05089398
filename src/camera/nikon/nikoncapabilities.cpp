// The Nikon layer's capability access (records read and written by data type), the cache of
// enumeration cells, the option lists and the exposure setters.
#include "camera/nikon/nikoncontroller_p.h"

#include "camera/nikon/sdkmemory.h"
#include "camera/sdk/camerapropertyids.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NikonApp {

using Impl = NikonCameraController::Impl;

namespace {

// Removes only trailing spaces and tabs and keeps any leading ones. A label made only of blanks
// becomes empty, and the decoders below drop empty labels instead of making a cell for them.
std::string trimTrailing(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Holds the fields that readEnum copies out of an SDK enumeration record. array points into a
// block that releaseEnumRecord frees, so it can be used only until the record is released.
struct EnumRecord {
    std::uint32_t elementType = 0;
    std::uint32_t count = 0;
    std::uint32_t current = 0;
    std::uint16_t width = 0;
    const std::uint8_t *array = nullptr;
};

// The reads run in order and && stops at the first one that fails. On false, the fields after the
// failing one keep their defaults, and callers treat false as a short record.
bool readEnum(const void *record, EnumRecord *e)
{
    return SdkMemory::read(record, Maid::CapabilityEnum::ElementType, &e->elementType) && SdkMemory::read(record, Maid::CapabilityEnum::Count, &e->count)
        && SdkMemory::read(record, Maid::CapabilityEnum::Current, &e->current) && SdkMemory::read(record, Maid::CapabilityEnum::Width, &e->width)
        && SdkMemory::read(record, Maid::CapabilityEnum::Array, &e->array);
}

// The 4 bytes right after valueIndex go into unused, so that rangeBytes can write them back
// unchanged when setRangeValue returns a record it has just read.
bool readRange(const void *record, CapabilityRange *r)
{
    return SdkMemory::read(record, Maid::Range_Value, &r->value) && SdkMemory::read(record, Maid::Range_Default, &r->defaultValue)
        && SdkMemory::read(record, Maid::Range_ValueIndex, &r->valueIndex)
        && SdkMemory::read(record, Maid::Range_ValueIndex + 4, &r->unused) && SdkMemory::read(record, Maid::Range_Lower, &r->lower)
        && SdkMemory::read(record, Maid::Range_Upper, &r->upper) && SdkMemory::read(record, Maid::Range_Steps, &r->steps);
}

// Does the reverse of readRange. It fills a zeroed buffer of Range_Size bytes with 8-byte copies
// of the doubles and 4-byte copies of valueIndex, unused and steps, each at its offset. Any byte
// that is not one of these fields stays zero.
std::vector<std::uint8_t> rangeBytes(const CapabilityRange &r)
{
    std::vector<std::uint8_t> b(Maid::Range_Size, 0);
    std::memcpy(b.data() + Maid::Range_Value, &r.value, 8);
    std::memcpy(b.data() + Maid::Range_Default, &r.defaultValue, 8);
    std::memcpy(b.data() + Maid::Range_ValueIndex, &r.valueIndex, 4);
    std::memcpy(b.data() + Maid::Range_ValueIndex + 4, &r.unused, 4);
    std::memcpy(b.data() + Maid::Range_Lower, &r.lower, 8);
    std::memcpy(b.data() + Maid::Range_Upper, &r.upper, 8);
    std::memcpy(b.data() + Maid::Range_Steps, &r.steps, 4);
    return b;
}

// Copy of an enumeration record with a new current index and no array, ready to be written.
std::vector<std::uint8_t> enumWithIndex(const void *record, std::uint32_t index)
{
    std::vector<std::uint8_t> b(Maid::CapabilityEnum::Size, 0);
    // Copies exactly CapabilityEnum::Size bytes out of record. Both callers check
    // SdkMemory::sizeOf against that size before they call this.
    std::memcpy(b.data(), record, Maid::CapabilityEnum::Size);
    std::memcpy(b.data() + Maid::CapabilityEnum::Current, &index, 4);
    // The array pointer is cleared, so the copy that gets written never points at the element
    // block that the caller frees right after building it.
    std::memset(b.data() + Maid::CapabilityEnum::Array, 0, 8);
    return b;
}

std::int32_t thirds(double stops)
{
    return static_cast<std::int32_t>(std::lround(stops * 3.0));
}

} // namespace

// Both outputs are cleared before the SDK call. Unless GetCapability fills them, the caller's
// release logic sees nullptr and type 0 instead of stale values.
std::int32_t Impl::readCapability(std::uint32_t cap, std::int32_t mode, void **record, std::int32_t *dataType)
{
    *record = nullptr;
    *dataType = 0;
    return GetCapability(cap, mode, record, dataType);
}

// Frees the element block the record points at and then the record itself. If the pointer cannot
// be read, only the record is freed. Callers use this only for records whose type is Type_Enum and
// release other records plainly.
void Impl::releaseEnumRecord(void *record)
{
    void *array = nullptr;
    if (SdkMemory::read(record, Maid::CapabilityEnum::Array, &array))
        SdkMemory::release(array);
    SdkMemory::release(record);
}

// Serves a capability from cellCache when it can. A cached empty vector returns false without
// asking the SDK again. Otherwise it reads the full array once, decodes it by element type and
// caches the result, even an empty one. When GetCapability errors or the type is not Enum, it
// returns before caching, so the next call tries the SDK again.
bool Impl::fetchEnumCells(std::uint32_t cap, std::vector<EnumCell> &cells)
{
    {
        // The lock covers only the lookup. It is released before any SDK call and taken again just
        // to store the result.
        std::lock_guard g(cacheMutex);
        const auto it = cellCache.find(cap);
        if (it != cellCache.end()) {
            cells = it->second;
            return !cells.empty();
        }
    }
    cells.clear();
    if (!GetCapability)
        return false;
    void *record = nullptr;
    std::int32_t type = 0;
    const std::int32_t r = readCapability(cap, Maid::Mode_Array, &record, &type);
    if (r != 0) {
        log("fetchEnumCells cap 0x" + hexLower(cap) + ": GetArray loi " + std::to_string(r));
        releaseEnumRecord(record);
        return false;
    }
    if (type != Maid::Type_Enum) {
        log("fetchEnumCells cap 0x" + hexLower(cap) + ": khong phai Enum (dataType " + std::to_string(type) + ")");
        SdkMemory::release(record);
        return false;
    }
    EnumRecord e;
    // A short record decodes no cells but still reaches the cache below as an empty entry.
    const bool whole = readEnum(record, &e);
    if (!whole)
        log("fetchEnumCells cap 0x" + hexLower(cap) + ": ban ghi Enum ngan hon " + std::to_string(Maid::CapabilityEnum::Size) + " byte");
    if (whole && e.array && e.count != 0 && e.width != 0) {
        // The array must be as long as its count and width say; a short one is not read at all.
        const std::size_t need = e.elementType == Maid::Element_Text && e.width == 1
                                   ? std::size_t(e.count)
                                   : std::size_t(e.count) * e.width;
        // For example, 12 numbers of width 2 need 24 bytes. Packed text needs only count bytes,
        // because there count is the total byte length of the packed strings.
        if (SdkMemory::sizeOf(e.array) < need) {
            log("fetchEnumCells cap 0x" + hexLower(cap) + ": mang ngan hon " + std::to_string(need) + " byte — bo qua");
        } else if (e.elementType == Maid::Element_Number || e.elementType == Maid::Element_Number2) {
            for (std::uint32_t i = 0; i < e.count; ++i) {
                const std::uint8_t *p = e.array + std::size_t(i) * e.width;
                EnumCell c;
                c.isNumber = true;
                if (e.width == 1) {
                    c.number = *p;
                } else if (e.width == 2) {
                    std::uint16_t v;
                    std::memcpy(&v, p, 2);
                    c.number = v;
                } else {
                    std::memcpy(&c.number, p, 4);
                }
                cells.push_back(c);
            }
        } else if (e.elementType == Maid::Element_Text && e.width == 1) {
            // The array holds NUL-separated strings in count bytes in all. strnlen is bounded by
            // the bytes left, so the last string needs no terminator. For example, "Auto\0Day\0"
            // with count 9 yields "Auto", then pos 5 yields "Day", then pos 9 ends the loop.
            std::size_t pos = 0;
            while (pos < e.count) {
                const char *s = reinterpret_cast<const char *>(e.array + pos);
                const std::size_t len = strnlen(s, e.count - pos);
                const std::string text = trimTrailing(std::string(s, len));
                if (!text.empty())
                    cells.push_back({false, 0, text});
                pos += len + 1;
            }
        } else if (e.elementType == Maid::Element_Text) {
            // Fixed-size slots: each element takes width bytes, whatever the length of its text.
            for (std::uint32_t i = 0; i < e.count; ++i) {
                const std::uint8_t *p = e.array + std::size_t(i) * e.width;
                std::string text;
                // A nonzero first byte followed by a zero byte is taken as little-endian UTF-16.
                // Units are read until a zero unit or the end of the slot, and k + 1 < width keeps
                // both bytes of a unit inside the slot. QString then converts the result to UTF-8.
                if (e.width >= 4 && p[0] != 0 && p[1] == 0) {
                    std::u16string wide;
                    for (std::size_t k = 0; k + 1 < e.width; k += 2) {
                        char16_t ch;
                        std::memcpy(&ch, p + k, 2);
                        if (!ch)
                            break;
                        wide.push_back(ch);
                    }
                    text = QString::fromStdU16String(wide).toStdString();
                } else {
                    const char *s = reinterpret_cast<const char *>(p);
                    text = trimTrailing(std::string(s, strnlen(s, e.width)));
                }
                if (!text.empty())
                    cells.push_back({false, 0, text});
            }
        } else {
            // Element types with no decoder leave cells empty, and that empty result is cached
            // too.
            log("fetchEnumCells cap " + std::to_string(cap) + ": ulType " + std::to_string(e.elementType) + " chua ho tro");
        }
    }
    releaseEnumRecord(record);
    {
        std::lock_guard g(cacheMutex);
        // Overwrites any earlier entry, so later calls for cap return this result without reading
        // the camera.
        cellCache[cap] = cells;
    }
    const char *kind = cells.empty() ? "?" : cells.front().isNumber ? "so" : "chuoi";
    log("fetchEnumCells cap 0x" + hexLower(cap) + ": " + std::to_string(cells.size()) + " cell, ulType="
        + std::to_string(e.elementType) + " bytes=" + std::to_string(e.width) + " kieu " + kind);
    return !cells.empty();
}

// Rewrites only the current index of the camera's enumeration record and sends it back. The index
// goes out as given, without checking it against the element count.
bool Impl::setEnumIndex(std::uint32_t cap, int index)
{
    if (!GetCapability || !SetCapability)
        return false;
    void *record = nullptr;
    std::int32_t type = 0;
    const std::int32_t r = readCapability(cap, Maid::Mode_Current, &record, &type);
    // When type is not Enum, the record is released plainly. An Enum record that fails the size
    // check also goes through releaseEnumRecord, because it may own an element block.
    if (r != 0 || type != Maid::Type_Enum || SdkMemory::sizeOf(record) < Maid::CapabilityEnum::Size) {
        if (type == Maid::Type_Enum)
            releaseEnumRecord(record);
        else
            SdkMemory::release(record);
        return false;
    }
    // The copy has to be made before the release, because enumWithIndex reads from the record's
    // memory.
    const std::vector<std::uint8_t> copy = enumWithIndex(record, static_cast<std::uint32_t>(index));
    releaseEnumRecord(record);
    const std::int32_t w = SetCapability(cap, copy.data(), Maid::Type_Enum);
    if (w != 0) {
        setLastError("SetCapability(" + std::to_string(cap) + ", idx=" + std::to_string(index) + ") failed: "
                     + std::to_string(w));
        return false;
    }
    return true;
}

// Reads the current value of a Range capability into out. Any other data type is released and
// refused.
bool Impl::getRange(std::uint32_t cap, CapabilityRange &out)
{
    if (!GetCapability)
        return false;
    void *record = nullptr;
    std::int32_t type = 0;
    const std::int32_t r = readCapability(cap, Maid::Mode_Current, &record, &type);
    if (r != 0) {
        log("getRange cap 0x" + hexLower(cap) + ": GetCapability loi " + std::to_string(r));
        SdkMemory::release(record);
        return false;
    }
    if (type != Maid::Type_Range) {
        log("getRange cap 0x" + hexLower(cap) + ": khong phai Range (dataType " + std::to_string(type) + ")");
        if (type == Maid::Type_Enum)
            releaseEnumRecord(record);
        else
            SdkMemory::release(record);
        return false;
    }
    // On false, out may already be partly filled by the reads that succeeded.
    const bool whole = readRange(record, &out);
    SdkMemory::release(record);
    if (!whole) {
        log("getRange cap 0x" + hexLower(cap) + ": ban ghi Range ngan hon " + std::to_string(Maid::Range_Size) + " byte");
        return false;
    }
    log("getRange cap 0x" + hexLower(cap) + ": value=" + fixed(out.value) + " default=" + fixed(out.defaultValue)
        + " lower=" + fixed(out.lower) + " upper=" + fixed(out.upper) + " steps=" + std::to_string(out.steps)
        + " valueIndex=" + std::to_string(out.valueIndex));
    return true;
}

// Writes x back through a freshly read record, so default, lower, upper, steps and unused all go
// back unchanged. With steps of 2 or more, x is snapped to the nearest step and valueIndex is set
// to match. For example, lower 2500, upper 10000 and steps 76 give step 100. Then x 5432 gives
// 29.32 + 0.5, truncated to index 29, and x becomes 5400.
bool Impl::setRangeValue(std::uint32_t cap, double x)
{
    if (!SetCapability)
        return false;
    CapabilityRange range;
    if (!getRange(cap, range)) {
        setLastError("Range cap 0x" + hexLower(cap) + ": khong doc duoc gia tri hien tai");
        return false;
    }
    // With fewer than two steps there is no grid, so the value is clamped only when the interval
    // is not empty, and valueIndex stays as read.
    if (range.steps < 2) {
        if (range.upper > range.lower)
            x = std::clamp(x, range.lower, range.upper);
    } else if (range.upper > range.lower) {
        x = std::clamp(x, range.lower, range.upper);
        const double step = (range.upper - range.lower) / (range.steps - 1);
        if (step > 0) {
            // x is at least lower after the clamp, so adding 0.5 and truncating rounds to the
            // nearest index.
            const auto index = static_cast<std::uint32_t>((x - range.lower) / step + 0.5);
            range.valueIndex = index;
            x = range.lower + index * step;
        }
    }
    range.value = x;
    const std::vector<std::uint8_t> bytes = rangeBytes(range);
    const std::int32_t w = SetCapability(cap, bytes.data(), Maid::Type_Range);
    if (w != 0) {
        setLastError("SetCapability(0x" + hexLower(cap) + ", " + fixed(x) + ") failed: " + std::to_string(w));
        return false;
    }
    return true;
}

// Sets an integer through the capability's current data type. For Enum, value is first looked up
// among the elements and, if found, replaced by its position. For Unsigned2, the value is passed
// directly. Every other type is refused with an error.
bool Impl::setCapability(std::uint32_t cap, int value)
{
    if (!GetCapability || !SetCapability || !connected)
        return false;
    void *record = nullptr;
    std::int32_t type = 0;
    const std::int32_t r = readCapability(cap, Maid::Mode_Current, &record, &type);
    if (r != 0) {
        SdkMemory::release(record);
        setLastError("GetCapability(" + std::to_string(cap) + ") truoc khi Set that bai: " + std::to_string(r));
        return false;
    }
    std::int32_t w = 0;
    if (type == Maid::Type_Enum) {
        if (SdkMemory::sizeOf(record) < Maid::CapabilityEnum::Size) {
            releaseEnumRecord(record);
            setLastError("GetCapability(" + std::to_string(cap) + ") truoc khi Set that bai: ban ghi ngan");
            return false;
        }
        // Index 0 is only a placeholder. The real index is written into the copy before
        // SetCapability is called.
        std::vector<std::uint8_t> copy = enumWithIndex(record, 0);
        releaseEnumRecord(record);
        // The value's position among the elements; a value that is not one is taken as the index.
        std::int32_t index = value;
        void *full = nullptr;
        std::int32_t fullType = 0;
        // A second read, of the full array, is used only to map value to a position. If this read
        // or the lookup fails, value itself is used as the index.
        if (readCapability(cap, Maid::Mode_Array, &full, &fullType) == 0 && fullType == Maid::Type_Enum) {
            EnumRecord e;
            // Widths 1 and 3 take the first byte, width 2 is zero-extended, and widths of 4 or
            // more take the first 4 bytes. The first matching element wins.
            if (readEnum(full, &e) && e.array && e.width != 0
                && SdkMemory::sizeOf(e.array) >= std::size_t(e.count) * e.width) {
                for (std::uint32_t i = 0; i < e.count; ++i) {
                    const std::uint8_t *p = e.array + std::size_t(i) * e.width;
                    std::int32_t element = 0;
                    if (e.width == 2) {
                        std::uint16_t v;
                        std::memcpy(&v, p, 2);
                        element = v;
                    } else if (e.width >= 4) {
                        std::memcpy(&element, p, 4);
                    } else {
                        element = *p;
                    }
                    if (element == value) {
                        index = static_cast<std::int32_t>(i);
                        break;
                    }
                }
            }
            releaseEnumRecord(full);
        } else if (fullType == Maid::Type_Enum) {
            releaseEnumRecord(full);
        } else {
            SdkMemory::release(full);
        }
        std::memcpy(copy.data() + Maid::CapabilityEnum::Current, &index, 4);
        w = SetCapability(cap, copy.data(), Maid::Type_Enum);
    } else if (type == Maid::Type_Unsigned2) {
        SdkMemory::release(record);
        // Copied into a local 32-bit value so that SetCapability gets a pointer to 4 readable
        // bytes.
        const std::int32_t v = value;
        w = SetCapability(cap, &v, Maid::Type_Unsigned2);
    } else {
        SdkMemory::release(record);
        setLastError("SetCapability(" + std::to_string(cap) + "): dataType " + std::to_string(type) + " chua ho tro");
        return false;
    }
    if (w != 0) {
        setLastError("MAIDSetCapability(" + std::to_string(cap) + ") failed: " + std::to_string(w));
        return false;
    }
    return true;
}

// Appends labels and fills current; it does not clear either. Labels come from the enumeration
// cells, from range steps when there are no cells, or from a single text value as a last resort.
// As a side effect, reading the sensitivity or colour temperature also updates the exposure cache.
bool Impl::buildOptionList(std::uint32_t cap, std::vector<std::string> &labels, std::string &current)
{
    if (!GetCapability || !connected)
        return false;
    std::vector<EnumCell> cells;
    // The return value is ignored: a capability that is not an enumeration simply adds no labels
    // here.
    fetchEnumCells(cap, cells);
    for (const EnumCell &c : cells)
        labels.push_back(cellLabel(cap, c));

    void *record = nullptr;
    std::int32_t type = 0;
    // If this read fails, type stays 0 and the record is released plainly below.
    if (readCapability(cap, Maid::Mode_Current, &record, &type) == 0) {
        std::int32_t v = 0;
        CapabilityRange range;
        EnumRecord e;
        switch (type) {
        case Maid::Type_Int:
        case Maid::Type_Int2:
            // Both integer kinds are read as the 4 bytes at the start of the record.
            if (SdkMemory::read(record, 0, &v))
                current = formatCapabilityValue(cap, v);
            break;
        case Maid::Type_Unsigned:
        case Maid::Type_Unsigned2:
            if (SdkMemory::read(record, 0, &v)) {
                current = formatCapabilityValue(cap, v);
                if (cap == Maid::Cap_Sensitivity)
                    exposure.iso = v;
            }
            break;
        case Maid::Type_Range:
            if (readRange(record, &range)) {
                const double t = rangePosition(range);
                if (cap == Maid::Cap_ExposureBias) {
                    current = formatExposureBias(thirds(t));
                } else if (cap == Maid::Cap_ColorTempEnum || cap == Maid::Cap_ColorTempRange) {
                    // Adding 0.5 and truncating rounds a non-negative temperature to the nearest
                    // unit. For example, 5399.6 becomes 5400.
                    const auto k = static_cast<std::int32_t>(t + 0.5);
                    current = std::to_string(k);
                    exposure.colorTemperature = k;
                } else {
                    current = fixed(t);
                }
                // Range labels are built only when the enumeration cells gave none.
                if (labels.empty() && range.upper > range.lower)
                    labels = rangeOptionLabels(cap, range);
            }
            break;
        case Maid::Type_Enum:
            // e.current is checked against cells.size() before it is used to index the decoded
            // cells.
            if (readEnum(record, &e) && e.current < cells.size())
                current = cellLabel(cap, cells[e.current]);
            break;
        case Maid::Type_Text: {
            // A text value is the record's own bytes, bounded by the size of its allocation.
            const std::size_t n = SdkMemory::sizeOf(record);
            if (n)
                current = std::string(static_cast<const char *>(record), strnlen(static_cast<const char *>(record), n));
            break;
        }
        default: break;
        }
    }
    if (type == Maid::Type_Enum)
        releaseEnumRecord(record);
    else
        SdkMemory::release(record);

    if (labels.empty()) {
        // Last resort: a Text value read in array mode becomes the only label, and also the
        // current value if none was found.
        if (readCapability(cap, Maid::Mode_Array, &record, &type) == 0 && type == Maid::Type_Text) {
            const std::size_t n = SdkMemory::sizeOf(record);
            const std::string text(static_cast<const char *>(record), n ? strnlen(static_cast<const char *>(record), n) : 0);
            if (current.empty())
                current = text;
            labels.push_back(text);
        }
        if (type == Maid::Type_Enum)
            releaseEnumRecord(record);
        else
            SdkMemory::release(record);
    }
    // Succeeds when either a current value or at least one label was found.
    return !current.empty() || !labels.empty();
}

bool Impl::setEnumByMatch(std::uint32_t cap, const std::function<bool(const EnumCell &)> &matches)
{
    std::vector<EnumCell> cells;
    // fetchEnumCells returns false both when a read fails and when the cached list is empty. Only
    // a missing cache entry means the read itself failed.
    if (!fetchEnumCells(cap, cells) && cells.empty()) {
        // An empty cached read is no failure of the read itself: it reports "no match" below.
        std::lock_guard g(cacheMutex);
        if (!cellCache.count(cap))
            return false;
    }
    // Uses the position of the first matching cell as the SDK index.
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (matches(cells[i]))
            return setEnumIndex(cap, static_cast<int>(i));
    setLastError("setEnumByMatch(" + std::to_string(cap) + "): khong tim thay gia tri khop");
    return false;
}

// ---- option lists ----

bool NikonCameraController::getPropertyOptions(int genericId, std::vector<std::string> &labels, std::string &current)
{
    // Ids with no mapping are refused before the camera is asked anything.
    std::uint32_t cap = 0;
    switch (static_cast<std::uint32_t>(genericId)) {
    case CameraPropertyId::WhiteBalance: cap = Maid::Cap_WhiteBalance; break;
    case CameraPropertyId::ColorTemperature: cap = Maid::Cap_ColorTempRange; break;
    case CameraPropertyId::Iso: cap = Maid::Cap_Sensitivity; break;
    case CameraPropertyId::Aperture: cap = Maid::Cap_Aperture; break;
    case CameraPropertyId::ShutterSpeed: cap = Maid::Cap_ShutterSpeed; break;
    case CameraPropertyId::ExposureCompensation: cap = Maid::Cap_ExposureBias; break;
    default: return false;
    }
    return d->buildOptionList(cap, labels, current);
}

bool NikonCameraController::getPictureControlList(std::vector<std::string> &labels, std::string &current)
{
    // Unlike getPropertyOptions, clears both outputs first. Success here depends only on labels.
    labels.clear();
    current.clear();
    if (!d->connected)
        return false;
    d->buildOptionList(Maid::Cap_PictureControl, labels, current);
    return !labels.empty();
}

// ---- setters ----

bool NikonCameraController::setIso(int iso)
{
    return d->setEnumByMatch(Maid::Cap_Sensitivity, [iso](const EnumCell &c) {
        // A cell matches if its number equals iso, if its text parses as that integer, or if it
        // reads "ISO " followed by it, as in "ISO 400". rfind with position 0 is a prefix test.
        if (c.isNumber)
            return c.number == iso;
        long long v = 0;
        if (parseInteger(c.text, &v) && v == iso)
            return true;
        return c.text.size() > 4 && c.text.rfind("ISO ", 0) == 0 && parseInteger(c.text.substr(4), &v) && v == iso;
    });
}

bool NikonCameraController::setShutterSpeed(const std::string &label)
{
    return d->setEnumByMatch(Maid::Cap_ShutterSpeed, [&label](const EnumCell &c) {
        // Numeric cells are compared through formatCapabilityValue's text, so label must match
        // that formatting exactly.
        return c.isNumber ? formatCapabilityValue(Maid::Cap_ShutterSpeed, c.number) == label : c.text == label;
    });
}

bool NikonCameraController::setAperture(const std::string &label)
{
    return d->setEnumByMatch(Maid::Cap_Aperture, [&label](const EnumCell &c) {
        return c.isNumber ? formatCapabilityValue(Maid::Cap_Aperture, c.number) == label : c.text == label;
    });
}

bool NikonCameraController::setPictureControl(const std::string &label)
{
    if (!d->connected)
        return false;
    return d->setEnumByMatch(Maid::Cap_PictureControl, [&label](const EnumCell &c) {
        // Numeric picture-control cells are compared as plain decimal strings.
        return c.isNumber ? std::to_string(c.number) == label : c.text == label;
    });
}

bool NikonCameraController::setWhiteBalance(int code)
{
    // An unknown code fails here, before the camera is contacted.
    const WhiteBalanceRow *row = whiteBalanceRowForCode(code);
    if (!row) {
        d->setLastError("WB: ma " + std::to_string(code) + " khong co tren may Nikon");
        return false;
    }
    return d->setEnumByMatch(Maid::Cap_WhiteBalance, [row](const EnumCell &c) {
        if (c.isNumber)
            return c.number == row->value;
        // Text cells match the row's normalized English name or its exact label.
        return normalizeLabel(c.text) == normalizeLabel(row->english) || c.text == row->label;
    });
}

bool NikonCameraController::setExposureCompensation(int code)
{
    // code is converted to thirds as code × 3 / 8, rounded. For example, 8 gives 3, which is sent
    // as 1.0, and 4 gives 1.5, which rounds to 2.
    const auto t = static_cast<std::int32_t>(std::lround(code * 3.0 / 8.0));
    // The Range form is tried first. The enumeration form is used only when that fails.
    if (d->setRangeValue(Maid::Cap_ExposureBias, t / 3.0))
        return true;
    return d->setEnumByMatch(Maid::Cap_ExposureBias, [t](const EnumCell &c) {
        if (c.isNumber)
            return c.number == t;
        double v = 0;
        // Text cells are parsed as decimals and compared in thirds. For example, "+0.7" gives 2.1,
        // which rounds to 2.
        return parseDecimal(c.text, &v) && thirds(v) == t;
    });
}

bool NikonCameraController::setColorTemperature(int kelvin)
{
    // White balance must switch first. If it does not, no temperature write is attempted.
    if (!setWhiteBalance(9)) {
        d->setLastError(
            "Khong chuyen duoc can bang trang sang che do Nhiet do mau. Kiem tra banh xe che do dang o P/S/A/M (che do AUTO khong cho chinh).");
        return false;
    }
    // For example, 12000 is clamped to 10000.
    const int k = std::clamp(kelvin, 2500, 10000);
    // Tried in order: the Range capability, then the enumeration cells, then setCapability's own
    // element lookup.
    if (d->setRangeValue(Maid::Cap_ColorTempRange, k)) {
        d->exposure.colorTemperature = k;
        return true;
    }
    std::vector<EnumCell> cells;
    bool matched = false;
    if (d->fetchEnumCells(Maid::Cap_ColorTempEnum, cells)) {
        // Once a cell matches, the loop stops even if setEnumIndex fails, and control falls
        // through to setCapability.
        for (std::size_t i = 0; i < cells.size() && !matched; ++i) {
            long long v = 0;
            matched = cells[i].isNumber ? cells[i].number == k : parseInteger(cells[i].text, &v) && v == k;
            if (matched && d->setEnumIndex(Maid::Cap_ColorTempEnum, static_cast<int>(i))) {
                d->exposure.colorTemperature = k;
                return true;
            }
        }
        // The error is set only when no cell matched. A failed write keeps the error that
        // setEnumIndex set.
        if (!matched)
            d->setLastError("setEnumByMatch(33164): khong tim thay gia tri khop");
    }
    // setCapability looks k up among the elements or, failing that, uses k itself as the index.
    if (d->setCapability(Maid::Cap_ColorTempEnum, k)) {
        d->exposure.colorTemperature = k;
        return true;
    }
    return false;
}

} // namespace NikonApp
