/*
 * Produces pseudo-random 32-bit words from one shared state of 624 words, and ranged integers from
 * those or from the system's source. seed fills the state, next takes one word per call and
 * scrambles it, and twist renews the whole state once index has passed its end. next allocates the
 * state on first use, but seed writes straight through w, so init must have run before seed is
 * called directly.
 */
#include "runtime/random.h"

#include <sys/random.h>

#include <cerrno>

#include "runtime/heap.h"

namespace random_ {
namespace {

constexpr int n_words = 624;
int32_t* w = nullptr;  // in the tracked heap
int index = n_words;

// Arithmetic right shift of the signed value: the sign bit fills the vacated bits.
inline int32_t sar(int32_t v, int s) { return v >> s; }

void twist() {
    for (int k = 0; k < n_words - 1; k++) {
        int32_t y = static_cast<int32_t>((static_cast<uint32_t>(w[k]) & 0x80000000u) |
                                         (static_cast<uint32_t>(w[k + 1]) & 0x7FFFFFFFu));
        // Updates in place, so order matters: up to k = 226 this reads words of the old round, and
        // from k = 227 the index wraps to 0 and reads words already renewed.
        w[k] = w[(k + 397) % n_words] ^ sar(y, 1) ^ ((y & 1) ? static_cast<int32_t>(0x9908B0DFu) : 0);
    }
    int32_t y = static_cast<int32_t>((static_cast<uint32_t>(w[n_words - 1]) & 0x80000000u) |
                                     (static_cast<uint32_t>(w[0]) & 0x7FFFFFFFu));
    w[n_words - 1] = w[396] ^ sar(y, 1) ^ ((w[0] & 1) ? static_cast<int32_t>(0x9908B0DFu) : 0);
    index = 0;
}

}  // namespace

void init() {
    w = static_cast<int32_t*>(heap::alloc(n_words * sizeof(int32_t)));
    seed(19650218);
}

void seed(uint32_t s) {
    w[0] = static_cast<int32_t>(s);
    for (int i = 1; i < n_words; i++) {
        // The sign bit spreads here: a negative word shifts to -1 or -2, where a logical shift
        // would give 3 or 2.
        uint32_t prev = static_cast<uint32_t>(w[i - 1] ^ sar(w[i - 1], 30));
        w[i] = static_cast<int32_t>(1812433253u * prev + static_cast<uint32_t>(i));
    }
    index = 0;
}

int32_t next() {
    if (!w) init();
    if (index >= n_words) twist();
    int32_t y = w[index++];
    y ^= sar(y, 11);
    y ^= static_cast<int32_t>((static_cast<uint32_t>(y) << 7) & 0x9D2C5680u);
    y ^= static_cast<int32_t>((static_cast<uint32_t>(y) << 15) & 0xEFC60000u);
    y ^= sar(y, 18);
    return y;
}

int32_t next_secure() {
    uint32_t v = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(&v);
    std::size_t got = 0;
    while (got < sizeof v) {
        ssize_t r = getrandom(p + got, sizeof v - got, 0);
        if (r > 0) got += static_cast<std::size_t>(r);
        else if (errno != EINTR) break;  // no secure source: never happens on a supported kernel
    }
    return static_cast<int32_t>(v & 0x7FFFFFFFu);
}

int32_t uniform_int(bool secure, int32_t n) {
    if (n == 0) return 0;
    auto draw = [secure] { return secure ? next_secure() : next(); };
    // Negating INT32_MIN would overflow, so it must be handled before the negation below.
    if (n == INT32_MIN) return -1 - draw();
    bool negative = n < 0;
    if (negative) n = -n;
    // For n = 10 the limit is 2147483640, so the eight values from there to 2147483647 are drawn
    // again.
    int32_t limit = (2147483647 / n) * n;
    int32_t r;
    do r = draw(); while (r >= limit);
    int32_t v = r % n + 1;
    return negative ? -v : v;
}

}  // namespace random_
