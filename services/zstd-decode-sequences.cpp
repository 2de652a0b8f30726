// The sequences section: its header and tables, then each sequence decoded and executed at
// once (literals copied, then the match), and the literals that remain.
#include <algorithm>

#include "services/zstd-decode-internal.h"

namespace zstd_decode {

namespace {

// Wide copies may write this far past their end and read this far past their source.
constexpr size_t slack = 16;

[[gnu::always_inline]] inline void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}
// One 16-byte load and store (a vector register on x86-64).
[[gnu::always_inline]] inline void copy16(uint8_t* d, const uint8_t* s) {
    uint8_t v[16];
    std::memcpy(v, s, 16);
    std::memcpy(d, v, 16);
}

// Forward copy in 16-byte steps; d <= s or d >= s + 16, and slack bytes of room behind both.
// Most copies are short: the first step goes without the loop.
[[gnu::always_inline]] inline void wide_copy(uint8_t* d, const uint8_t* s, size_t n) {
    copy16(d, s);
    for (size_t i = 16; i < n; i += 16) copy16(d + i, s + i);
}

// A match of n bytes at d from offset back, with slack bytes of room behind it. No step may
// move bytes it has not yet written, so with a short offset the first 16 bytes go in steps no
// longer than the offset; after that the data repeats with a period that is a multiple of the
// offset and at least 16.
[[gnu::always_inline]] inline void match_copy(uint8_t* d, size_t offset, size_t n) {
    const uint8_t* s = d - offset;
    if (offset >= 16) return wide_copy(d, s, n);
    static constexpr uint8_t period8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    static constexpr uint8_t period16[16] = {0,  16, 16, 18, 16, 20, 18, 21,
                                             16, 18, 20, 22, 24, 26, 28, 30};
    if (offset >= 8) {
        copy8(d, s);
        copy8(d + 8, s + 8);
    } else {
        for (int i = 0; i < 8; i++) d[i] = s[i];
        copy8(d + 8, d + 8 - period8[offset]);
    }
    if (n <= 16) return;
    s = d - period16[offset];
    for (size_t i = 16; i < n; i += 16) copy16(d + i, s + i);
}

struct sequence_t {
    size_t literals, match, offset;
};

// Decodes the states' symbols and the repeat offsets; false when the offset is invalid.
struct sequence_reader_t {
    bits_t bits;
    uint32_t ll_state, of_state, ml_state;
    const seq_entry_t *ll_table, *of_table, *ml_table;
    uint32_t rep0, rep1, rep2;

    [[gnu::always_inline]] bool next(sequence_t& seq, bool update) {
        const seq_entry_t of = of_table[of_state], ml = ml_table[ml_state],
                          ll = ll_table[ll_state];
        if (of.extra_bits > 30) return false;
        uint32_t value = of.base + bits.read(of.extra_bits);
        // A refill leaves 57 bits; the state updates below take at most 26 of them.
        if (of.extra_bits + ml.extra_bits + ll.extra_bits > 31) bits.reload();
        seq.match = ml.base + bits.read(ml.extra_bits);
        seq.literals = ll.base + bits.read(ll.extra_bits);
        if (value > 3) {
            rep2 = rep1, rep1 = rep0, rep0 = value - 3;
        } else {
            // Repeat offsets; with no literals each code means the next one.
            uint32_t index = value - 1 + (seq.literals == 0);
            if (index > 0) {
                uint32_t offset = index == 1 ? rep1 : index == 2 ? rep2 : rep0 - 1;
                if (offset == 0) return false;
                if (index != 1) rep2 = rep1;
                rep1 = rep0, rep0 = offset;
            }
        }
        seq.offset = rep0;
        if (update) {
            bits.reload();
            ll_state = ll.next + bits.read(ll.nb_bits);
            ml_state = ml.next + bits.read(ml.nb_bits);
            of_state = of.next + bits.read(of.nb_bits);
        }
        return true;
    }
};

// Sequence count: 1, 2 or 3 bytes; 0 when the count byte reads 0 (then it ends the block).
bool read_count(const uint8_t* src, size_t n, uint32_t& count, size_t& used) {
    uint32_t b0 = src[0];
    if (b0 < 128) {
        count = b0, used = 1;
    } else if (b0 < 255) {
        if (n < 2) return false;
        count = ((b0 - 128) << 8) + src[1], used = 2;
    } else {
        if (n < 3) return false;
        count = load16(src + 1) + 0x7F00, used = 3;
    }
    return true;
}

// Executes sequences in order: literals copied, then the match.
template <bool Write>
struct executor_t {
    uint8_t* base;
    size_t op, limit, block_end, frame_start, window;
    const uint8_t* lit;
    const uint8_t* lit_end;  // wide literal copies may read up to slack bytes before it
    size_t left;             // literals not yet copied

    [[gnu::always_inline]] result_t run(const sequence_t& seq) {
        size_t ll = seq.literals, ml = seq.match, offset = seq.offset;
        if (ll > left) return corrupt;
        if (ll + ml > block_end - op) return refuse(strict_t::block_size);
        if (offset > op + ll - frame_start) return corrupt;
        if (offset > window) return refuse(strict_t::window);
        size_t room = limit - op;
        // Room for the match and every literal not yet copied, so that the output never
        // overwrites literals still to be read.
        if (ml + left > room) return no_room;
        if constexpr (Write) {
            uint8_t* d = base + op;
            if (ml + left + slack <= room && ll + slack <= static_cast<size_t>(lit_end - lit)) {
                wide_copy(d, lit, ll);
                match_copy(d + ll, offset, ml);
            } else {
                std::memmove(d, lit, ll);
                d += ll;
                const uint8_t* s = d - offset;
                for (size_t k = 0; k < ml; k++) d[k] = s[k];
            }
            lit += ll;
        }
        op += ll + ml;
        left -= ll;
        return ok;
    }
};

// Bits read past the stream's start are zeros: a sequence made of them fails for the
// over-read, whatever else is wrong with it.
inline result_t failed(const sequence_reader_t& r, result_t why) {
    return r.bits.remaining() < 0 ? refuse(strict_t::stream_end) : why;
}

template <bool Write>
result_t run_sequences(sequence_reader_t& r, uint32_t count, executor_t<Write>& x) {
    for (uint32_t i = 1; i <= count; i++) {
        sequence_t seq;
        result_t e = r.next(seq, i < count) ? x.run(seq) : corrupt;
        if (e != ok) return failed(r, e);
    }
    return ok;
}

// A sequence the writing loop's checks refused, run out of line for its verdict.
[[gnu::noinline]] result_t run_checked(executor_t<true>& x, size_t llen, size_t mlen,
                                       size_t offset) {
    return x.run(sequence_t{llen, mlen, offset});
}

// The writing loop's bit readers: bits_t's container, count and position held as locals, the
// position as an address (the stream's start plus pos; a stream under 8 bytes is never read
// through it) so that a reload needs no base register. from() and to() pass the state to and
// from the bits_t that reads near the stream's start and gives the verdicts.
//
// shifted_reader_t keeps the next bits at the container's top, as bits_t does.
struct shifted_reader_t {
    uint64_t c;
    uint32_t consumed;
    uintptr_t ip, start;
    void from(const bits_t& b) {
        start = reinterpret_cast<uintptr_t>(b.start);
        c = b.c, consumed = b.consumed, ip = start + static_cast<uintptr_t>(b.pos);
    }
    void to(bits_t& b) const {
        b.c = c, b.consumed = consumed, b.pos = static_cast<ptrdiff_t>(ip - start);
    }
    bool fast() const { return ip >= start + 8; }
    void reload_fast() {
        ip -= consumed >> 3;
        consumed &= 7;
        c = load64(reinterpret_cast<const uint8_t*>(ip)) << consumed;
    }
    uint32_t read(uint32_t n) {
        bits_t b{c, consumed, 0, nullptr};
        uint32_t v = b.read(n);
        c = b.c, consumed = b.consumed;
        return v;
    }
};

#if defined(__x86_64__)
// low_reader_t keeps the container as loaded and counts the bits left in its low end: a read
// is a shift and a mask (BMI2's shrx and bzhi, three instructions with the count, no shift
// register, the container left as it is). Used where the processor has BMI2. Past the stream's
// start its bits are not zeros but whatever the masked shift gives; bits_t's count still goes
// negative, and every verdict in that state is the over-read's (see failed()).
struct low_reader_t {
    uint64_t c;
    int64_t left;  // bits not yet read, at the container's low end
    uintptr_t ip, start;
    void from(const bits_t& b) {
        start = reinterpret_cast<uintptr_t>(b.start);
        ip = start + static_cast<uintptr_t>(b.pos);
        left = 64 - static_cast<int64_t>(b.consumed);
        c = b.consumed < 64 ? b.c >> b.consumed : 0;
    }
    void to(bits_t& b) const {
        b.consumed = static_cast<uint32_t>(64 - left);
        b.c = b.consumed < 64 ? c << b.consumed : 0;
        b.pos = static_cast<ptrdiff_t>(ip - start);
    }
    bool fast() const { return ip >= start + 8; }
    void reload_fast() {
        uint64_t bytes = static_cast<uint64_t>(64 - left) >> 3;
        ip -= bytes;
        left += static_cast<int64_t>(bytes << 3);
        c = load64(reinterpret_cast<const uint8_t*>(ip));
    }
    uint32_t read(uint32_t n) {
        left -= n;
        uint64_t v;
        asm("shrxq %[l], %[c], %[v]\n\tbzhiq %[n], %[v], %[v]"
            : [v] "=&r"(v)
            : [c] "r"(c), [l] "r"(left), [n] "r"(static_cast<uint64_t>(n))
            : "cc");
        return static_cast<uint32_t>(v);
    }
};
#endif

// How much of an offset the writing loop checks: against the frame's start and the window
// (a block that starts within the frame's first window), against the window alone (past it, an
// offset within the window cannot reach before the frame), or not at all (past it, when no
// offset the block can hold exceeds the window).
enum class offset_check { start, window, none };

// The writing loop, with its state in locals and the output as pointers, so that the bit
// container, the three states, the repeat offsets and the copy pointers stay in registers: the
// table entries are read where they are used, not held, and the loop's bounds are invariants
// that may live in memory. Each sequence is checked as run() checks it, in the same order; a
// sequence that fails any check goes back to run() for its verdict.
template <offset_check Check, class Reader>
result_t run_sequences_writing(sequence_reader_t& r, uint32_t count, executor_t<true>& x,
                               const workspace_t& ws) {
    uint8_t* const base = x.base;
    uint8_t* op = base + x.op;
    uint8_t* const block_end = base + x.block_end;
    const uint8_t* const frame_start = base + x.frame_start;
    const size_t window = x.window;
    const uint8_t* lit = x.lit;
    // The literals not yet copied end at lit_last. The checks on each sequence, rewritten so
    // that they need neither that count nor the frame's end: the literals a wide copy takes
    // end by lit_fast_end, and the match plus every literal not yet copied fit the output
    // with slack to spare, that is op + match - lit <= room_past_literals.
    const uint8_t* const lit_last = lit + x.left;
    const uintptr_t lit_fast_end = std::min(reinterpret_cast<uintptr_t>(lit_last),
                                            reinterpret_cast<uintptr_t>(x.lit_end) - slack);
    const intptr_t room_past_literals = reinterpret_cast<intptr_t>(base + x.limit) -
                                        reinterpret_cast<intptr_t>(lit_last) - slack;
    Reader bits;
    bits.from(r.bits);
    uint32_t ll_state = r.ll_state, of_state = r.of_state, ml_state = r.ml_state;
    size_t rep0 = r.rep0, rep1 = r.rep1, rep2 = r.rep2;
    auto read = [&](uint32_t n) { return bits.read(n); };
    auto reload = [&] {
        if (bits.fast()) [[likely]] {
            bits.reload_fast();
        } else {
            bits.to(r.bits);
            r.bits.reload();
            bits.from(r.bits);
        }
    };
    auto save = [&] {
        bits.to(r.bits);
        r.ll_state = ll_state, r.of_state = of_state, r.ml_state = ml_state;
        r.rep0 = static_cast<uint32_t>(rep0), r.rep1 = static_cast<uint32_t>(rep1);
        r.rep2 = static_cast<uint32_t>(rep2);
        x.op = static_cast<size_t>(op - base), x.lit = lit;
        x.left = static_cast<size_t>(lit_last - lit);
    };
    // One sequence; the states are updated unless it is the last. ok, or the verdict.
    auto step = [&](bool update) __attribute__((always_inline)) -> result_t {
        const seq_entry_t& of = ws.of_table[of_state];
        const seq_entry_t& ml = ws.ml_table[ml_state];
        const seq_entry_t& ll = ws.ll_table[ll_state];
        // A reload leaves 57 bits (or every bit left): enough for offset bits up to 25 and
        // the two lengths' 16 each; longer offsets take a reload before the lengths.
        const uint32_t of_bits = of.extra_bits;
        if (of_bits > 25) [[unlikely]] {
            if (of_bits > 30) {
                save();
                return failed(r, corrupt);
            }
        }
        size_t value = of.base + read(of_bits);
        if (of_bits > 25) [[unlikely]]
            reload();
        size_t mlen = ml.base + read(ml.extra_bits);
        size_t llen = ll.base + read(ll.extra_bits);
        // The sequence's offset becomes rep0, which stands for it below (one register less).
        if (value > 3) {
            rep2 = rep1, rep1 = rep0, rep0 = value - 3;
        } else {
            size_t index = value - 1 + (llen == 0);
            if (index > 0) {
                size_t offset = index == 1 ? rep1 : index == 2 ? rep2 : rep0 - 1;
                if (offset == 0) {
                    save();
                    return failed(r, corrupt);
                }
                if (index != 1) rep2 = rep1;
                rep1 = rep0, rep0 = offset;
            }
        }
        if (update) {
            reload();
            ll_state = ll.next + static_cast<uint32_t>(read(ll.nb_bits));
            ml_state = ml.next + static_cast<uint32_t>(read(ml.nb_bits));
            of_state = of.next + static_cast<uint32_t>(read(of.nb_bits));
        }
        uint8_t* const match = op + llen;
        if (reinterpret_cast<uintptr_t>(lit + llen) <= lit_fast_end && match + mlen <= block_end &&
            (Check != offset_check::start || rep0 <= static_cast<size_t>(match - frame_start)) &&
            (Check == offset_check::none || rep0 <= window) &&
            reinterpret_cast<intptr_t>(op + mlen) - reinterpret_cast<intptr_t>(lit) <=
                room_past_literals) [[likely]] {
            wide_copy(op, lit, llen);
            match_copy(match, rep0, mlen);
            op = match + mlen;
            lit += llen;
            return ok;
        }
        save();
        result_t e = run_checked(x, llen, mlen, rep0);
        if (e != ok) return failed(r, e);
        op = base + x.op, lit = x.lit;
        return ok;
    };
    for (uint32_t i = count - 1; i != 0; i--) {
        result_t e = step(true);
        if (e != ok) [[unlikely]] return e;
    }
    result_t e = step(false);
    if (e != ok) return e;
    save();
    return ok;
}

template <class Reader>
result_t run_writing(offset_check check, sequence_reader_t& r, uint32_t count,
                     executor_t<true>& x, const workspace_t& ws) {
    using enum offset_check;
    switch (check) {
    case start: return run_sequences_writing<start, Reader>(r, count, x, ws);
    case window: return run_sequences_writing<window, Reader>(r, count, x, ws);
    default: return run_sequences_writing<none, Reader>(r, count, x, ws);
    }
}

// Whether every offset the block can give is within the window: its table's largest code
// (code c gives at most 2^(c+1) - 4) and the repeat offsets it starts with (the others come
// from these, one less than them, or the table).
bool offsets_within(const workspace_t& ws) {
    uint64_t largest = (uint64_t{2} << ws.of_max_code) - 4;
    return largest <= ws.window && ws.rep[0] <= ws.window && ws.rep[1] <= ws.window &&
           ws.rep[2] <= ws.window;
}

}  // namespace

#if defined(__x86_64__)
// Set while static objects are made, which may come before the run time's own look at the
// processor: hence the explicit init.
bool bmi2_reader = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
}();
#else
bool bmi2_reader = false;
#endif

template <bool Write>
result_t decode_sequences(workspace_t& ws, const uint8_t* src, size_t n, output_t& out,
                          literals_t lits, size_t block_start) {
    if (n < 1) return corrupt;
    uint32_t count;
    size_t at;
    if (!read_count(src, n, count, at)) return corrupt;
    executor_t<Write> x{out.base,        out.pos,   out.limit, block_start + out.block_max,
                        out.frame_start, ws.window, lits.data, nullptr,
                        lits.count};
    if (count == 0) {
        if (at != n) return refuse(strict_t::stream_end);
    } else {
        if (at >= n) return corrupt;
        uint32_t modes = src[at++];
        if (modes & 3) return refuse(strict_t::reserved_bits);
        for (int kind = literal_lengths; kind <= match_lengths; kind++) {
            // The modes byte holds literal lengths, offsets, match lengths from the top.
            ptrdiff_t used = read_sequence_table(ws, static_cast<seq_kind>(kind),
                                                 (modes >> (6 - 2 * kind)) & 3, src + at, n - at);
            if (used < 0) return corrupt;
            at += static_cast<size_t>(used);
        }
        sequence_reader_t r;
        if (!r.bits.init(src + at, n - at)) return refuse(strict_t::stream_end);
        r.ll_table = ws.ll_table, r.of_table = ws.of_table, r.ml_table = ws.ml_table;
        r.ll_state = r.bits.read(static_cast<uint32_t>(ws.seq_log[literal_lengths]));
        r.of_state = r.bits.read(static_cast<uint32_t>(ws.seq_log[offsets]));
        r.ml_state = r.bits.read(static_cast<uint32_t>(ws.seq_log[match_lengths]));
        r.bits.reload();
        r.rep0 = ws.rep[0], r.rep1 = ws.rep[1], r.rep2 = ws.rep[2];
        // Raw literals are followed by the rest of the block; the others end the frame's
        // output space.
        if constexpr (Write) x.lit_end = lits.in_output ? out.base + out.limit : src + n;
        result_t e;
        if constexpr (Write) {
            // Past the frame's first window an offset within the window starts after the frame's
            // start.
            offset_check check = out.pos - out.frame_start < ws.window ? offset_check::start
                                 : offsets_within(ws)                     ? offset_check::none
                                                                          : offset_check::window;
#if defined(__x86_64__)
            if (bmi2_reader)
                e = run_writing<low_reader_t>(check, r, count, x, ws);
            else
#endif
                e = run_writing<shifted_reader_t>(check, r, count, x, ws);
        } else
            e = run_sequences(r, count, x);
        if (e != ok) return e;
        if (r.bits.remaining() != 0) return refuse(strict_t::stream_end);
        ws.rep[0] = r.rep0, ws.rep[1] = r.rep1, ws.rep[2] = r.rep2;
    }
    if (x.left > x.block_end - x.op) return refuse(strict_t::block_size);
    if (x.left > x.limit - x.op) return no_room;
    if constexpr (Write) std::memmove(x.base + x.op, x.lit, x.left);
    out.pos = x.op + x.left;
    return ok;
}

template result_t decode_sequences<true>(workspace_t&, const uint8_t*, size_t, output_t&,
                                         literals_t, size_t);
template result_t decode_sequences<false>(workspace_t&, const uint8_t*, size_t, output_t&,
                                          literals_t, size_t);

}  // namespace zstd_decode
