#pragma once

#include <functional>

// Hands back to the system the memory the allocator keeps of freed buffers once the booth's
// large-picture work has paused. The allocator keeps freed blocks for reuse (the booth asks it to,
// so that the steps of one guest's media reuse each other's buffers rather than have the kernel
// clear fresh pages), and left alone it keeps them for good: resident memory would carry the
// largest buffers any guest ever needed. Work that decodes, encodes or composes large pictures
// calls noteWork(); when none has been noted for quietMs(), the freed memory is returned
// (malloc_trim on a worker thread). Live memory, and the cache of recent pictures, are untouched.
namespace IdleMemoryRelease {

// Any thread; cheap. Needs a running event loop in the application's thread to act.
void noteWork();
// Returns the freed memory now, on the calling thread.
void releaseNow();

// How long the work must have paused (3 s).
int quietMs();
// Tests: another pause, and a hook that runs after each release (an empty one removes it).
void setQuietMsForTesting(int ms);
void setReleasedHookForTesting(std::function<void()> hook);

} // namespace IdleMemoryRelease
