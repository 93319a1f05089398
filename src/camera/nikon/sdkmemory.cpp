/*
 * A malloc-backed allocator that records each live block's size in one process-wide map under a
 * single mutex. release frees only blocks the map knows, and sizeOf gives 0 for any other pointer.
 * The read template relies on sizeOf to bound its reads.
 */
#include "camera/nikon/sdkmemory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace NikonApp::SdkMemory {

namespace {
struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, std::size_t> sizes;
};

Registry &registry()
{
    // Never destroyed: library threads may still free blocks while the process exits.
    static Registry *r = new Registry;
    return *r;
}
} // namespace

void *allocate(std::size_t size)
{
    // A zero-byte request still gets a distinct one-byte block, so it can be registered and
    // released. It is recorded with size 0.
    void *p = std::malloc(size ? size : 1);
    if (p) {
        std::lock_guard g(registry().lock);
        registry().sizes[p] = size;
    }
    return p;
}

void release(void *block)
{
    if (!block)
        return;
    {
        std::lock_guard g(registry().lock);
        // A pointer not in the map is left alone, not freed, so releasing a foreign pointer or
        // releasing twice does nothing.
        if (registry().sizes.erase(block) == 0)
            return;
    }
    std::free(block);
}

std::size_t sizeOf(const void *block)
{
    std::lock_guard g(registry().lock);
    const auto it = registry().sizes.find(block);
    return it == registry().sizes.end() ? 0 : it->second;
}

std::size_t liveBlocks()
{
    std::lock_guard g(registry().lock);
    return registry().sizes.size();
}

} // namespace NikonApp::SdkMemory
