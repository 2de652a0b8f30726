// The routines the `system` object is built from and keeps in its fields: the global context
// as an object, the error catalogue's source, the build's own data, the collector's state, the
// float formatter's switches, and the quiet setters the change watchers use.
//
// The ones named `system-...` exist only while library/system.tul builds the object: it keeps
// them in fields (or calls them once) and unsets their words.
#include "library/system-routines.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/top-level.h"
#include "evaluator/routines.h"
#include "library/runtime-routines.h"
#include "library/type-predicates.h"
#include "runtime/catalogue.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/platform/os.h"
#include "runtime/platform/platform.h"
#include "runtime/print.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tul-build-info.h"

namespace system_routines {

namespace {

// `system/words`: the global context seen as an object, class id -1, no event record.
void words_object(cell_t* args) {
    cell_t* obj = object::push(context::global, 0xFFFFFFFFu);
    *context::owner_of(context::global) = *obj;
    args[0] = *obj;
}

// The error catalogue's code, which `do` makes into its object; a program holding a boot image
// gives the object the build made of the same code.
void errors_source(cell_t* args) {
    if (boot::catalogue_of_image && boot::catalogue_of_image(&args[0])) return;
    args[0] = *string::push_utf8(catalogue::source());
}

// [build-seconds branch tag ahead commit-seconds commit message program-file]
void build_data(cell_t* args) {
    cell_t* b = block::push_only(8);
    auto add = [&](cell_t* value) {
        cell_t v = *value;
        stack::top--;  // the block below it on the stack holds it from here on
        block::append_cell(b, &v);
    };
    add(integer::push(static_cast<int32_t>(tul_build::seconds)));
    add(string::push_utf8(tul_build::git_branch));
    add(string::push_utf8(tul_build::git_tag));
    add(integer::push(tul_build::git_ahead));
    add(integer::push(static_cast<int32_t>(tul_build::git_seconds)));
    add(string::push_utf8(tul_build::git_commit));
    add(string::push_utf8(tul_build::git_message));
    add(string::push_utf8(tul_build::program_file));
    args[0] = *b;
}

// The process's command line as one text (the program's own name first). Its bytes are read as
// every name the system gives is (an undecodable byte as U+DC80-U+DCFF), as are the arguments.
void command_line(cell_t* args) { args[0] = *file::push_local_name(platform::command_line(), false); }

// The user's home folder from the password database, for a process started without HOME.
void user_home(cell_t* args) {
    const struct passwd* pw = ::getpwuid(::getuid());
    args[0] = *string::push_utf8(pw && pw->pw_dir ? pw->pw_dir : "/");
}

// The command line's arguments exactly as the process received them: a block of strings. An
// argument names files as the shell gave it, so a byte that is not UTF-8 is held as U+DC80-U+DCFF
// and `to-tul-file` of it opens that very file.
void arguments(cell_t* args) {
    cell_t* b = block::push_only(platform::argc);
    for (int i = 0; i < platform::argc; i++) {
        cell_t v = *file::push_local_name(platform::argv[i], false);
        stack::top--;
        block::append_cell(b, &v);
    }
    args[0] = *b;
}

// True when any call frame, innermost to outermost, carries the interpreted mark.
void interpreted_q(cell_t* args) {
    bool any = false;
    for (stack::call_frame_t* f = stack::frame_top; f-- > stack::frame_bottom;)
        if (f->header & stack::interpreted_bit) {
            any = true;
            break;
        }
    logic::make_at(args, any);
}

void gc_active_q(cell_t* args) { logic::make_at(args, collector::active_q); }
void gc_series_cycles(cell_t* args) { integer::make_at(args, static_cast<int32_t>(collector::collections())); }
void gc_nodes_cycles(cell_t* args) {
    integer::make_at(args, static_cast<int32_t>(collector::node_frame_cycles()));
}

// The float formatter's switches, which system/options/float's watcher keeps in step.
void float_switch(cell_t* args) {
    bool on = !cell::is(args + 1, type::none) &&
              !(cell::is(args + 1, type::logic) && !logic::get(&args[1]));
    // full? has no switch of its own: the formatter always supports every float.
    uint32_t switch_word = static_cast<uint32_t>(word::symbol_of(&args[0]));
    if (symbol::resolve(switch_word) == symbol::resolve(symbol::make("pretty?"))) float_::pretty_print_q = on;
    args[0] = cell::unset();
}

void expect_arg(const cell_t* arg, const char* name) {
    cell_t dt = cell::datatype(cell::type_of(arg));
    cell_t word = cell::word(symbol::make(name));
    fire(err::script_expect_arg, stack::caller_word(), &dt, &word);
}

void set_quiet(cell_t* args) {
    if (!word::plain_word_q(args)) expect_arg(args, "word");
    alloc::node_t ctx = word::context_of(&args[0]) ? word::context_of(&args[0]) : context::global;
    cell_t word = args[0];
    cell_t value = args[1];
    context::set_in(&word, &value, context::cell_of(ctx), false);
    args[0] = value;
}

void set_slot_quiet(cell_t* args) {
    static const uint32_t blocks[] = {type::block, type::paren, type::path, type::lit_path,
                                      type::set_path, type::get_path};
    bool ok = false;
    for (uint32_t t : blocks) ok = ok || cell::is(args, t);
    if (!ok) expect_arg(args, "series");
    alloc::series_buffer_t* b = series::buffer(&args[0]);
    uint32_t index = series::index_of(&args[0]);
    if (index < b->tail / sizeof(cell_t)) {
        cell_t* slot = b->cells() + index;
        uint32_t line = slot->header & cell::new_line_flag;
        *slot = args[1];
        slot->header = (slot->header & ~cell::new_line_flag) | line;
    }
    args[0] = cell::unset();
}

// Ends the process at once with the status. The console's output is flushed first, and exit's
// handlers put the terminal back in the mode it was found in (console/line-editor.cpp). Out of an
// actor, the text UI's windows come down first and the quit unwinds through its loops to the
// root, which ends the process with the status: the UI is left as Escape leaves it, the cursor
// below the window and no widget left behind.
void quit_return(cell_t* args) {
    int status = static_cast<int>(integer::get(&args[0]));
    console_out::flush();
    if (hooks::quit_in_loop && hooks::quit_in_loop()) {
        console_out::flush();
        rt::set_quit_status(status);
        rt::throw_code(rt::code_quit);
    }
    std::exit(status);
}

}  // namespace

void init() {
    routines::add({"system-words-object", "", words_object, type::object});
    routines::add({"system-errors-source", "", errors_source});
    routines::add({"system-build-data", "", build_data, type::block});
    routines::add({"system-command-line", "", command_line, type::string});
    routines::add({"system-user-home", "", user_home, type::string});
    routines::add({"system-arguments", "", arguments, type::block});
    routines::add({"system-interpreted?", "", interpreted_q, type::logic});
    routines::add({"system-gc-active?", "return: [logic!]", gc_active_q, type::logic});
    routines::add({"system-gc-series-cycles", "return: [integer!]", gc_series_cycles, type::integer});
    routines::add({"system-gc-nodes-cycles", "return: [integer!]", gc_nodes_cycles, type::integer});
    routines::add({"system-float-switch", "word [word!] value", float_switch});
    routines::add({"set-quiet",
                   R"("Set an object's field to a value without triggering eventual object's events"
                      word [any-type!] value [any-type!] return: [any-type!])",
                   set_quiet});
    routines::add({"set-slot-quiet",
                   R"("Set a value in series without triggering eventual owner's events"
                      series [any-type!] value [any-type!])",
                   set_slot_quiet});
    routines::add({"quit-return",
                   R"("Stops evaluation and exits the program with a given status"
                      status [integer!] "Process termination value to return")",
                   quit_return});
    type_predicates::add_routines();
    runtime_routines::add_routines();
}

}  // namespace system_routines
