#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The allocator the Nikon layer hands to the control library. Blocks come from malloc, and every
// live block's size is kept, so a record the library returns is only read as far as the library
// really allocated it; a pointer the library did not get from here is never read or freed.
namespace NikonApp::SdkMemory {

void *allocate(std::size_t size);
void release(void *block);
// Size of a live block from allocate(); 0 for anything else.
std::size_t sizeOf(const void *block);
// Blocks handed out and not yet released (what the library and the layer still hold).
std::size_t liveBlocks();

// Reads a field at offset when the block holds it; false otherwise.
template <typename T> bool read(const void *block, std::size_t offset, T *out)
{
    if (!block || sizeOf(block) < offset + sizeof(T))
        return false;
    std::memcpy(out, static_cast<const std::uint8_t *>(block) + offset, sizeof(T));
    return true;
}

} // namespace NikonApp::SdkMemory
