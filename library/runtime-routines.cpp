// Run-time services bound to words as routines: bit shifts, the print state, tuples made of
// components, UTF-8 counting, the value stack seen by the debugging tools, a value as an error
// report shows it, and standard output.
#include "library/runtime-routines.h"

#include "datatypes/binary.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "services/simple-io.h"

namespace runtime_routines {

namespace {

// The shift native with its refinements: -1 absent, else present.
void shift(int32_t left, int32_t logical) {
    const int32_t refs[2] = {left, logical};
    natives::shift_entry(0, refs);
}
void shift_right(cell_t*) { shift(-1, -1); }
void shift_left(cell_t*) { shift(2, -1); }
void shift_logical(cell_t*) { shift(-1, 2); }

void last_lf_q(cell_t* args) { logic::make_at(args, natives::last_lf_q); }

// The first negative component, in argument order, is refused.
void refuse_negative(cell_t* args, int n) {
    for (int i = 0; i < n; i++)
        if (integer::get(&args[i]) < 0) fire(err::script_invalid_arg, args + i);
}

void as_color(cell_t* args) {
    refuse_negative(args, 3);
    auto c = [&](int i) { return static_cast<int>(static_cast<uint32_t>(integer::get(&args[i])) & 0xFF); };
    tuple::make_at_rgba(args, c(0), c(1), c(2), -1);
}

// a + b * 2^8 + c * 2^16 + d * 2^24 in 32 bits: a component above 255 carries into the next.
void as_ipv4(cell_t* args) {
    refuse_negative(args, 4);
    auto part = [&](int i) { return static_cast<uint32_t>(integer::get(&args[i])); };
    uint32_t w = part(0) | part(1) << 8 | part(2) << 16 | part(3) << 24;
    auto c = [&](int i) { return static_cast<int>(w >> (8 * i) & 0xFF); };
    tuple::make_at_rgba(args, c(0), c(1), c(2), c(3));
}

// Characters whose first byte lies between start's position and pos's index, both in start's
// series; a byte that starts no valid sequence counts as one character.
void count_chars(cell_t* args) {
    int32_t from = static_cast<int32_t>(series::index_of(&args[0]));
    int32_t to = static_cast<int32_t>(series::index_of(&args[1]));
    int32_t available = binary::rs_length_q(args);
    int32_t n = to - from;
    if (n > available) n = available;
    const uint8_t* p = binary::rs_head(args);
    int32_t count = 0;
    for (int32_t i = 0; i < n; count++) {
        uint8_t b = p[i];
        i += b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    }
    integer::make_at(args, n > 0 ? count : 0);
}

void stack_size_q(cell_t* args) { integer::make_at(args, static_cast<int32_t>(stack::top - stack::bottom)); }

void frame_index_q(cell_t* args) {
    integer::make_at(args, static_cast<int32_t>(stack::arguments - stack::bottom));
}

void write_stdout(cell_t* args) { simple_io::write_stdout(args); }

// _near-text: the value as an error report's Near line shows it (passwords masked, escaped,
// then cut), for the reports the library prints itself (a failed reaction).
void near_text(cell_t* args) {
    int32_t limit = integer::get(&args[1]);
    cell_t* s = string::push_utf8(error::near_text(&args[0], limit > 0 ? limit : 0, false));
    args[0] = *s;
}

}  // namespace

namespace {
// Only values of the language leave the stack: a cell of an internal type reads as none.
bool language_value_q(const cell_t* c) {
    uint32_t t = cell::type_of(c);
    return t != type::none_id_ && t < type::count_ && t != type::symbol && t != type::context &&
           t != type::series;
}
}  // namespace

void pick_stack(cell_t* args) {
    int32_t idx = integer::get(&args[0]);
    int32_t size = static_cast<int32_t>(stack::top - stack::bottom);
    cell_t v = cell::none();
    if (idx > 0 && idx < size) {
        const cell_t* c = stack::bottom + (idx - 1);
        if (language_value_q(c)) v = *c;
    }
    v.header &= ~cell::new_line_flag;
    args[0] = v;
}

void add_routines() {
    routines::add({"shift-right", R"("Shift bits to the right" data [integer!] bits [integer!])", shift_right});
    routines::add({"shift-left", R"("Shift bits to the left" data [integer!] bits [integer!])", shift_left});
    routines::add({"shift-logical", R"~("Shift bits to the right (unsigned)" data [integer!] bits [integer!])~",
                   shift_logical});
    routines::add({"last-lf?", R"("Internal Use Only")", last_lf_q, type::logic});
    routines::add({"as-color",
                   R"("Combine R, G and B values into a tuple" r [integer!] g [integer!] b [integer!])",
                   as_color});
    routines::add({"as-ipv4",
                   R"("Combine a, b, c and d values into a tuple"
                      a [integer!] b [integer!] c [integer!] d [integer!])",
                   as_ipv4});
    routines::add({"as-rgba",
                   R"("Combine R, G, B and A color components into a tuple"
                      r [integer!] g [integer!] b [integer!] a [integer!])",
                   as_ipv4});
    routines::add({"count-chars",
                   R"("Count UTF-8 encoded characters between two positions in a binary series"
                      start [binary!] pos [binary!] return: [integer!])",
                   count_chars, type::integer});
    routines::add({"stack-size?", "return: [integer!]", stack_size_q, type::integer});
    routines::add({"pick-stack", "idx [integer!]", pick_stack});
    routines::add({"frame-index?", "return: [integer!]", frame_index_q, type::integer});
    routines::add({"_near-text", R"("Internal Use Only" value [any-type!] limit [integer!])", near_text,
                   type::string});
    routines::add({"write-stdout", R"("Write data to STDOUT" data [any-type!])", write_stdout});
}

}  // namespace runtime_routines
