// The start-up sequence: every module comes up in a fixed order, then the console runs.
#include "program/start.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "evaluator/top-level.h"
#include "console/launch.h"
#include "evaluator/parse.h"
#include "library/sources.h"
#include "program/boot-image.h"
#include "program/init-list.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"
#include "runtime/throw.h"

namespace runtime {

// Stage 4: the module initialisers, before any module is used.
void module_initialisers() {
    float_text::init();
    handle_table::init_free_list();
    console_out::init();
    typeset::init_constants();
    cycle::init();
    words::init_slots();
    unicode::init();
    casefold::init_size();
    string::init_constants();
    float_::init_constants();
    handle::init_names();
    lexer::init_tables();
    simple_io::init();
    os_info::init();
    image_codec::init();
    system_routines::init();
    text_routines::init();
    event_routines::init();
    tool_routines::init();
    terminal::init();
    console::init();
    gui::module_init();
    tulbin::init();
    json_read::init();
    csv_read::init();
    json_write::init();
    csv_write::init();
    preprocessor_scan::init();
    url_split::init();
    collector::init();
}

// Datatypes register in this order: every parent before its children.
void register_datatypes() {
    datatype::init(); unset::init(); none::init(); logic::init();
    series::init(); block::init(); string::init();
    binary::init();
    integer::init(); symbol::init(); context::init();
    word::init(); lit_word::init(); set_word::init(); get_word::init(); refinement::init();
    char_::init(); native::init(); action::init(); op::init();
    path::init(); lit_path::init(); set_path::init(); get_path::init();
    function::init(); routine::init(); paren::init(); issue::init();
    url::init(); file::init();
    object::init();
    bitset::init();
    triple::init(); float_::init(); typeset::init(); error::init();
    vector::init();
    map::init();
    hash::init();
    pair::init();
    percent::init();
    tuple::init();
    time_::init();
    tag::init();
    email::init();
    handle::init();
    date::init();
    port::init();
    money::init();
    ref::init();
    point2D::init();
    point3D::init();
    image::init();
    event::init();
}

// Stage 5.
void init() {
    boot::loading_q = true;
    print::init();
    platform::init();
    random_::init();
    alloc::init_memory();
    handle_table::init();
    register_datatypes();
    actions::init();
    // The memory manager's init makes the first node and series frames, the root block and
    // the fixed stacks.
    symbol::init_table();
    context::init_global();
    datatype::build_words();
    words::build();
    words::build_refinements();
    words::build_issues();
    money::init_symbols();
    natives::init();
    parse::init();
    ownership::init();
    crypto::init();
    compress::init();
    call::init();
    http::init();
    clipboard::init();
    stack::init();
    lexer::init();
    routines::init();
    event_routines::set_values();
    gui::init_draw();
    boot::load();
    interpreter::init();
    collector::init_counters();
}

}  // namespace runtime

namespace start {

namespace {
void (*before_stages)() = nullptr;  // the test build's fault trigger
}

// Stages 4 to 11, on the interpreter's thread.
static int run_stages() {
    try {
        if (before_stages) before_stages();
        runtime::module_initialisers();
        runtime::init();
        // Stage 8: the collector on, booting over.
        collector::active_q = true;
        boot::loading_q = false;
        // The collector's torture mode waits for the user's code: moving everything at every
        // few allocations of the whole library's boot would make each run of a tortured test
        // cost seconds. TUL_GC_TORTURE_BOOT=1 tortures the boot too (one test does).
        int torture = collector::torture_every();
        if (!std::getenv("TUL_GC_TORTURE_BOOT")) collector::set_torture(0);
        boot::suspend_preparation();  // until the user's code starts
        start::run_library();  // stage 9: library, View, console
        collector::set_torture(torture);
        console::launch();                    // stage 10
    } catch (const rt::thrown& t) {
        // The root frame: quit ends silently with its status, any other code is fatal.
        if (t.code == rt::code_quit) return rt::exit_status_of_quit();
        rt::fatal(95);
    } catch (const std::bad_alloc&) {
        // Calls into natives turn a failed C++ allocation into no-memory; one outside any call
        // still ends with the fatal report, never as an uncaught C++ exception.
        rt::fatal(94);
    }
    rt::fatal(0);  // stage 11
}

void boot_for_tests() {
    static bool done = false;
    if (done) return;
    done = true;
    runtime::module_initialisers();
    runtime::init();
}

int entry(int argc, char** argv, void (*test_hook)()) {
    before_stages = test_hook;
    platform::start(argc, argv);  // stages 1-3: process set-up, fault handlers, arguments
    return platform::run_on_big_stack(run_stages);
}

}  // namespace start
