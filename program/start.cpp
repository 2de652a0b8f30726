// The start-up sequence: every module comes up in a fixed order, then the console runs.
#include "program/start.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/actions.h"
#include "runtime/collector.h"
#include "program/init-list.h"
#include "runtime/platform/platform.h"
#include "runtime/throw.h"

namespace boot {
bool loading_q = false;
}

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
    money::init_constants();
    lexer::init_tables();
    simple_io::init();
    tulbin::init();
    collector::init();
}

// Datatypes register in this order: every parent before its children.
void register_datatypes() {
    datatype::init(); unset::init(); none::init(); logic::init();
    series::init(); block::init(); string::init(); binary::init();
    integer::init(); symbol::init(); context::init();
    word::init(); lit_word::init(); set_word::init(); get_word::init(); refinement::init();
    char_::init(); native::init(); action::init(); op::init();
    path::init(); lit_path::init(); set_path::init(); get_path::init();
    function::init(); routine::init(); paren::init(); issue::init(); url::init(); file::init();
    object::init();
    bitset::init(); triple::init(); float_::init(); typeset::init(); error::init(); vector::init();
    map::init(); hash::init(); pair::init(); percent::init(); tuple::init(); time_::init();
    tag::init(); email::init(); handle::init(); date::init(); port::init(); money::init(); ref::init();
    point2D::init(); point3D::init();
    image_backend::init(); image::init();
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
    casefold::init();
    datatype::build_words();
    words::build();
    words::build_refinements();
    words::build_issues();
    natives::init();
    parse::init();
    ownership::init();
    crypto::init();
    compress::init_method_words();
    call::init();
    stack::init();
    lexer::init();
    boot::load();
    interpreter::init();
    externals::init();
    collector::init_counters();
}

}  // namespace runtime

namespace start {

#ifdef TUL_TEST_HOOKS
// Test-only faults, chosen by TUL_TEST_FAULT, so the tests can prove every exit path.
static volatile int zero = 0;
static int recurse(int n) {
    if (n < 0) return 0;  // never: keeps the compiler from calling it endless
    volatile char pad[256];
    pad[0] = static_cast<char>(n);
    return recurse(n + 1) + pad[0];
}
static void test_fault() {
    const char* f = std::getenv("TUL_TEST_FAULT");
    if (!f) return;
    if (!std::strcmp(f, "divide")) std::printf("%d", 7 / zero);
    if (!std::strcmp(f, "segv")) *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(zero) + 8) = 1;
    if (!std::strcmp(f, "recursion")) recurse(0);
    if (!std::strcmp(f, "throw")) rt::throw_code(rt::code_break);
    if (!std::strcmp(f, "quit")) {
        rt::set_quit_status(3);
        rt::throw_code(rt::code_quit);
    }
    if (!std::strncmp(f, "fatal:", 6)) rt::fatal(std::atoi(f + 6), 0x1234);
}
#endif

// Stages 4 to 11, on the interpreter's thread.
static int run_stages() {
    try {
#ifdef TUL_TEST_HOOKS
        test_fault();
#endif
        runtime::module_initialisers();
        runtime::init();
        // Stage 8: the collector on, booting over.
        collector::active_q = true;
        boot::loading_q = false;
        boot::run_top_level();  // stage 9: library, View, console
        console::launch();      // stage 10
    } catch (const rt::thrown& t) {
        // The root frame: quit ends silently with its status, any other code is fatal.
        if (t.code == rt::code_quit) return rt::exit_status_of_quit();
        rt::fatal(95);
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

int entry(int argc, char** argv) {
    platform::start(argc, argv);  // stages 1-3: process set-up, fault handlers, arguments
    return platform::run_on_big_stack(run_stages);
}

}  // namespace start
