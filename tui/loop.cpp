// The event loop: frames of at least 33 ms in which console input is read, timers fire, the
// displayed window is drawn and the input decoded into events, until the loop is told to stop.
// Only the outermost loop switches the terminal, and it puts everything back however it ends.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "services/terminal.h"
#include "tui/events-internal.h"
#include "tui/events.h"
#include "tui/frame.h"
#include "tui/input-route.h"
#include "tui/render.h"
#include "tui/view-ops.h"

namespace gui {


namespace {

constexpr int frame_ms = 33;
int depth = 0;
bool initialised = false;

// The blocking loops that run, innermost last: whether a halt or an error out of a frame ended
// each (a blocking `view` then closes its window); and that of the one that returned last.
std::vector<bool> broken;
bool last_broken = false;

void mark_broken() {
    if (!broken.empty()) broken.back() = true;
}

int64_t now_ns() { return platform::monotonic_ns(); }

// The first screen face (system/view/screens/1), or null.
cell_t* screen_face() {
    cell_t* screens = system_view_field("screens");
    if (!screens || !cell::is(screens, type::block) || block::length(screens) < 1) return nullptr;
    cell_t* s = block::ts_abs_at(screens, series::index_of(screens));
    return cell::is(s, type::object) ? s : nullptr;
}

void apply_screen_size() {
    int columns, rows;
    term::screen_size(columns, rows);
    if (cell_t* s = screen_face()) {
        if (object::get_size(s) > FACE_OBJ_SIZE) {
            *face_field_of(s, FACE_OBJ_SIZE) = cell::pair(columns, rows);
        }
    }
    screen_resized(columns, rows);
}

bool mouse_wanted() {
    cell_t* platform = system_view_field("platform");
    if (!platform || !cell::is(platform, type::object) || object::get_size(platform) < 1) return false;
    const cell_t* slot = object::get_values(platform);
    return cell::is(slot, type::logic) && logic::get(slot);
}

void before_print() {
    if (term::active_q()) erase_before_print();
}
void after_print() {
    if (term::active_q()) redraw_after_print();
}
void before_edit() {
    if (term::active_q()) leave_for_edit();
}
void after_edit(int rows) {
    if (term::active_q()) back_from_edit(rows);
}

// Ctrl-C with no actor running stops here; while code runs, the halt it asked for stops it.
void halt_through_console() {
    cell_t* halt = context::value_of_symbol(static_cast<int32_t>(symbol::make("halt")), context::global);
    if (!halt || !callable_q(halt)) return;
    cell_t fn = *halt;
    cell_t* saved = stack::top;
    interpreter::call_with(&fn, nullptr, 0);
    rt::check_pending();
    stack::top = saved;
}

void enter_outermost() {
    term::enter_raw_mode();
    if (term::active_q()) {
        hooks::before_print = before_print;
        hooks::after_print = after_print;
        hooks::before_edit = before_edit;
        hooks::after_edit = after_edit;
        if (!interpreter::halt_handler) interpreter::halt_handler = halt_through_console;
        apply_screen_size();
        if (!engine.fullscreen) term::ask_cursor_position();
    }
    if (engine.fullscreen) term::enter_alt_screen();
    request_redraw(nullptr);
    term::set_mouse(mouse_wanted());
}

void leave_outermost() {
    if (term::active_q()) {
        leave_inline_area();
        term::set_mouse(false);
        forget_buttons();
        term::leave_alt_screen();
        term::show_cursor();
        // What is typed from here on, and what the last frame left, is the console's next input.
        term::leave_raw_mode();
        hooks::before_print = nullptr;
        hooks::after_print = nullptr;
        hooks::before_edit = nullptr;
        hooks::after_edit = nullptr;
        if (interpreter::halt_handler == halt_through_console) interpreter::halt_handler = nullptr;
    } else {
        clear_input_queue();
    }
    if (engine.windows.empty()) {
        reset_widgets();
        reset_screen();
    }
}

// One frame's work after the wait; a throw that escapes it ends the innermost loop.
void frame_work(int elapsed_ms, bool& decoded) {
    walk_t walk;
    int64_t start = now_ns();
    run_timers(start);
    if (term::take_resize()) apply_screen_size();
    // Back from a stop: the terminal may have another size, and shows what the shell wrote.
    if (term::take_resumed()) {
        apply_screen_size();
        screen_resumed();
    }
    settle_focus();
    flush_frame();
    // A sequence still waiting for its rest is no input decoded: the frames go on at their pace
    // meanwhile.
    size_t waiting = input_queue.waiting();
    decode_input(input_queue);
    decoded = input_queue.waiting() != waiting;
    // The double-click clock runs by real time, as the timers do: a frame cut short by input
    // (mouse motion) must not shorten the double-click span.
    if (engine.click_state == 2 && engine.click_timer < 800) engine.click_timer += elapsed_ms;
}

void mark_widget(widget_t* w) {
    collector::mark_cell(&w->face);
    collector::mark_cell(&w->data_copy);
    if (w->ui) collector::mark_node(w->ui);
}

void mark_widget_tree() {
    for_each_widget(mark_widget);
    // A walk may still read a destroyed widget's face until it re-checks the handle.
    for_each_parked_widget(mark_widget);
    for (window_record_t* r : engine.windows)
        if (r->focus_lost) collector::mark_cell(&r->lost_face);
    mark_live_records();
}

}  // namespace

void clear_input_queue() {
    input_queue.bytes.clear();
    input_queue.pos = 0;
    input_queue.incomplete = false;
}

// With no loop running there is none to end (a window that owned a loop closed outside it).
void post_quit_msg() {
    if (depth > 0) depth--;
}

bool do_events(bool no_wait) {
    bool nested = no_wait || term::active_q() || depth > 0;
    int entry = depth;
    if (!no_wait) depth++;
    struct outermost_guard {
        bool on;
        ~outermost_guard() {
            if (on) leave_outermost();
        }
    } guard{!nested};
    struct blocking_guard {
        bool on;
        ~blocking_guard() {
            if (!on) return;
            last_broken = broken.back();
            broken.pop_back();
            loop_ended();
        }
    } blocking{!no_wait};
    if (!no_wait) {
        broken.push_back(false);
        loop_began();
    }
    if (!nested) enter_outermost();
    else if (!no_wait) clear_input_queue();

    bool read = false, hurry = false, halted = false;
    int64_t work_ns = -1;  // the previous frame's work; none before the first
    int64_t last_frame = now_ns();
    for (;;) {
        read = term::read_input(true) > 0;
        if (no_wait && !read) break;
        int e = work_ns < 0 ? 0 : static_cast<int>(work_ns / 1000000);
        if (!hurry && e <= frame_ms) {
            // A sequence waiting for its rest is read as it stands when its time is up (a lone
            // ESC is Escape then), not a frame later.
            int wait = frame_ms - e;
            if (input_queue.incomplete) {
                int64_t left = input_queue.wait_left_ns(now_ns());
                wait = std::min(wait, static_cast<int>((left + 999999) / 1000000));
            }
            if (term::wait_input(wait)) read = term::read_input(true) > 0 || read;
        }
        int64_t now = now_ns();
        int elapsed_ms = static_cast<int>((now - last_frame) / 1000000);
        last_frame = now;
        bool decoded = false;
        guard_end end = guarded([&] { frame_work(elapsed_ms, decoded); });
        work_ns = now_ns() - now;
        // A halt ends the innermost blocking loop; out of a pass it goes on, to the code that
        // asked for the pass or to the console.
        if (end == GUARD_HALT && no_wait) {
            halted = true;
            break;
        }
        if (end != GUARD_DONE) {
            mark_broken();
            if (end == GUARD_THROWN || depth > entry) post_quit_msg();
        }
        // Ctrl-C ends the innermost loop: an actor that was running took the halt, which ended
        // the loop above; a halt that no evaluation took is dropped.
        if (!no_wait && term::take_interrupt()) {
            if (interpreter::halt_asked) interpreter::cancel_halt();
            mark_broken();
            if (depth > entry) post_quit_msg();
        }
        if (no_wait || depth <= entry) break;
        // A frame that read or decoded input is followed by one without waiting, so a key
        // shows at once.
        hurry = read || decoded;
    }
    if (nested) {
        term::read_input(false);
        clear_input_queue();
    }
    if (halted) throw_halt();
    return read;
}

bool last_loop_broken() { return last_broken; }

bool quit_in_loop() {
    if (depth == 0) return false;
    // A quit from code that taking the windows down runs (a focus actor) leaves at once.
    static bool taking_down = false;
    if (taking_down) return true;
    struct flag_t {
        flag_t() { taking_down = true; }
        ~flag_t() { taking_down = false; }
    } flag;
    // As Escape does it: `unview/all`, its refinements and argument in the order it declares
    // them. What fails on the way (an actor's error, a halt) stops nothing: the process ends.
    cell_t args[3] = {cell::logic(true), cell::logic(false), cell::none()};
    call_global("unview", args, 3);
    return true;
}

void pump_events() {
    if (term::active_q()) do_events(true);
}

// ---- start-up

namespace {

int color_depth_from_environment() {
    const char* ct = std::getenv("COLORTERM");
    const char* tm = std::getenv("TERM");
    std::string colorterm = ct ? ct : "", term_ = tm ? tm : "";
    if (colorterm.find("24bit") != std::string::npos || colorterm.find("truecolor") != std::string::npos)
        return 4;
    if (colorterm.find("256") != std::string::npos || term_.find("256") != std::string::npos) return 2;
    return 4;
}

// TUI-helpers/check-color-support when View made it, else the same rule here.
int color_depth() {
    cell_t* helpers = context::value_of_symbol(static_cast<int32_t>(symbol::make("TUI-helpers")), context::global);
    if (helpers && cell::is(helpers, type::object)) {
        cell_t word = cell::word(symbol::make("check-color-support"));
        int32_t i = object::find_word(helpers, &word);
        if (i >= 0) {
            cell_t fn = object::get_values(helpers)[i];
            if (callable_q(&fn)) {
                cell_t* saved = stack::top;
                cell_t r = *interpreter::call_with(&fn, nullptr, 0);
                stack::top = saved;
                if (cell::is(&r, type::integer)) return integer::get(&r);
            }
        }
    }
    return color_depth_from_environment();
}

void set_field(cell_t* obj, const char* name, const cell_t& v) {
    cell_t word = cell::word(symbol::make(name));
    int32_t i = object::find_word(obj, &word);
    if (i >= 0) object::get_values(obj)[i] = v;
}

}  // namespace

void init(cell_t* platform_obj) {
    if (platform_obj && cell::is(platform_obj, type::object)) {
        cell_t version = cell::tuple(3, 0, 0, 0);
        cell::tuple_bytes(&version)[0] = 10;
        cell::tuple_bytes(&version)[1] = 10;
        cell::tuple_bytes(&version)[2] = 10;
        set_field(platform_obj, "version", version);
        set_field(platform_obj, "build", cell::integer(1000));
        set_field(platform_obj, "product", cell::integer(0));
    }
    engine.color_depth = color_depth();
    if (initialised) return;
    initialised = true;
    engine.windows.reserve(4);
    engine.pressed.reserve(16);
    install_event_readers();
    collector::add_mark_callback(mark_widget_tree);
}

}  // namespace gui
