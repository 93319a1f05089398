#pragma once

// Large image buffers (camera photos, print canvases of tens of megapixels) cost most of their
// time in the kernel's first touch of each fresh page, worst on virtual machines. glibc backs its
// large allocations with transparent huge pages when its "glibc.malloc.hugetlb" tunable is 1;
// tunables are read only when a process starts, so this sets it and starts the program again.
namespace HugePageMemory {

// Call first thing in main(). Returns only when the process already runs with the tunable, or
// when it cannot be restarted (then it goes on as it is). Does nothing outside Linux with glibc,
// or when MQ_NO_HUGEPAGES is set. Also calls keepLargeBuffers().
void restartWithHugePages(char **argv);

// Blocks up to this size are served from (and returned to) the heap instead of fresh mappings.
constexpr int LargeBufferBytes = 128 * 1024 * 1024;
// Lets freed image-sized blocks be reused by the next photo rather than cleared again by the kernel,
// with one allocator arena for all threads so that such blocks can be handed back when idle.
void keepLargeBuffers();

// The GLIBC_TUNABLES text with the huge-page tunable added (an existing setting of it is kept).
const char *tunablesWith(const char *current);

} // namespace HugePageMemory
