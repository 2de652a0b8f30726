// compress and decompress: the coders of the compression service (reached through its hook),
// each run into a new binary sized as the coder asks, with one retry when it asks for more.
#include <algorithm>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace natives {

namespace {

using coders_t = hooks::coders_t;

constexpr int32_t status_ok = 0, status_too_small = 1, status_not_built = -1;
constexpr int64_t size_max = 0x7FFFFFFF;  // no coder reads or writes more

// The coders of the method word; a word that names none raises script invalid-arg.
coders_t coders_of(const cell_t* method) {
    coders_t c = hooks::compress_coders(static_cast<uint32_t>(word::symbol_of(method)));
    if (c.method == coders_t::none) fire(err::script_invalid_arg, method);
    return c;
}

[[noreturn]] void fail(int32_t status) {
    fire(status == status_not_built ? err::internal_feature_na : err::script_invalid_data);
}

// The input bytes: a binary's from its position, read in place (re-derived after every
// allocation, as the buffer may move), or a text's UTF-8 copy.
struct input_t {
    const cell_t* value;
    std::string utf8;
    bool text_q;

    explicit input_t(const cell_t* v) : value(v), text_q(!cell::is(v, type::binary)) {
        if (text_q) binary::bytes_of(v, -1, false, false, utf8);
    }
    const uint8_t* bytes() const {
        return text_q ? reinterpret_cast<const uint8_t*>(utf8.data()) : binary::rs_head(value);
    }
    size_t length() const {
        return text_q ? utf8.size() : static_cast<size_t>(binary::rs_length_q(value));
    }
};

// Up to two rounds: a new binary of `size` bytes, the coder into it; a status 1 makes a new
// binary of the size the coder asked for and calls it again. Any final status but 0 raises.
// The binary, its tail after the bytes written, becomes the result in cell 0.
template <class Coder> uint32_t run_into_binary(int64_t size, Coder code) {
    cell_t* out = stack::push_slot();
    *out = cell::unset();
    int32_t status = status_too_small;
    for (int round = 0; round < 2 && status == status_too_small; round++) {
        int32_t produced = static_cast<int32_t>(size < 0 ? 0 : size > size_max ? size_max : size);
        binary::make_at(out, static_cast<uint32_t>(produced));
        status = code(binary::rs_head(out), &produced);
        size = produced;
    }
    if (status != status_ok) fail(status);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(out));
    b->tail = b->head + static_cast<uint32_t>(size);
    *arg(0) = *out;
    stack::top = arg(1);
    return 0;
}

// decode_growing's output: a binary in cell out, its buffer doubled (or grown to the need) by a
// copy; the input is found again after each growth, as the collector may have moved it.
struct growing_binary_t {
    cell_t* out;
    const input_t* in;
};

bool grow_binary(hooks::growing_output_t& o, uint32_t produced, uint64_t need) {
    auto* g = static_cast<growing_binary_t*>(o.context);
    constexpr uint64_t most = 0x7FFFFFF0;  // the largest buffer the memory manager makes
    if (need > most) return false;
    uint64_t size = std::max<uint64_t>(need, 2ull * o.capacity);
    if (size > most) size = most;
    if (!o.out) {
        binary::make_at(g->out, static_cast<uint32_t>(size));
    } else {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(g->out));
        b->tail = b->head + produced;
        alloc::expand_series_copy(b, static_cast<uint32_t>(size));
    }
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(g->out));
    o.out = binary::rs_head(g->out);
    o.capacity = static_cast<uint32_t>(b->size) - b->head;
    o.in = g->in->bytes();
    return true;
}

}  // namespace

uint32_t compress_entry(int, const int32_t* refs) {
    // data [any-string! binary!], method [word!]; refs: /level lvl [integer!]
    coders_t coders = hooks::compress_coders(static_cast<uint32_t>(word::symbol_of(arg(1))));
    int32_t level = -1;  // each coder's default
    if (refs[0] >= 0) {
        cell_t* lvl = arg(refs[0]);
        int64_t top = coders.method == coders_t::zstd ? 19 : 9;
        int64_t l = integer::get(lvl);
        if (l < 1 || l > top) fire(err::script_out_of_range, lvl);
        level = static_cast<int32_t>(l);
    }
    coders = coders_of(arg(1));
    input_t in(arg(0));
    int64_t n = static_cast<int64_t>(in.length());
    return run_into_binary(n + n / 2048 + 32, [&](uint8_t* out, int32_t* size) {
        return coders.encode(out, size, in.bytes(), in.length(), level);
    });
}

uint32_t decompress_entry(int, const int32_t* refs) {
    // data [binary!], method [word!]; refs: /size sz [integer!]
    coders_t coders = coders_of(arg(1));
    input_t in(arg(0));
    int64_t n = static_cast<int64_t>(in.length());
    int64_t size = refs[0] >= 0 ? integer::get(arg(refs[0])) : 0;
    if (coders.decode_growing && size <= 0) {
        // One pass into a binary grown as the coder needs, rather than measuring first.
        cell_t* out = stack::push_slot();
        *out = cell::unset();
        growing_binary_t g{out, &in};
        hooks::growing_output_t o{nullptr, 0, in.bytes(), grow_binary, &g};
        uint32_t produced = 0;
        int32_t status = coders.decode_growing(o, in.length(), &produced);
        if (status != status_ok) fail(status);
        if (!o.out) binary::make_at(out, 0);
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(out));
        b->tail = b->head + produced;
        *arg(0) = *out;
        stack::top = arg(1);
        return 0;
    }
    bool measure = coders.method == coders_t::gzip   ? true
                   : coders.method == coders_t::zstd ? size <= 0
                                                     : size <= n;
    if (measure) {
        // A null output measures: 1 and the exact size, or 0 and size 0 for an empty result. A
        // failure here would only come back from the decoding call: raise it at once.
        int32_t needed = 0;
        int32_t status = coders.decode(nullptr, &needed, in.bytes(), in.length());
        if (status != status_ok && status != status_too_small) fail(status);
        size = needed;
    }
    return run_into_binary(size, [&](uint8_t* out, int32_t* produced) {
        return coders.decode(out, produced, in.bytes(), in.length());
    });
}

}  // namespace natives
