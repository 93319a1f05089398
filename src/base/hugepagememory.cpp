#include "base/hugepagememory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace HugePageMemory {

const char *tunablesWith(const char *current)
{
    static std::string text;
    const std::string have = current ? current : "";
    if (have.find("glibc.malloc.hugetlb") != std::string::npos)
        text = have;
    else
        text = have.empty() ? "glibc.malloc.hugetlb=1" : have + ":glibc.malloc.hugetlb=1";
    return text.c_str();
}

void keepLargeBuffers()
{
#if defined(__linux__) && defined(__GLIBC__)
    // glibc maps every block above its (at most 32 MiB) threshold afresh and unmaps it on free, so
    // each photo's decode buffers (a 24 MP camera JPEG needs 48 MiB of coefficients) were new pages
    // the kernel had to clear again. Up to this size blocks now come from the heap and are reused.
    mallopt(M_MMAP_THRESHOLD, LargeBufferBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * LargeBufferBytes);
    // One arena for every thread. A worker thread's own arena keeps whatever it freed for good (its
    // free top is never trimmed, malloc_trim included), so each thread that ever held a photo kept
    // up to a heap of it: resident memory grew guest after guest. In the one arena freed buffers are
    // reused by whichever thread needs one next, and the idle release hands them back.
    mallopt(M_ARENA_MAX, 1);
#endif
}

bool tunableInEffect()
{
    // glibc reads the variable once, at start; a later change to it does not count.
    static const bool on = [] {
        const char *tunables = std::getenv("GLIBC_TUNABLES");
        const char *at = tunables ? std::strstr(tunables, "glibc.malloc.hugetlb=") : nullptr;
        return at && at[std::strlen("glibc.malloc.hugetlb=")] > '0';
    }();
    return on;
}

bool setUp()
{
#if defined(__linux__) && defined(__GLIBC__)
    if (std::getenv("MQ_NO_HUGEPAGES"))
        return tunableInEffect();
    keepLargeBuffers();
#endif
    return tunableInEffect();
}

void restartWithHugePages(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    const char *current = std::getenv("GLIBC_TUNABLES");
    if (!std::getenv("MQ_NO_HUGEPAGES") && argv && argv[0]
        && !(current && std::strstr(current, "glibc.malloc.hugetlb"))
        && setenv("GLIBC_TUNABLES", tunablesWith(current), 1) == 0) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            execv(self, argv);
        }
        // Not restarted: go on without, and do not leave the setting for child processes.
        if (current)
            setenv("GLIBC_TUNABLES", current, 1);
        else
            unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
    setUp();
}

} // namespace HugePageMemory
