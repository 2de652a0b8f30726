// Stage 10 of the start-up: the console takes over (`cli-console-ctx/launch`, written in Tul).
#include "console/launch.h"

#include <string>
#include <vector>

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
std::vector<uint32_t> floors;

void enter_user_code(cell_t* args) {
    boot::resume_preparation();
    floors.push_back(stack::user_floor);
    stack::user_floor = stack::depth();
    args[0] = cell::unset();
}

void leave_user_code(cell_t* args) {
    if (!floors.empty()) {
        stack::user_floor = floors.back();
        floors.pop_back();
    }
    if (floors.empty()) boot::suspend_preparation();
    args[0] = cell::unset();
}

}  // namespace

void init() {
    routines::add({"console-enter-user-code", "", enter_user_code});
    routines::add({"console-leave-user-code", "", leave_user_code});
}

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
