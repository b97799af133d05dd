#include "store/heap_growth.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define DIARY_HEAP_GROWTH 1
#endif

namespace store {

#ifdef DIARY_HEAP_GROWTH
namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
// Below this the faults of fresh memory cost next to nothing.
constexpr std::size_t kWorthFrom = std::size_t(8) << 20;
// The allocator's own top pad (glibc's DEFAULT_TOP_PAD), put back afterwards.
constexpr int kDefaultTopPad = 128 * 1024;

// The allocator grows the heap when a request does not fit in its top; with
// the pad set, by the pad at once. Blocks below its mmap threshold come from
// the heap; taken until the break moves, then given back (they merge into
// the top, which the pad keeps).
void growHeapOnce()
{
    constexpr int kBlocks = 256;
    constexpr std::size_t kBlock = 64 * 1024;
    void *blocks[kBlocks];
    int taken = 0;
    const void *const before = sbrk(0);
    while (taken < kBlocks) {
        void *block = std::malloc(kBlock);
        if (!block)
            break;
        blocks[taken++] = block;
        if (sbrk(0) != before)
            break;
    }
    for (int i = taken - 1; i >= 0; --i)
        std::free(blocks[i]);
}

} // namespace
#endif

HeapGrowth::HeapGrowth(std::size_t bytes)
{
#ifdef DIARY_HEAP_GROWTH
    // Only the main thread grows the heap through the break (other threads
    // have arenas of their own).
    if (bytes < kWorthFrom || gettid() != getpid())
        return;
    const int pad = int(std::min<std::size_t>(bytes, std::size_t(1) << 30));
    if (mallopt(M_TOP_PAD, pad) != 1)
        return;
    m_padded = true;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    growHeapOnce();
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // The new part of the heap from its first whole huge page: nothing there
    // has been touched yet, so each of its huge pages is one fault.
    const std::uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1);
    if (before != std::uintptr_t(-1) && after > from + kHuge)
        ::madvise(reinterpret_cast<void *>(from), (after - from) & ~std::uintptr_t(4095), MADV_HUGEPAGE);
#else
    (void)bytes;
#endif
}

HeapGrowth::~HeapGrowth()
{
#ifdef DIARY_HEAP_GROWTH
    if (m_padded)
        mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}

} // namespace store
