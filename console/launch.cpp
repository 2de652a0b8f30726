// Stage 10 of the start-up: the console takes over (`cli-console-ctx/launch`, written in Tul).
#include "console/launch.h"

#include <string>
#include <vector>

#include "console/line-editor.h"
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
// ended (its last native did not look at it): the console shows it as the halt it is.
void leave_user_code(cell_t* args) {
    if (!runs.empty()) {
        stack::user_floor = runs.back().user_floor;
        runs.pop_back();
    }
    if (runs.empty()) boot::suspend_preparation();
    // Asked for and not taken yet: no call came since.
    if (interpreter::halt_asked) terminal::wait_halt();
    args[0] = cell::logic(terminal::take_waiting_halt());
}

}  // namespace

void init() {
    routines::add({"console-enter-user-code", "", enter_user_code});
    routines::add({"console-catch-halts", "", catch_halts});
    routines::add({"console-leave-user-code", "", leave_user_code});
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
