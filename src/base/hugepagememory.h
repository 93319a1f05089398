#pragma once

// Large image buffers (camera photos, print canvases of tens of megapixels) cost most of their
// time in the kernel's first touch of each fresh page, worst on virtual machines. glibc backs its
// large allocations with transparent huge pages when its "glibc.malloc.hugetlb" tunable is 1.
// Tunables are read only when a process starts, so the launcher sets it (scripts/run does); a
// program started without it goes on with ordinary pages rather than starting itself a second
// time, which loaded every library twice and cost a quarter of start-up.
namespace HugePageMemory {

// Call first thing in main(): keeps large buffers for reuse (keepLargeBuffers). Does nothing
// outside Linux with glibc, or when MQ_NO_HUGEPAGES is set. Returns tunableInEffect().
bool setUp();

// Whether this process was started with the huge-page tunable on.
bool tunableInEffect();

// For benchmarks and tests that must run as scripts/run starts the program: starts the process
// again with the tunable added when it is missing (keeping what was set), then calls setUp().
// Returns only in the process that has the tunable, or when it cannot be restarted.
void restartWithHugePages(char **argv);

// Blocks up to this size are served from (and returned to) the heap instead of fresh mappings.
constexpr int LargeBufferBytes = 128 * 1024 * 1024;
// Lets freed image-sized blocks be reused by the next photo rather than cleared again by the kernel,
// with one allocator arena for all threads so that such blocks can be handed back when idle.
void keepLargeBuffers();

// The GLIBC_TUNABLES text with the huge-page tunable added (an existing setting of it is kept):
// what a launcher sets.
const char *tunablesWith(const char *current);

} // namespace HugePageMemory
