#pragma once

// The diary in memory is a great many small allocations (two or three strings
// and two small maps an entry: about 60 MB for a diary kept twenty years),
// nearly all of them made while the store file is read at the start. On
// memory touched for the first time every 4 KB page costs a page fault, and
// those faults take half of the start-up load's time. glibc's allocator puts
// its heap on 2 MB pages (transparent huge pages) when told so as the process
// starts (the tunable glibc.malloc.hugetlb=1), which makes those faults 512
// times fewer; it cannot be told later. The heaps glibc makes for other
// threads are not on huge pages, and the start-up's load runs on a thread of
// its own: the same start gives every thread the one heap
// (glibc.malloc.arena_max=1).
//
// So the program starts itself again, once, at the top of main() with that
// tunable set, when the kernel gives huge pages on request and the person
// set no tunables of their own. The process keeps its id, arguments and
// descriptors; the variables it set are removed again at once, so nothing the
// program starts inherits them. When the new start fails, the program goes on
// as it is.
namespace store {

// Call first thing in main(), before any thread exists. Returns only in the
// process that goes on (the original when nothing is done or exec failed).
void startWithHugePageHeap(char **argv);

} // namespace store
