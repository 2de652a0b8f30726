// The library's top level: the embedded .tul sources (tools/boot-order.txt) are scanned and
// evaluated in order at start-up. Natives and actions are made by `make native! [spec index]`
// and `make action! [spec index]` lines in them; only `make` itself is set up here, with a
// plain spec, so that the first of those lines can run.
#include "evaluator/top-level.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/lexer.h"
#include "evaluator/prepared.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/platform/platform.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace boot {

bool library_q = false;
void (*code_of_source)(cell_t* dst, uint32_t index) = nullptr;
bool (*routine_specs_of_image)(cell_t* dst) = nullptr;
bool (*catalogue_of_image)(cell_t* dst) = nullptr;

namespace {
bool preparation_suspended = false, preparation_wanted = false;
}  // namespace

void suspend_preparation() {
    if (preparation_suspended) return;
    preparation_wanted = prepared::enabled;
    prepared::enabled = false;
    preparation_suspended = true;
}

void resume_preparation() {
    if (!preparation_suspended) return;
    prepared::enabled = preparation_wanted;
    preparation_suspended = false;
}

void image_mismatch() {
    console_out::print_line("Error: the boot image does not match the library sources!");
    console_out::flush();
    std::exit(1);
}

void load() {}

namespace {

// Scans UTF-8 text into a new block in the stack cell.
void scan_text(cell_t* dst, const char* text, size_t size) {
    *dst = cell::none();
    lexer::scan(dst, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(size));
}

}  // namespace

uint32_t body_index(const cell_t* code) {
    uint32_t n = alloc::buffer_of(series::node_of(code))->tail / sizeof(cell_t);
    uint32_t tul = symbol::make("Tul");
    for (uint32_t k = series::index_of(code); k + 1 < n; k++) {
        const cell_t* c = alloc::buffer_of(series::node_of(code))->cells() + k;
        if (cell::is(c, type::word) && static_cast<uint32_t>(word::symbol_of(c)) == tul &&
            cell::is(c + 1, type::block))
            return k + 2;
    }
    return no_header;
}

namespace {

// Every datatype's word holds its datatype! value.
void set_type_words() {
    for (uint32_t id = 1; id <= datatype::top_id; id++) {
        cell_t* w = datatype::type_table[id].word;
        if (!w) continue;
        cell_t word = *w;
        cell_t value = cell::datatype(id);
        context::set(&word, &value);
    }
}

void set_up_make() {
    cell_t* spec = stack::push_slot();
    scan_text(spec, "type spec", 9);
    cell_t* make = native::push(type::action, spec, act::make);
    context::set_global(static_cast<int32_t>(symbol::make("make")), make);
    stack::top = spec;
}

// Flags a source's code and every block, paren and path in it as the library's own code.
void flag_library_code(const cell_t* code) {
    std::vector<alloc::node_t> todo{series::node_of(code)};
    while (!todo.empty()) {
        alloc::series_buffer_t* b = alloc::buffer_of(todo.back());
        todo.pop_back();
        if (b->flags & alloc::flag_library) continue;  // met before (shared or holding itself)
        b->flags |= alloc::flag_library;
        for (const cell_t* c = b->cells(); c < b->tail_cell(); c++) {
            uint32_t t = cell::type_of(c);
            if (t == type::block || t == type::paren || series::path_type_q(t)) todo.push_back(series::node_of(c));
        }
    }
}

}  // namespace

void run_top_level(const source_t* sources) {
    cell_t* base = stack::top;
    set_type_words();
    set_up_make();
    library_q = true;
    for (const source_t* s = sources; s->name; s++) {
        cell_t* code = stack::push_slot();
        // The boot image's reader flags the blocks as it makes them; scanned text is walked.
        if (code_of_source) {
            code_of_source(code, static_cast<uint32_t>(s - sources));
        } else {
            scan_text(code, s->text, s->size);
            flag_library_code(code);
        }
        cell_t block = *code;
        uint32_t start = body_index(&block);
        if (start != no_header) series::set_index(&block, start);
        interpreter::eval_block(&block, false);
        if (rt::pending) rt::check_pending();
        stack::top = base;
        prepared::note_boot_values();
    }
    library_q = false;
    interpreter::note_standard_operators();
    prepared::build_boot_lists();
}

}  // namespace boot
