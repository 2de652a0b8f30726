// print and prin; the data natives type?, new-line, new-line? and transcode; stats and recycle.
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/lexer.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/memory-stats.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace natives {

// ---- print and prin ------------------------------------------------------------------------

void print_value(const cell_t* value_in, bool line_feed) {
    // A copy is used, so swapping a block for its reduced form leaves the caller's cell alone.
    cell_t value = *value_in;
    // Everything pushed below is dropped by going back to this mark at the end; the early return
    // on a pending exit skips that.
    cell_t* base = stack::top;
    if (cell::is(&value, type::block)) {
        cell_t* out = stack::push_slot();
        block::make_at(out, block::length(&value) + 1);
        reduce_into(&value, out);
        // An exit raised while reducing ends the print before any hook is called, and the entries
        // pass its code on.
        if (rt::pending) return;
        // Reducing moves the block's position along, so it is put back to the head; otherwise the
        // text would miss the values before it.
        series::set_index(out, 0);
        value = *out;
        // The slots used for reducing are given up and the reduced block becomes the top cell,
        // where the forming step below looks for its value.
        stack::top = base;
        stack::push(&value);
    }
    cell_t* str;
    if (cell::is(&value, type::string)) {
        str = stack::push(&value);
    } else {
        // Forming reads the cell just below this new slot: the reduced block pushed above, or else
        // the cell that was on top at entry. A caller passing a value that is neither a block nor
        // a string must therefore have it on top of the stack.
        str = stack::push_slot();
        string::make_at(str, 16, 1);
        actions::form_value(stack::top - 2, str, nullptr, 0x7FFFFFFF);
    }
    print::call_value_hooks(str, line_feed);
    last_lf_q = line_feed;
    stack::top = base;
}

// The unset result is written only after a normal end; on a pending exit the code is returned and
// the frame stays as it is.
uint32_t print_entry(int, const int32_t*) {
    print_value(arg(0), true);
    if (rt::pending) return rt::pending;
    *arg(0) = cell::unset();
    stack::top = arg(1);
    return 0;
}

// Works as print does but without the line feed, which also leaves last_lf_q false.
uint32_t prin_entry(int, const int32_t*) {
    print_value(arg(0), false);
    if (rt::pending) return rt::pending;
    *arg(0) = cell::unset();
    stack::top = arg(1);
    return 0;
}

// ---- data ----------------------------------------------------------------------------------

uint32_t type_q_entry(int, const int32_t* refs) {
    uint32_t t = cell::type_of(arg(0));
    if (refs[0] >= 0) {
        // A datatype whose table entry has no word gives none.
        cell_t* w = datatype::type_table[t].word;
        if (w) *arg(0) = *w;
        else none::box();
    } else {
        *arg(0) = cell::datatype(t);
    }
    stack::top = arg(1);
    return 0;
}

// The marks are a flag bit in each cell's header, so no cell moves and the position in cell 0 is
// itself the result. Without a refinement only the cell at the position changes.
uint32_t new_line_entry(int, const int32_t* refs) {
    // position [any-list!], value [logic!]; refs: /all /skip size
    bool value = logic::get(arg(1));
    int32_t size = 1;
    bool periodic = refs[0] >= 0;
    if (refs[1] >= 0) {
        size = integer::get(arg(refs[1]));
        // Zero must not get through, since the size is the divisor in the loop below.
        if (size < 1) fire(err::script_out_of_range, arg(refs[1]));
        // /skip works on the whole rest of the block even when /all is not given.
        periodic = true;
    }
    cell_t* pos = arg(0);
    uint32_t n = static_cast<uint32_t>(block::length(pos));
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(pos));
    hooks::changing(b);  // prepared code holds copies of the cells
    cell_t* head = alloc::buffer_of(series::node_of(pos))->cells() + series::index_of(pos);
    if (periodic) {
        for (uint32_t i = 0; i < n; i++) {
            // With size 3 and a true value, cells 0, 3 and 6 gain the flag and those between lose
            // it; a false value turns that pattern round. Size 1 treats every cell alike.
            bool p = size == 1 || i % static_cast<uint32_t>(size) == 0;
            if (p == value) head[i].header |= cell::new_line_flag;
            else head[i].header &= ~cell::new_line_flag;
        }
    } else if (n > 0) {
        // Reached only when a cell follows the position; at the tail there is none to mark.
        if (value) head->header |= cell::new_line_flag;
        else head->header &= ~cell::new_line_flag;
    }
    stack::top = arg(1);
    return 0;
}

// The length is tested first, because at the tail there is no cell whose flag could be read.
uint32_t new_line_q_entry(int, const int32_t*) {
    cell_t* pos = arg(0);
    bool b = block::length(pos) > 0 &&
             cell::new_line_q(alloc::buffer_of(series::node_of(pos))->cells() +
                              series::index_of(pos));
    *arg(0) = cell::logic(b);
    stack::top = arg(1);
    return 0;
}

namespace {

// A text of one-byte units that is only a short decimal integer (an optional sign, then one to
// nine digits, nothing before or after): its value, which the lexer would give, without a
// scanning run. A field's text is most often such a number, loaded at every change.
bool short_integer(cell_t* s, int32_t* value) {
    // With one-byte units the index is also the byte offset, which the pointer arithmetic below
    // relies on.
    if (series::unit_of(s) != 1) return false;
    int32_t n = string::ts_length_q(s);
    if (n < 1 || n > 10) return false;
    const uint8_t* p = series::buffer(s)->head_ptr() + series::index_of(s);
    const uint8_t* end = p + n;
    bool negative = *p == '-';
    if (negative || *p == '+') p++;
    // Refuses a lone sign and ten digits without a sign, which the length test lets through. Nine
    // digits reach at most 999999999, so the sum cannot overflow.
    if (p == end || end - p > 9) return false;
    int32_t v = 0;
    for (; p < end; p++) {
        // On failure the caller's value is left unwritten.
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace

// A short number is answered at once; other sources go through the lexer into dst, which is then
// reshaped: a datatype or none for /prescan and /scan, a pair for /next.
uint32_t transcode_entry(int, const int32_t* refs) {
    // src [binary! string!]; refs: /next /one /prescan /scan /part length /into dst /trace callback
    bool next = refs[0] >= 0, one_ref = refs[1] >= 0, prescan = refs[2] >= 0, scan = refs[3] >= 0;
    bool one = next || one_ref || scan;
    cell_t* src = arg(0);
    bool binary_q = cell::is(src, type::binary);
    // -1 stands for no /part, while 0 is a real limit.
    int32_t length = -1;
    if (refs[4] >= 0) {
        cell_t* part = arg(refs[4]);
        if (cell::is(part, type::integer)) {
            length = integer::get(part);
        } else {
            if (cell::type_of(part) != cell::type_of(src)) {
                fire(err::script_not_same_type);
            }
            // A position gives its distance from the source: index 8 against index 3 is a length
            // of 5. One before the source comes out negative and is cut to 0 below.
            length = static_cast<int32_t>(series::index_of(part)) -
                     static_cast<int32_t>(series::index_of(src));
        }
        if (length < 0) length = 0;
    }
    cell_t* into = refs[5] >= 0 ? arg(refs[5]) : nullptr;
    cell_t* callback = refs[6] >= 0 ? arg(refs[6]) : nullptr;
    int32_t number;
    // Only a whole string, with no refinement or with /scan alone, may take the shortcut; the
    // others need a different result or the lexer's options.
    if (!binary_q && !next && !one_ref && !prescan && length < 0 && !into && !callback &&
        short_integer(src, &number)) {
        if (scan) {
            *arg(0) = cell::datatype(type::integer);
        } else {
            // A fresh block of one cell: the integer goes straight in.
            cell_t* dst = stack::push_slot();
            block::make_at(dst, 1);
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(dst));
            b->cells()[0] = cell::integer(number);
            // The tail counts bytes, so one cell is its whole size.
            b->tail = sizeof(cell_t);
            *arg(0) = *dst;
        }
        stack::top = arg(1);
        return 0;
    }
    cell_t* dst = stack::push_slot();
    *dst = cell::none();
    // /next together with /one gives the value alone.
    bool pair = next && !(one_ref && !scan);
    // Only a [value rest] result needs to know where the value ended.
    uint32_t consumed = 0;
    uint32_t* used = pair && !prescan && !scan ? &consumed : nullptr;
    int32_t code;
    if (binary_q) {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(src));
        uint32_t total = b->tail;
        const uint8_t* bytes = b->data();
        uint32_t start = series::index_of(src);
        if (uint32_t mark = start < total ? unicode::mark_length(bytes + start, total - start) : 0) {
            start += mark;
            // The source moves past the mark too, because the rest is counted from it: with a mark
            // of 3 bytes and 5 consumed, the rest starts at index 8. A /part length likewise
            // counts from after the mark.
            series::set_index(src, start);
        }
        // An index beyond the tail gives 0 here, where the unsigned subtraction would wrap to a
        // huge length.
        uint32_t avail = start < total ? total - start : 0;
        uint32_t len = length < 0 || static_cast<uint32_t>(length) > avail ? avail : static_cast<uint32_t>(length);
        cell_t source = *src;
        code = lexer::scan(dst, alloc::buffer_of(series::node_of(&source))->data() + start, len,
                           {.one = one, .not_prescan = !prescan, .not_scan = !scan,
                            .consumed = used, .callback = callback, .source = &source,
                            .into = into});
    } else {
        code = lexer::scan_string(dst, src, length,
                                  {.one = one, .not_prescan = !prescan, .not_scan = !scan,
                                   .consumed = used, .callback = callback, .into = into});
    }
    if (prescan || scan) {
        // The code is 0 for no value, negative for an error and otherwise the datatype's number.
        if (length == 0 || code == 0) *dst = cell::none();
        else if (code < 0) *dst = cell::datatype(type::error);
        else *dst = cell::datatype(code);
    }
    if (pair && !prescan && !scan) {
        // [value rest]: the rest is the source advanced by what was consumed.
        cell_t value = *dst;
        // Both cells are copied before dst is made into the pair, since that overwrites the value
        // it held.
        cell_t rest = *src;
        series::set_index(&rest, series::index_of(src) + consumed);
        block::make_at(dst, 2);
        block::append_cell(dst, &value);
        block::append_cell(dst, &rest);
    }
    *arg(0) = into ? *into : *dst;
    stack::top = arg(1);
    return 0;
}

// ---- system --------------------------------------------------------------------------------

namespace {

// A total above 2147483647, such as 3000000000, does not fit an integer and becomes a float. The
// stack top is set here too, so callers just return.
void box_memory_total() {
    double total = stats::memory_info(nullptr, 1);
    if (total > 2147483647.0) {
        *arg(0) = cell::float_(total);
    } else {
        *arg(0) = cell::integer(static_cast<int32_t>(total));
    }
    stack::top = arg(1);
}

}  // namespace

// /show is tested first and so wins when /info is given as well.
uint32_t stats_entry(int, const int32_t* refs) {
    if (refs[0] >= 0) {
        // /show prints the detailed figures through the library's show-memory-stats.
        cell_t* out = stack::push_slot();
        block::make_at(out, 5);
        stats::memory_info(out, 2);
        cell_t w = interpreter::frame_word(symbol::make("show-memory-stats"));
        int32_t i = context::find_word(context::cell_of(context::global), word::symbol_of(&w), true);
        const cell_t* f = i >= 0 ? context::value_at(context::global, i) : nullptr;
        // The function is looked up by name at each call; a missing word or one holding something
        // else raises an error.
        if (!f || !cell::is(f, type::function)) fire(err::internal_not_done);
        cell_t data = *out;
        interpreter::call_with(f, &data, 1);
        if (rt::pending) return rt::pending;
        *arg(0) = cell::unset();
        stack::top = arg(1);
        return 0;
    }
    if (refs[1] >= 0) {
        // /info: the detailed figures as a block.
        cell_t* out = stack::push_slot();
        block::make_at(out, 5);
        stats::memory_info(out, 2);
        *arg(0) = *out;
        stack::top = arg(1);
        return 0;
    }
    box_memory_total();
    return 0;
}

// The first two refinements only turn the collector on or off and give unset; a collection runs
// only without them.
uint32_t recycle_entry(int, const int32_t* refs) {
    if (refs[0] >= 0) {
        collector::active_q = true;
        *arg(0) = cell::unset();
        stack::top = arg(1);
        return 0;
    }
    if (refs[1] >= 0) {
        collector::active_q = false;
        *arg(0) = cell::unset();
        stack::top = arg(1);
        return 0;
    }
    bool was = collector::active_q;
    // The collector is on for this one run and then goes back to its former state, so one that was
    // turned off stays off.
    collector::active_q = true;
    collector::collect();
    collector::active_q = was;
    // The total is taken after the collection, so it shows what remains in use.
    box_memory_total();
    return 0;
}

}  // namespace natives
