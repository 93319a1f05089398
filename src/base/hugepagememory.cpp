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

void restartWithHugePages(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (std::getenv("MQ_NO_HUGEPAGES") || !argv || !argv[0])
        return;
    keepLargeBuffers();
    const char *current = std::getenv("GLIBC_TUNABLES");
    if (current && std::strstr(current, "glibc.malloc.hugetlb"))
        return;
    if (setenv("GLIBC_TUNABLES", tunablesWith(current), 1) != 0)
        return;
    // By the file's own path, so the process keeps its name (not "exe") for ps and the logs.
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
#else
    (void)argv;
#endif
}

} // namespace HugePageMemory
