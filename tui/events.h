// The event loop, timers and the engine's events: what reaches View through
// `system/view/awake`, and the records behind engine-made event! values.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "tui/widgets.h"

namespace gui {

// Builds the event! over the record and runs it through `system/view/awake`; every throw that
// leaves awake is absorbed except quit, which ends the process with its status, and the
// console's halt, which goes on (to the blocking loop's frame, which ends the loop on it, or to
// the console).
// A verdict: GO_ON, DONE (awake answered `done`), GONE (the face's widget was destroyed or
// replaced meanwhile; this wins over DONE).
may_allocate int make_event(int type, gui_event_t& record, uint32_t flags);
// One event to one widget (focus, unfocus, resize, time): unless it is disabled, its handler,
// then make_event when it has a face.
may_allocate int send_event(widget_t* w, int type);
// select and change: make_event with the value in the record's integer field.
may_allocate int send_value(widget_t* w, int type, int32_t value);

// The loop: runs frames until the depth falls to its entry value (one pass with no_wait); the
// result tells whether console input was read in the last frame.
may_allocate bool do_events(bool no_wait);
void post_quit_msg();       // the innermost loop ends after its current frame
// Whether the blocking loop that returned last was ended by a halt (Ctrl-C, or the halt an actor
// took) or by an error out of a frame (met while drawing).
bool last_loop_broken();
may_allocate void pump_events();  // one pass while the UI is active (the `wait` native)
// `quit` run while a blocking loop runs: takes every window down as Escape does and answers true
// (the quit then unwinds through the loops); false when no blocking loop runs.
may_allocate bool quit_in_loop();

// Timers behind the `rate` facet. rate_period raises invalid-facet-type for a rate that is not
// none, an integer above 0 or a time above 0; none gives 0 (no timer).
int32_t rate_period(const cell_t* rate);
void add_timer(widget_t* w, int32_t period_ms);
void remove_timer(widget_t* w);  // the widget's last timer
void remove_all_timers(widget_t* w);
may_allocate void run_timers(int64_t now_ns);
int timer_count();

// Engine start-up (once): colour depth, tables, the collector's mark callback, the event field
// readers. The platform object given gets version, build and product.
may_allocate void init(cell_t* platform);

}  // namespace gui
