// The memory manager's frame counts, read from its frame lists (memory and collector tests).
#pragma once
#include <cstdint>

#include "runtime/frames.h"

namespace framecount {

template <class F>
uint64_t length(const F* f) {
    uint64_t n = 0;
    for (; f; f = f->next) n++;
    return n;
}
inline uint64_t big() { return length(alloc::mem.big_first); }
inline uint64_t series() { return length(alloc::mem.series_first); }

}  // namespace framecount
