// Started by tst_huge_page_heap: starts as the program does, fills 64 MB of
// small allocations the way a store's load does (on the main thread, then on
// a second one as the start-up's load), and prints what it saw as
// lines "name=value".
#include "store/huge_page_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The "AnonHugePages:" of this process, in KB.
long anonHugePagesKb()
{
    std::FILE *f = std::fopen("/proc/self/smaps_rollup", "re");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "AnonHugePages: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(f);
    return kb;
}

} // namespace

int main(int, char **argv)
{
    const pid_t first = ::getpid();
    store::startWithHugePageHeap(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    const char *again = std::getenv("VORANEL_DIARY_HEAP_ON_HUGE_PAGES");
    std::vector<char *> blocks;
    const auto fill = [&blocks] {
        for (int i = 0; i < 64 * 1024; ++i) {
            auto *p = static_cast<char *>(std::malloc(1000));
            std::memset(p, 1, 1000);
            blocks.push_back(p);
        }
    };
    fill();
    const long hugeKb = anonHugePagesKb();
    // The same from a second thread, as the start-up's load allocates.
    std::thread(fill).join();
    std::printf("pid_kept=%d\n", ::getpid() == first ? 1 : 0);
    std::printf("tunables=%s\n", tunables ? tunables : "(none)");
    std::printf("marker=%s\n", again ? again : "(none)");
    std::printf("huge_kb=%ld\n", hugeKb);
    std::printf("huge_kb_thread=%ld\n", anonHugePagesKb() - hugeKb);
    std::printf("args=%s|%s\n", argv[1] ? argv[1] : "", argv[1] && argv[2] ? argv[2] : "");
    for (char *p : blocks)
        std::free(p);
    return 0;
}
