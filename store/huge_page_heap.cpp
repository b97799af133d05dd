#include "store/huge_page_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace store {
namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
// The heap on huge pages, and one heap for every thread: the start-up's load
// runs on a thread of its own (store/startup_load.h), and a heap glibc makes
// for a thread is never on huge pages.
constexpr const char *kHugePageHeap = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";
// Set for the new start only: it tells that one apart from the first.
constexpr const char *kStartedAgain = "VORANEL_DIARY_HEAP_ON_HUGE_PAGES";

// "always [madvise] never": the kernel gives huge pages where they are asked
// for (or everywhere), unless it says [never].
bool hugePagesOnRequest()
{
    std::FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!f)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(line, "[never]") == nullptr && std::strchr(line, '[') != nullptr;
}

} // namespace

void startWithHugePageHeap(char **argv)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer brings an allocator of its own.
    constexpr bool kOwnAllocator = true;
#else
    constexpr bool kOwnAllocator = false;
#endif
    if (kOwnAllocator)
        return;
    if (std::getenv(kStartedAgain)) {
        ::unsetenv(kStartedAgain);
        ::unsetenv(kTunables);
        return;
    }
    if (std::getenv(kTunables) || !argv || !argv[0] || !hugePagesOnRequest())
        return;
    if (::setenv(kTunables, kHugePageHeap, 1) != 0 || ::setenv(kStartedAgain, "1", 1) != 0) {
        ::unsetenv(kTunables);
        ::unsetenv(kStartedAgain);
        return;
    }
    ::execv("/proc/self/exe", argv);
    ::unsetenv(kStartedAgain);
    ::unsetenv(kTunables);
}

} // namespace store
