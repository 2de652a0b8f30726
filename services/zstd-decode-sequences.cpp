// The sequences section: its header and tables, then each sequence decoded and executed at
// once (literals copied, then the match), and the literals that remain.
#include <algorithm>

#include "services/zstd-decode-internal.h"

namespace zstd_decode {

namespace {

// Wide copies may write this far past their end and read this far past their source.
constexpr size_t slack = 32;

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
// Most copies are short: the first 32 bytes go without a loop, whose exit would be a branch
// the processor often guesses wrong.
[[gnu::always_inline]] inline void wide_copy(uint8_t* d, const uint8_t* s, size_t n) {
    copy16(d, s);
    copy16(d + 16, s + 16);
    if (n > 32) [[unlikely]]
        for (size_t i = 32; i < n; i += 16) copy16(d + i, s + i);
}

// Forward copy of exactly n bytes, reading nothing past s + n; s - d >= 16 when they overlap.
[[gnu::always_inline]] inline void exact_copy(uint8_t* d, const uint8_t* s, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) copy16(d + i, s + i);
        copy16(d + n - 16, s + n - 16);
    } else if (n >= 8) {
        copy8(d, s);
        copy8(d + n - 8, s + n - 8);
    } else {
        for (size_t i = 0; i < n; i++) d[i] = s[i];
    }
}

// A match of n bytes at d from offset back, with slack bytes of room behind it. No step may
// move bytes it has not yet written, so with a short offset the first 16 bytes go in steps no
// longer than the offset; after that the data repeats with a period that is a multiple of the
// offset and at least 16.
[[gnu::always_inline]] inline void match_copy(uint8_t* d, size_t offset, size_t n) {
    const uint8_t* s = d - offset;
    if (offset >= 16) [[likely]]
        return wide_copy(d, s, n);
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
    s = d - period16[offset];
    copy16(d + 16, s + 16);
    if (n > 32) [[unlikely]]
        for (size_t i = 32; i < n; i += 16) copy16(d + i, s + i);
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

// The writing loop's bit reader: the container as loaded, with the count of bits not yet read
// at its low end, and the position as an address (the stream's start plus pos; a stream under 8
// bytes is never read through it) so that a reload needs no base register. A field is read by
// its place below the count (a shift and a mask: with BMI2, shrx and bzhi), so that the fields
// of a sequence do not wait for each other. from() and to() pass the state to and from the
// bits_t that reads near the stream's start and gives the verdicts. Past the stream's start the
// bits are not zeros but whatever the shift gives; bits_t's count still goes negative, and
// every verdict in that state is the over-read's (see failed()).
struct fast_reader_t {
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
    // Leaves at least 57 bits, or hands over to bits_t near the stream's start.
    [[gnu::always_inline]] void reload(sequence_reader_t& r) {
        if (ip >= start + 8) [[likely]] {
            uint64_t bytes = static_cast<uint64_t>(64 - left) >> 3;
            ip -= bytes;
            left += static_cast<int64_t>(bytes << 3);
            c = load64(reinterpret_cast<const uint8_t*>(ip));
        } else {
            to(r.bits);
            r.bits.reload();
            from(r.bits);
        }
    }
    // The n bits (n < 32) starting at bit `place` of the container (taken modulo 64: a place
    // past the stream's start gives meaningless bits, never undefined ones).
    template <bool Bmi2>
    [[gnu::always_inline]] uint32_t at(int64_t place, uint32_t n) const {
        uint64_t v = c >> (static_cast<uint64_t>(place) & 63);
#if defined(__x86_64__)
        if constexpr (Bmi2) {
            asm("bzhiq %[n], %[v], %[v]" : [v] "+r"(v) : [n] "r"(static_cast<uint64_t>(n)) : "cc");
            return static_cast<uint32_t>(v);
        }
#endif
        return static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1));
    }
    template <bool Bmi2>
    [[gnu::always_inline]] uint32_t read(uint32_t n) {
        left -= n;
        return at<Bmi2>(left, n);
    }
};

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
//
// The container is refilled at each sequence's start (at least 57 bits), which covers the
// three lengths' extra bits and the three state updates while the extra bits total at most 31;
// each field is then read at its place, the places from the sums of the entries' bit counts,
// so that the next states wait only for their entries and one shift, not for a chain of reads
// and a refill. Sequences with more extra bits read in order with a refill after the offset's
// and after the lengths'.
//
// The loop makes no call: a sequence that fails the checks leaves it (state saved, the
// sequence in `held`) for run() outside, so that its values need not survive a call, which
// would keep all but the few callee-saved registers from holding them.
constexpr result_t held_back = static_cast<result_t>(-1);

template <offset_check Check, bool Bmi2>
[[gnu::always_inline]] inline result_t sequences_run(sequence_reader_t& r, uint32_t& count,
                                                     executor_t<true>& x, const workspace_t& ws,
                                                     sequence_t& held) {
    uint8_t* const base = x.base;
    uint8_t* op = base + x.op;
    uint8_t* const block_end = base + x.block_end;
    const uint8_t* const frame_start = base + x.frame_start;
    const size_t window = x.window;
    const uint8_t* lit = x.lit;
    // The literals not yet copied end at lit_last. The checks on each sequence, rewritten so
    // that they need neither that count nor the frame's end: the literals end by lit_last (a
    // wide copy may take those that end by lit_fast_end), and the match plus every literal not
    // yet copied fit the output with slack to spare, that is op + match - lit <=
    // room_past_literals. With the literals at the end of the output space, that keeps the
    // output slack bytes or more behind them.
    const uint8_t* const lit_last = lit + x.left;
    const uintptr_t lit_fast_end = std::min(reinterpret_cast<uintptr_t>(lit_last),
                                            reinterpret_cast<uintptr_t>(x.lit_end) - slack);
    const intptr_t room_past_literals = reinterpret_cast<intptr_t>(base + x.limit) -
                                        reinterpret_cast<intptr_t>(lit_last) - slack;
    fast_reader_t bits;
    bits.from(r.bits);
    uint32_t ll_state = r.ll_state, of_state = r.of_state, ml_state = r.ml_state;
    size_t rep0 = r.rep0, rep1 = r.rep1, rep2 = r.rep2;
    auto save = [&] {
        bits.to(r.bits);
        r.ll_state = ll_state, r.of_state = of_state, r.ml_state = ml_state;
        r.rep0 = static_cast<uint32_t>(rep0), r.rep1 = static_cast<uint32_t>(rep1);
        r.rep2 = static_cast<uint32_t>(rep2);
        x.op = static_cast<size_t>(op - base), x.lit = lit;
        x.left = static_cast<size_t>(lit_last - lit);
    };
    // One sequence; the states are updated unless it is the last. ok, held_back, or the
    // verdict.
    auto step = [&](bool update) __attribute__((always_inline)) -> result_t {
        bits.reload(r);
        const seq_entry_t& of = ws.of_table[of_state];
        const seq_entry_t& ml = ws.ml_table[ml_state];
        const seq_entry_t& ll = ws.ll_table[ll_state];
        const uint32_t of_bits = of.extra_bits, ml_bits = ml.extra_bits, ll_bits = ll.extra_bits;
        if (of_bits > 30) [[unlikely]] {
            save();
            return failed(r, corrupt);
        }
        size_t value = of.base + bits.read<Bmi2>(of_bits);
        if (of_bits + ml_bits + ll_bits > 31) [[unlikely]]
            bits.reload(r);
        size_t mlen = ml.base + bits.read<Bmi2>(ml_bits);
        size_t llen = ll.base + bits.read<Bmi2>(ll_bits);
        if (update) {
            if (of_bits + ml_bits + ll_bits > 31) [[unlikely]]
                bits.reload(r);
            ll_state = ll.next + bits.read<Bmi2>(ll.nb_bits);
            ml_state = ml.next + bits.read<Bmi2>(ml.nb_bits);
            of_state = of.next + bits.read<Bmi2>(of.nb_bits);
        }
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
        uint8_t* const match = op + llen;
        if (lit + llen <= lit_last && match + mlen <= block_end &&
            (Check != offset_check::start || rep0 <= static_cast<size_t>(match - frame_start)) &&
            (Check == offset_check::none || rep0 <= window) &&
            reinterpret_cast<intptr_t>(op + mlen) - reinterpret_cast<intptr_t>(lit) <=
                room_past_literals) [[likely]] {
            // The last literals of a block lie within a wide copy's reach of their end.
            if (reinterpret_cast<uintptr_t>(lit + llen) <= lit_fast_end) [[likely]]
                wide_copy(op, lit, llen);
            else
                exact_copy(op, lit, llen);
            match_copy(match, rep0, mlen);
            op = match + mlen;
            lit += llen;
            return ok;
        }
        save();
        held = sequence_t{llen, mlen, rep0};
        return held_back;
    };
    // The sequences left, this one included; a sequence held back is counted as done.
    for (uint32_t n = count; n > 1; n--) {
        result_t e = step(true);
        if (e != ok) [[unlikely]] {
            count = n - 1;
            return e;
        }
    }
    count = 0;
    result_t e = step(false);
    if (e != ok) return e;
    save();
    return ok;
}

// Sequences until the count runs out, or one fails the loop's checks (held_back).
template <offset_check Check>
[[gnu::noinline]] result_t run_plain(sequence_reader_t& r, uint32_t& count, executor_t<true>& x,
                                     const workspace_t& ws, sequence_t& held) {
    return sequences_run<Check, false>(r, count, x, ws, held);
}

#if defined(__x86_64__)
// The same loop compiled for BMI2: each field's read is shrx and bzhi, no shift-count register.
template <offset_check Check>
[[gnu::noinline]] __attribute__((target("bmi2"))) result_t run_bmi2(sequence_reader_t& r,
                                                                    uint32_t& count,
                                                                    executor_t<true>& x,
                                                                    const workspace_t& ws,
                                                                    sequence_t& held) {
    return sequences_run<Check, true>(r, count, x, ws, held);
}
#endif

using run_t = result_t (*)(sequence_reader_t&, uint32_t&, executor_t<true>&, const workspace_t&,
                           sequence_t&);

// The loop, and run() for each sequence it holds back.
result_t run_held(run_t run, sequence_reader_t& r, uint32_t count, executor_t<true>& x,
                  const workspace_t& ws) {
    for (;;) {
        sequence_t held;
        result_t e = run(r, count, x, ws, held);
        if (e != held_back) return e;
        e = x.run(held);
        if (e != ok) return failed(r, e);
        if (count == 0) return ok;
    }
}

result_t run_writing(offset_check check, sequence_reader_t& r, uint32_t count,
                     executor_t<true>& x, const workspace_t& ws) {
    using enum offset_check;
    run_t run = check == start ? run_plain<start> : check == window ? run_plain<window> : run_plain<none>;
#if defined(__x86_64__)
    if (bmi2_reader)
        run = check == start ? run_bmi2<start> : check == window ? run_bmi2<window> : run_bmi2<none>;
#endif
    return run_held(run, r, count, x, ws);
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
            e = run_writing(check, r, count, x, ws);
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
