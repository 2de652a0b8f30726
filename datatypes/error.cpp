// error! values: making them, the fields the throw fills in, and the error report.
#include "datatypes/error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/error-text.h"
#include "datatypes/symbol.h"
#include "datatypes/integer.h"
#include "runtime/actions.h"
#include "runtime/catalogue.h"
#include "runtime/display-text.h"
#include "runtime/collector.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace error {

const cell_t* current_code = nullptr;

namespace {

const cell_t none_cell = cell::none();

alloc::node_t values_node(const cell_t* error) {
    return alloc::buffer_of(error->w1)->cells()[0].w2;
}

cell_t word_cell(uint32_t kind, const char* text) {
    return cell::any_word(kind, error_text::intern(text));
}

// Fills the fields of a new error whose code is known; the error is on the value stack.
void set_code(cell_t* error, uint32_t code) {
    const catalogue::category_t* c = catalogue::category_of(code);
    const catalogue::id_t* e = catalogue::find(code);
    *field(error, f_code) = cell::integer(code);
    *field(error, f_type) = word_cell(type::word, c->word);
    *field(error, f_id) = word_cell(type::word, e->word);
}

const char* const field_words[field_count] = {"code", "type", "id",   "arg1",  "arg2",
                                              "arg3", "near", "where", "stack", "files"};

// The context every error copies: the ten field words, all none. Made at the first error after
// the symbol table exists, and kept by the root block.
alloc::node_t prototype = 0;

alloc::node_t make_prototype() {
    alloc::node_t ctx = context::make_node(field_count, false, true, nullptr, context::object_kind);
    cell_t keep = cell::object(type::object, ctx, class_id);
    boot::root_append(&keep);
    for (int i = 0; i < field_count; i++) {
        cell_t w = cell::word(error_text::intern(field_words[i]));
        context::put(context::cell_of(ctx), &w, &none_cell);
    }
    return ctx;
}

// A new error with every field none, pushed on the value stack.
may_allocate cell_t* make_blank() {
    if (symbol::table) {
        if (!prototype) prototype = make_prototype();
        cell_t err = cell::object(type::error, prototype, class_id);
        cell_t* slot = stack::push(&err);
        alloc::node_t ctx = context::clone_words(slot, context::object_kind);
        alloc::series_buffer_t* vb = alloc::buffer_of(context::cell_of(ctx)->w2);
        for (int i = 0; i < field_count; i++) vb->cells()[i] = none_cell;
        vb->tail = field_count * sizeof(cell_t);
        *context::owner_of(ctx) = *slot;
        return slot;
    }
    // Before the symbol table exists: a context without a word table, fields by index.
    alloc::node_t ctx = alloc::alloc_cells(2);
    alloc::series_buffer_t* b = alloc::buffer_of(ctx);
    b->cells()[0] = cell::context(context::object_kind, cell::context_object_flag, 0, 0, ctx);
    b->cells()[1] = cell::unset();
    b->tail = 2 * sizeof(cell_t);
    cell_t err = cell::object(type::error, ctx, class_id);
    cell_t* slot = stack::push(&err);  // roots the context node while the values are made
    alloc::node_t values = alloc::alloc_cells(field_count);
    alloc::series_buffer_t* vb = alloc::buffer_of(values);
    for (int i = 0; i < field_count; i++) vb->cells()[i] = none_cell;
    vb->tail = field_count * sizeof(cell_t);
    b = alloc::buffer_of(ctx);
    b->cells()[0].w2 = values;
    b->cells()[1] = err;
    return slot;
}

}  // namespace

cell_t* make_blank_error() { return make_blank(); }

namespace {

void set_near(cell_t* error) {
    *field(error, f_near) = current_code ? *current_code : none_cell;
}

}  // namespace

cell_t* field(const cell_t* error, int index) {
    TUL_ASSERT(cell::is(error, type::error) && index >= 0 && index < field_count);
    return alloc::buffer_of(values_node(error))->cells() + index;
}

cell_t* create(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3) {
    // The arguments may live in buffers that the allocations below move, and a caller may
    // raise with a value nothing else roots (a series just made): copied and held.
    collector::held_cell a1(arg1 ? *arg1 : none_cell), a2(arg2 ? *arg2 : none_cell),
        a3(arg3 ? *arg3 : none_cell);
    cell_t* error = make_blank();
    set_code(error, err::code_of(e));
    *field(error, f_arg1) = a1.value;
    *field(error, f_arg2) = a2.value;
    *field(error, f_arg3) = a3.value;
    set_near(error);
    return error;
}

uint32_t code_of(const cell_t* error) {
    const cell_t* c = field(error, f_code);
    return cell::is(c, type::integer) ? static_cast<uint32_t>(integer::get(c)) : err::code_of(err::internal_invalid_error);
}

void set_where(cell_t* error, const cell_t* word) {
    cell_t* w = field(error, f_where);
    if (cell::is(w, type::none)) *w = *word;
}

void capture_stack(cell_t* value) {
    if (!cell::is(value, type::error)) return;
    cell_t* s = field(value, f_stack);
    if (!cell::is(s, type::integer)) return;
    uint32_t end = s->w2;
    int level = error_text::stack_trace_level();
    if (level <= 0) level = 1;  // the list is captured whatever the report will show
    cell_t* slot = stack::push(value);  // keeps the error alive across the allocations
    alloc::node_t blk = alloc::alloc_cells(20);
    cell_t block = cell::block(blk);
    cell_t* held = stack::push(&block);
    stack::collect_frame_names(level, held, stack::frame_bottom + end);
    *field(slot, f_stack) = *held;
    error_text::capture_files(slot);
    stack::pop(2);
}

// ---- make ----------------------------------------------------------------------------------

cell_t* make(cell_t* proto, cell_t* spec, int type_) {
    cell_t s = *spec;
    switch (cell::type_of(&s)) {
        case type::integer: {
            int32_t n = integer::get(&s);
            if (n < 0 || !catalogue::find(static_cast<uint32_t>(n))) fire(err::script_out_of_range, &s);
            cell_t* error = make_blank();
            set_code(error, static_cast<uint32_t>(n));
            set_near(error);
            return error;
        }
        case type::block: {
            alloc::series_buffer_t* b = alloc::buffer_of(s.w2);
            cell_t* head = b->cells() + s.w1;
            cell_t* tail = b->tail_cell();
            if (head < tail && cell::is(head, type::word)) {
                cell_t type_word = word_cell(type::word, "type");
                cell_t id_word = word_cell(type::word, "id");
                int c = catalogue::category_number(error_text::symbol_text(head->w2).c_str());
                if (c < 0) fire(err::script_invalid_spec_field, &type_word);
                b = alloc::buffer_of(s.w2);  // interning may have moved it
                head = b->cells() + s.w1;
                tail = b->tail_cell();
                if (head + 1 >= tail) fire(err::script_invalid_spec_field, &id_word);
                cell_t second = head[1];
                if (!cell::is(&second, type::word)) fire(err::script_invalid_arg, &second);
                int code = catalogue::code_of(static_cast<uint32_t>(c),
                                              error_text::symbol_text(second.w2).c_str());
                if (code < 0) fire(err::script_invalid_spec_field, &id_word);
                cell_t* error = make_blank();
                set_code(error, static_cast<uint32_t>(code));
                set_near(error);
                return error;
            }
            if (head < tail && cell::is(head, type::set_word)) {
                cell_t* error = error_text::make_from_set_words(&s);
                set_near(error);
                return error;
            }
            fire(err::internal_invalid_error);
        }
        case type::string:
            return create(err::user_message, &s);
        default: {
            cell_t dt = cell::datatype(type::error);
            fire(err::script_bad_make_arg, &dt, &s);
        }
    }
}

// ---- the report ----------------------------------------------------------------------------

namespace {

// The passwords of URLs written inside the report's strings (a message, a Where text) become
// "***" too; URL values are masked as they are rendered.
void hide_url_passwords(std::string& text) {
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
        size_t start = at + 3;
        size_t end = text.find_first_of("/?# \t\n[](){}\"", start);
        if (end == std::string::npos) end = text.size();
        size_t user_end = text.rfind('@', end - 1);
        if (user_end == std::string::npos || user_end < start) continue;
        size_t colon = text.find(':', start);
        if (colon >= user_end) continue;
        text.replace(colon + 1, user_end - colon - 1, "***");
    }
}

}  // namespace

std::string near_text(const cell_t* value, int chars, bool only) {
    error_text::reporting_scope reporting;
    // Masked before the cut, which could otherwise keep a password and lose its "@".
    std::string near = error_text::render(value, true, true, chars + 1024, only);
    hide_url_passwords(near);
    near = display::escape_utf8(near, false);  // escaped before the cut, as the whole report
    size_t at = 0;
    for (int n = 0; at < near.size() && n < chars; n++)
        for (at++; at < near.size() && (static_cast<unsigned char>(near[at]) & 0xC0) == 0x80;) at++;
    near.resize(at);
    return near;
}

std::string report_text(cell_t* error, int* part) {
    // URL values render without their password from here on, before any cut: a password that
    // holds "/" (decoded from %2F), or one too long for Near, would otherwise show.
    error_text::reporting_scope reporting;
    cell_t* slot = stack::push(error);  // the error stays reachable while values are formed
    std::string out = "*** ";
    // The category and the message, rewriting an unusable error to internal invalid-error.
    auto invalidate = [&](const cell_t* culprit) {
        cell_t w = *culprit;
        *field(slot, f_arg1) = w;
        set_code(slot, err::code_of(err::internal_invalid_error));
    };
    int cat = catalogue::category_number(error_text::symbol_text(field(slot, f_type)->w2).c_str());
    if (!cell::is(field(slot, f_type), type::word) || cat < 0) invalidate(field(slot, f_type));
    cat = catalogue::category_number(error_text::symbol_text(field(slot, f_type)->w2).c_str());
    int code = catalogue::code_of(static_cast<uint32_t>(cat), error_text::symbol_text(field(slot, f_id)->w2).c_str());
    if (!cell::is(field(slot, f_id), type::word) || code < 0) {
        invalidate(field(slot, f_id));
        cat = 9;
        code = static_cast<int>(err::code_of(err::internal_invalid_error));
    }
    const catalogue::id_t* entry = catalogue::find(static_cast<uint32_t>(code));
    out += catalogue::categories()[cat].type_text;
    out += ": ";
    if (!error_text::append_message(out, slot, entry->template_, cat == 2)) {
        // A word message whose field holds neither a string nor a block.
        invalidate(field(slot, f_type));
        // The type word was valid: only the rewrite is visible, the text stays as written.
    }
    out += "\n*** Where: ";
    const cell_t* where = field(slot, f_where);
    if (cell::is(where, type::word)) out += error_text::symbol_text(where->w2);
    else if (cell::is(where, type::string)) out += error_text::render(where, false, false, -1);
    else out += "???";
    out += "\n*** Near : ";
    out += near_text(field(slot, f_near), 40, true);
    int level = error_text::stack_trace_level();
    if (level > 0) {
        const cell_t* s = field(slot, f_stack);
        if (cell::is(s, type::integer)) {
            out += "\n*** Stack: ";
            stack::trace_symbols(
                level, s->w2,
                [](uint32_t sym, void* data) {
                    *static_cast<std::string*>(data) += error_text::symbol_text(sym) + " ";
                },
                &out);
        } else if (cell::is(s, type::block)) {
            out += "\n*** Stack: ";
            out += error_text::render(s, false, false, -1);
        }
    }
    if (cell::is(field(slot, f_files), type::block)) {
        out += "\n*** Files: ";
        out += error_text::render(field(slot, f_files), true, true, 40, true);
    }
    stack::pop(1);
    hide_url_passwords(out);
    // The report shows text from anywhere (a loaded file, a server's answer): its control
    // characters are shown, never sent to the terminal; its own line breaks stay.
    out = display::escape_utf8(out, true);
    if (part) *part -= static_cast<int>(error_text::count_chars(out));
    return out;
}

namespace {
// Making a no-memory error can itself run out of memory. The error made last time is kept, and a
// nested refusal raises it as it is, rather than trying again and again down the C stack.
collector::held_cell* spare_no_memory = nullptr;
bool making_no_memory = false;

struct no_room_t {};  // thrown by a nested refusal back to the outer one

cell_t* create_no_memory(const cell_t* arg1, const cell_t* arg2, const cell_t* arg3) {
    if (making_no_memory) throw no_room_t{};
    making_no_memory = true;
    struct done_t {
        ~done_t() { making_no_memory = false; }
    } done;
    cell_t* top = stack::top;
    try {
        cell_t* error = create(err::internal_no_memory, arg1, arg2, arg3);
        if (spare_no_memory) spare_no_memory->value = *error;
        return error;
    } catch (const no_room_t&) {
    }
    if (!spare_no_memory || !cell::is(&spare_no_memory->value, type::error)) rt::fatal(94);
    stack::top = top;
    return stack::push(&spare_no_memory->value);
}
}  // namespace

void fire_code(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3) {
    stack::reserve_scope room;  // an error raised near a stack's limit is still made and reported
    cell_t* error = e == err::internal_no_memory ? create_no_memory(arg1, arg2, arg3)
                                                  : create(e, arg1, arg2, arg3);
    if (hooks::trace_error) {
        uint32_t code = rt::pending;
        rt::pending = 0;
        hooks::trace_error(error);
        rt::pending = code;
    }
    raise(error);
}

void raise(cell_t* error) {
    stack::reserve_scope room;
    bool caught = false;
    if (stack::depth() > 0) {
        set_where(error, stack::caller_word());
        // The stack field: the call-frame record index of the throw, unless it holds a trace.
        cell_t* trace = field(error, f_stack);
        if (!cell::is(trace, type::block)) *trace = cell::integer(stack::depth());
        caught = stack::unroll_to_try();
    }
    if (!caught) {
        stack::set_last(error);
        print_uncaught(stack::arguments);
    }
    stack::push(error);
    rt::throw_code(rt::code_error);
}

void print_uncaught(cell_t* error) {
    // An error raised while the report is written (a value that cannot be formed) is itself
    // uncaught: it ends the process with the bare catalogue line instead of recursing.
    static bool reporting = false;
    if (reporting) {
        const catalogue::id_t* e = catalogue::find(code_of(error));
        if (!e) e = catalogue::find(err::code_of(err::internal_invalid_error));
        std::string line = std::string("*** ") + catalogue::category_of(e->code)->type_text + ": " +
                           e->template_ + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        std::_Exit(254);
    }
    reporting = true;
    error_text::print_line(report_text(error));
    std::fflush(stdout);
    heap::free_all();
    std::exit(254);
}

void report(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3) {
    cell_t body = cell::word(stack::body_symbol);
    stack::mark_native(&body);
    cell_t* error = create(e, arg1, arg2, arg3);
    set_where(error, stack::caller_word());  // the innermost named frame, as a raise names it
    stack::set_last(error);
    error_text::print_line(report_text(stack::arguments));
    cell_t unset = cell::unset();
    stack::set_last(&unset);
    stack::unwind_last();
}

// ---- action slots --------------------------------------------------------------------------

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    std::string text = report_text(value, &part);
    error_text::append_utf8(buffer, text);
    return part;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    std::string text = error_text::mold_fields(value, opts.only, opts.all, opts.flat, opts.indent);
    opts.part -= static_cast<int>(error_text::count_chars(text));
    error_text::append_utf8(buffer, text);
    return opts.part;
}

int compare(cell_t* value, cell_t* other, int mode) {
    if (!cell::is(other, type::error)) return cmp::incomparable;
    return error_text::compare_fields(value, other, mode);
}

void init() {
    hooks::fire = fire_code;
    if (!spare_no_memory) spare_no_memory = new collector::held_cell();
    action_row_t row = empty_row();
    // reflect, copy and select come from object!; find is object!'s empty slot.
    row.reflect = inherit_slot<slot::reflect>();
    row.copy = inherit_slot<slot::copy>();
    row.select = inherit_slot<slot::select>();
    row.make = make;
    row.form = form;
    row.mold = mold;
    row.eval_path = error_text::eval_path;
    row.compare = compare;
    row.mark = inherit_slot<slot::mark>();  // object!'s
    row.hash = inherit_slot<slot::hash>();
    row.reference = reference_t::inherit;
    datatype::register_(type::error, type::object, "error!", row);
}

}  // namespace error
