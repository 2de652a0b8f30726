// The text UI engine's share of one event: make_event (the live record, the try frame, the call
// of `system/view/awake`, the verdict) against calling the same awake directly, and a timer pass.
// awake here is a routine that answers none at once, so the difference is the engine's own work.
#include <benchmark/benchmark.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/handle.h"
#include "datatypes/object.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "program/start.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"
#include "tui/events.h"
#include "tui/view-ops.h"
#include "tui/widgets.h"

namespace {

using namespace gui;

cell_t* scan(const std::string& text) {
    cell_t* c = stack::push_slot();
    *c = cell::none();
    lexer::scan(c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return c;
}

widget_t* window = nullptr;

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    start::boot_for_tests();
    init(nullptr);
    // system/view/awake: a routine that takes nothing and answers none (the library, with its
    // typesets, is not loaded here).
    static cell_t sys = *object::construct(scan("view: none"), nullptr, false);
    static cell_t view = *object::construct(scan("awake: none auto-sync?: true"), nullptr, false);
    object::get_values(&view)[0] = *context::value_of_symbol(static_cast<int32_t>(symbol::make("_gui-fetch-all-screens")), context::global);
    object::get_values(&sys)[0] = view;
    context::set_global(static_cast<int32_t>(symbol::make("system")), &sys);
    cell_t* spec = scan(
        "type: 'window offset: none size: 10x2 text: none image: none color: none menu: none "
        "data: none enabled?: true visible?: true selected: none flags: none options: none "
        "parent: none pane: none state: none rate: none edge: none para: none font: none "
        "actors: none extra: none draw: none");
    cell_t face = *object::construct(spec, nullptr, false);
    static cell_t kept = face;  // the stack below is left as it is for the whole run
    window = make_view(&kept, nullptr);
    cell_t* state = block::push_only(4);
    cell_t h = cell::none();
    handle::make_at(&h, handle_of(window), handle::window);
    block::append_cell(state, &h);
    *face_field_of(&kept, FACE_OBJ_STATE) = *state;
}

void MakeEvent(benchmark::State& state) {
    setup();
    cell_t* top = stack::top;
    for (auto _ : state) {
        gui_event_t rec;
        rec.widget = window;
        benchmark::DoNotOptimize(make_event(EVT_TIME, rec, 0));
        stack::top = top;
    }
}
BENCHMARK(MakeEvent);

void CallAwakeDirectly(benchmark::State& state) {
    setup();
    cell_t awake = *system_view_field("awake");
    cell_t ev{type::event, EVT_TIME, 0, 0};
    cell_t* top = stack::top;
    for (auto _ : state) {
        benchmark::DoNotOptimize(interpreter::call_with(&awake, &ev, 1));
        stack::top = top;
    }
}
BENCHMARK(CallAwakeDirectly);

// A pass over 100 timers of which none is due.
void TimerPass(benchmark::State& state) {
    setup();
    for (int i = 0; i < 100; i++) add_timer(window, 1000000);
    int64_t t = platform::monotonic_ns();
    for (auto _ : state) run_timers(t += 1);
    remove_all_timers(window);
}
BENCHMARK(TimerPass);

}  // namespace

BENCHMARK_MAIN();
