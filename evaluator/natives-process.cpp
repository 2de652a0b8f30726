// The natives that run other programs and pause: call, browse and wait. The process runner
// itself is a service (services/call.cpp), reached through its hook.
#include <string>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/platform/child.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"

namespace natives {

uint32_t wait_entry(int, const int32_t*) {
    // value [number! time! block! none!]; /all is not read.
    cell_t* v = arg(0);
    double seconds = 0;
    switch (cell::type_of(v)) {
        case type::integer: seconds = integer::get(v); break;
        case type::float_:
        case type::time: seconds = float_::get(v); break;
        default: fire(err::script_invalid_arg, v);
    }
    none::make_at(arg(0));
    // Ctrl-C's halt ends the sleep at once and is taken here; a wake with no halt to take (one
    // being asked for at that moment, or a halt function that returned) sleeps on.
    const int64_t start = platform::monotonic_ns();
    for (double left = seconds; !platform::sleep(left);) {
        interpreter::check_halt();
        left = seconds - static_cast<double>(platform::monotonic_ns() - start) / 1e9;
        if (left < 0.001) break;
    }
    if (hooks::pump_events) hooks::pump_events();
    stack::top = arg(1);
    return 0;
}

uint32_t call_entry(int, const int32_t* refs) {
    // cmd [string! file!]; refs: /wait /show /console /shell /input in /output out /error err
    cell_t* cmd = arg(0);
    int32_t status = 0;
    if (string::ts_length_q(cmd) > 0) {
        std::string text = file::to_local_bytes(cmd);
        // The program would see the command cut at a NUL and run the rest: refused.
        if (text.find('\0') != std::string::npos) fire(err::script_invalid_arg, cmd);
        hooks::call_opts_t opts{.wait = refs[0] >= 0,
                                .show = refs[1] >= 0,
                                .console = refs[2] >= 0,
                                .shell = refs[3] >= 0,
                                .program = cell::type_of(cmd) == type::file,
                                .input = refs[4] >= 0 ? arg(refs[4]) : nullptr,
                                .output = refs[5] >= 0 ? arg(refs[5]) : nullptr,
                                .error = refs[6] >= 0 ? arg(refs[6]) : nullptr};
        status = hooks::process_call(text.data(), text.size(), opts);
    }
    *arg(0) = cell::integer(status);
    stack::top = arg(1);
    return 0;
}

uint32_t browse_entry(int, const int32_t*) {
    // url [url! file!]: handed to the desktop's opener; failures are not reported. A file goes
    // by its absolute path and a text starting with "-" is refused: the opener would take
    // either as one of its options.
    cell_t* target = arg(0);
    std::string text = cell::type_of(target) == type::file ? file::to_local_path(target, true)
                                                           : string::to_utf8(target);
    if (!text.empty() && text[0] == '-') fire(err::script_invalid_arg, target);
    child::start_quiet({"xdg-open", text});
    unset::make_at(arg(0));
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
