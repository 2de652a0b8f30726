// The one pseudo-random generator behind every `random` action: a Mersenne-Twister state whose
// right shifts are arithmetic, with a fixed default seed so unseeded runs repeat.
#pragma once
#include <cstdint>

namespace random_ {

void init();
void seed(uint32_t s);
int32_t next();         // 0 .. 2^31 - 1
int32_t next_secure();  // from the operating system's secure source, 0 .. 2^31 - 1
// 1..n for n > 0, n..-1 for n < 0, 0 for 0; uniform (draws are rejected above the last whole
// multiple of n).
int32_t uniform_int(bool secure, int32_t n);

}  // namespace random_
