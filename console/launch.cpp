// Stage 10 of the start-up: the console takes over (`cli-console-ctx/launch`, written in Tul).
#include "console/launch.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "console/line-editor.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "evaluator/top-level.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/routines.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace console {

namespace {

// Code typed at the prompt or read from a script is the user's own, although the console that
// runs it is library code: error reports list only the user's calls (the console's frames below
// stay out of them). The first routine says where they start, the second puts the floor back.
// The user's code runs prepared (as TUL_PREPARE asks); the console's own code between two runs
// of it (loading the script, its header, the prompt) runs once or twice and stays in the general
// evaluator, where preparing it cost more than it saved.
//
// Each run also keeps the depth of the console's catch around the user's code, once the code
// inside it has said so (console-catch-halts): a halt is thrown only while that catch is on the
// stack. One that lands anywhere else (the console's own calls before the catch, or after it
// when the user's last native did not look at the halt) would find no catch and end the
// session: it waits for the console to show it instead.
struct run_t {
    uint32_t user_floor;   // the floor before this run
    uint32_t catch_depth;  // the catch's frame is on the stack while depth() >= this
};
constexpr uint32_t no_catch = UINT32_MAX;
std::vector<run_t> runs;

void enter_user_code(cell_t* args) {
    boot::resume_preparation();
    runs.push_back({stack::user_floor, no_catch});
    stack::user_floor = stack::depth();
    args[0] = cell::unset();
}

// The first call inside the console's catch. A halt that came before it (while the console read
// and loaded the line) is thrown from here on, inside the catch: the line does not run.
void catch_halts(cell_t* args) {
    args[0] = cell::unset();
    if (runs.empty()) return;
    for (stack::call_frame_t* f = stack::frame_top; f-- > stack::frame_bottom;) {
        if (f->kind() == stack::catch_) {
            runs.back().catch_depth = stack::frame_index(f) + 1;
            break;
        }
    }
    if (terminal::take_waiting_halt()) interpreter::request_halt();
}

// The floor put back and the catch forgotten; true when a halt came after the user's code had
// ended (its last native did not look at it): the console shows it as the halt it is. An error
// the code caught and gave as its result (`try [f]`) takes its list of calls now, above the
// floor, as one that escaped took it in the console's try: the console prints it after the
// floor is gone.
void leave_user_code(cell_t* args) {
    if (cell::is(args, type::error)) error::capture_stack(args);
    if (!runs.empty()) {
        stack::user_floor = runs.back().user_floor;
        runs.pop_back();
    }
    if (runs.empty()) boot::suspend_preparation();
    // Asked for and not taken yet: no call came since.
    if (interpreter::halt_asked) terminal::wait_halt();
    args[0] = cell::logic(terminal::take_waiting_halt());
}

// The console keeps the values it runs on. Given the bodies of the console's own functions and
// an empty object, it walks every global word in them and, deeply, in the functions those words
// hold: each word gets a field of the object holding its value of now, and is bound to that
// field. A function! is kept as a copy whose body is walked in turn (the global one, which the
// user's code calls, stays as it is); `system/words/x` becomes the word x, kept. So the console's
// whole path (its loop, load, save, transcode, quit and what they call) no longer reads a global
// word the user's code can set. A word without a value now stays global; a word bound to any
// other context (locals, an object's fields) is left alone.
//
// A callable's argument types come from its spec's type words (`s [string!]`), read once, at its
// first call: after a typed `string!: none` that call would fail. So every callable the walk
// meets (the console's functions, the copies, the natives, actions, routines and operators the
// kept words hold) has its argument list made now, from the start-up values.
using alloc::node_t;

class keeper_t {
public:
    explicit keeper_t(node_t kept) : kept_(kept), hold_(kept) {}

    // One of the console's functions (or another callable it hands the editor).
    void root(const cell_t* fn) {
        interpreter::make_argument_list(fn);
        if (cell::is(fn, type::function)) walk(series::node_of(function::body_of(fn)));
    }

    void walk(node_t block) {
        if (!seen_.insert(block).second) return;
        for (uint32_t i = 0; i < count(block); i++) {
            cell_t* v = alloc::buffer_of(block)->cells() + i;
            uint32_t t = cell::type_of(v);
            if (t == type::block || t == type::paren) {
                work_.push_back(series::node_of(v));
            } else if (t == type::path || t == type::get_path) {
                cell_t word;
                if (system_words_path(v, &word)) {
                    cell::set_type(&word, t == type::path ? type::word : type::get_word);
                    word.header = (word.header & ~cell::new_line_flag) | (v->header & cell::new_line_flag);
                    if (keep(&word)) *(alloc::buffer_of(block)->cells() + i) = word;
                } else {
                    work_.push_back(series::node_of(v));
                }
            } else if (t == type::set_path || t == type::lit_path) {
                work_.push_back(series::node_of(v));
            } else if (::word::plain_word_q(t)) {
                cell_t word = *v;
                if (keep(&word)) *(alloc::buffer_of(block)->cells() + i) = word;
            } else if (t == type::function || t == type::native || t == type::action ||
                       t == type::routine || t == type::op) {
                cell_t fn = *v;  // composed in (the block holds it)
                interpreter::make_argument_list(&fn);
            }
        }
    }

    void run() {
        while (!work_.empty()) {
            node_t b = work_.back();
            work_.pop_back();
            walk(b);
        }
    }

private:
    static uint32_t count(node_t block) { return alloc::buffer_of(block)->tail / sizeof(cell_t); }

    // True, with the word bound to its kept field, for a global word with a value.
    bool keep(cell_t* word) {
        node_t ctx = ::word::context_of(word) ? ::word::context_of(word) : context::global;
        if (ctx != context::global || ::word::index_of(word) < 0) return false;
        int32_t symbol = ::word::symbol_of(word);
        int32_t index = context::find_word(context::cell_of(kept_), symbol, true);
        if (index < 0) {
            cell_t value = *context::value_at(context::global, ::word::index_of(word));
            if (cell::is(&value, type::unset)) return false;
            collector::held_cell held(value);
            bool copied = cell::is(&value, type::function) &&
                          !cell::is(function::more_of(&value) + function::more_owner, type::integer);
            if (copied) {
                // The copy's body is bound to the copy's own context as func binds it.
                cell_t spec = cell::series(type::block, function::spec_node(&value));
                function::push(&spec, function::body_of(&value),
                               {.flags = value.header & (cell::no_trace_flag | cell::trace_flag)});
                held.value = *(stack::top - 1);
                stack::pop(1);
            }
            cell_t key = *word;
            cell::set_type(&key, type::word);
            context::put(context::cell_of(kept_), &key, &held.value);
            index = context::find_word(context::cell_of(kept_), symbol, true);
            interpreter::make_argument_list(&held.value);
            if (copied) work_.push_back(series::node_of(function::body_of(&held.value)));
        }
        ::word::set_context(word, kept_);
        ::word::set_index(word, index);
        return true;
    }

    // `system/words/x` (system a global word): the word x, bound globally.
    static bool system_words_path(const cell_t* path, cell_t* out) {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(path));
        uint32_t at = series::index_of(path);
        if (b->tail / sizeof(cell_t) != at + 3) return false;
        const cell_t* p = b->cells() + at;
        for (int k = 0; k < 3; k++) if (!cell::is(p + k, type::word)) return false;
        if (::word::symbol_of(p) != words::system_ || ::word::symbol_of(p + 1) != words::words_) return false;
        if (::word::context_of(p) && ::word::context_of(p) != context::global) return false;
        int32_t index = context::find_word(context::cell_of(context::global), ::word::symbol_of(p + 2), true);
        if (index < 0) return false;
        *out = p[2];
        ::word::set_context(out, context::global);
        ::word::set_index(out, index);
        return true;
    }

    node_t kept_;
    collector::held_node hold_;
    std::vector<node_t> work_;
    std::unordered_set<node_t> seen_;
};

// console-keep-values fns [block!] kept [object!]: the console's functions, walked.
void keep_values(cell_t* args) {
    keeper_t keeper(object::context_of(args + 1));
    alloc::node_t fns = series::node_of(args);
    for (uint32_t i = 0; i < alloc::buffer_of(fns)->tail / sizeof(cell_t); i++) {
        cell_t fn = alloc::buffer_of(fns)->cells()[i];
        keeper.root(&fn);
        keeper.run();
    }
    args[0] = args[1];
}

}  // namespace

void init() {
    routines::add({"console-enter-user-code", "", enter_user_code});
    routines::add({"console-catch-halts", "", catch_halts});
    routines::add({"console-leave-user-code", "result [any-type!]", leave_user_code});
    routines::add({"console-keep-values", "fns [block!] kept [object!]", keep_values});
}

bool halt_reaches_catch() { return !runs.empty() && stack::depth() >= runs.back().catch_depth; }

void launch() {
    static const char code_text[] = "cli-console-ctx/launch";
    cell_t* code = stack::push_slot();
    *code = cell::none();
    lexer::scan(code, reinterpret_cast<const uint8_t*>(code_text), sizeof code_text - 1);
    cell_t block = *code;
    interpreter::eval_block(&block, false);
    rt::check_pending();
}

}  // namespace console
