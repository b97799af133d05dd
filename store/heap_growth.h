#pragma once

#include <cstddef>

namespace store {

// While it lives, the heap of the calling thread grows by about `bytes` at
// once, in memory the system backs with huge pages where it gives them. For
// reading a large diary: its tens of thousands of strings fill fresh heap
// memory, and in pages of 4 KB each new page is a fault of its own, which
// costs more than decoding the text (half of the start-up load of a 90 MB
// store). Only a hint: where it cannot be given, nothing changes but the time.
class HeapGrowth {
public:
    explicit HeapGrowth(std::size_t bytes);
    ~HeapGrowth();
    HeapGrowth(const HeapGrowth &) = delete;
    HeapGrowth &operator=(const HeapGrowth &) = delete;

private:
    bool m_padded = false;
};

} // namespace store
