// libFuzzer target over the lexer: every input is scanned in prescan, scan and load modes.
// Syntax errors are C++ exceptions of the run time and are expected; crashes, hangs and
// sanitizer reports are not. Load mode runs when TUL_FUZZ_LOAD is set in the environment,
// under collections when TUL_FUZZ_GC is set too.
#include <cstdlib>
#include <initializer_list>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/money.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "evaluator/lexer.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/root.h"
#include "program/init-list.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "datatypes/words.h"

namespace runtime {
void register_datatypes();
}

namespace {

bool load_mode = false;

// A `system` holding only locale/currencies/list, so that money texts with a code reach the
// currency lookup.
void make_currency_list() {
    cell_t* list = block::make_in(nullptr, 4);
    for (const char* code : {"USD", "EUR", "ABC"}) {
        cell_t w = cell::word(symbol::make(code));
        block::append_cell(list, &w);
    }
    const cell_t* value = list;
    for (const char* name : {"list", "currencies", "locale"}) {
        cell_t* obj = boot::root_append();
        object::make_at(obj, 1);
        cell_t w = cell::word(symbol::make(name));
        context::put(context::cell_of(obj->w1), &w, value);
        value = obj;
    }
    context::set_global(static_cast<int32_t>(symbol::make("system")), value);
    if (money::currency_index_text(reinterpret_cast<const uint8_t*>("eur")) != 2) std::abort();
}

void bring_up() {
    alloc::init_memory();
    runtime::register_datatypes();
    load_mode = std::getenv("TUL_FUZZ_LOAD") != nullptr;
    if (load_mode) {
        string::init_constants();
        symbol::init_table();
        context::init_global();
        bool was = boot::loading_q;
        boot::loading_q = true;
        words::build();
        words::build_refinements();
        words::build_issues();
        money::init_symbols();
        make_currency_list();
        boot::loading_q = was;
    }
    stack::init();
    // Loaded values are collected as in the program (without it the heap only grows, and a long
    // run ends at libFuzzer's memory limit); TUL_FUZZ_GC=N: collect (and move every buffer) at
    // every Nth allocation while loading.
    if (load_mode) collector::active_q = true;
    if (const char* gc = std::getenv("TUL_FUZZ_GC"); gc && load_mode) collector::set_torture(std::atoi(gc));
    lexer::init_tables();
    lexer::init();
}

void run(const uint8_t* data, uint32_t size, bool one, bool not_prescan, bool not_scan) {
    // A fresh value stack with a try frame, so that errors are caught and not reported.
    stack::init();
    cell_t name{type::word, 0, 0, 0xFFFFFFFF};
    stack::mark_try(&name);
    cell_t* dst = stack::push_slot();
    *dst = cell_t{type::unset, 0, 0, 0};
    try {
        lexer::scan(dst, data, size, {.one = one, .not_prescan = not_prescan, .not_scan = not_scan});
    } catch (const rt::thrown&) {
        rt::pending = 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool up = (bring_up(), true);
    (void)up;
    const uint32_t n = static_cast<uint32_t>(size);
    run(data, n, false, false, true);  // prescan
    run(data, n, true, false, true);   // prescan, one value
    run(data, n, true, true, false);   // scan (one value, as transcode/scan asks)
    if (load_mode) {
        run(data, n, false, true, true);
        run(data, n, true, true, true);
    }
    return 0;
}
