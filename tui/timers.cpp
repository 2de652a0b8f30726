// Timers behind the face `rate` facet. Each timer advances by the real time since it last ran
// and keeps what is left over a firing (at most one period), so a rate of 10 fires every
// 100 ms whatever the frames' lengths; one fires at most once a pass. A pass works on the list
// as it was when the pass began: a timer removed by a callback never fires again, the next one
// keeps its tick, and a timer made inside a callback waits for the next pass.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "datatypes/integer.h"
#include "runtime/raise.h"
#include "runtime/platform/platform.h"
#include "tui/events-internal.h"
#include "tui/events.h"

namespace gui {

namespace {

struct timer_t {
    uint32_t widget;  // handle: a widget that went away leaves the timer inert
    int32_t period;   // milliseconds
    int64_t elapsed_ns = 0;
    int64_t last_ns;
    bool removed = false;
};

std::vector<std::shared_ptr<timer_t>> timers;

}  // namespace

int32_t rate_period(const cell_t* rate) {
    switch (cell::type_of(rate)) {
        case type::none:
            return 0;
        case type::integer: {
            int32_t n = integer::get(rate);
            if (n > 0) return std::max(1, 1000 / n);
            break;
        }
        case type::time: {
            double s = cell::get_float(rate);
            if (s > 0) return static_cast<int32_t>(std::clamp(s * 1000, 1.0, 2147483647.0));
            break;
        }
        default:
            break;
    }
    cell_t bad = *rate;
    fire(err::script_invalid_facet_type, &bad);
}

void add_timer(widget_t* w, int32_t period) {
    auto t = std::make_shared<timer_t>();
    t->widget = handle_of(w);
    t->period = period;
    t->last_ns = platform::monotonic_ns();
    timers.push_back(std::move(t));
}

void remove_timer(widget_t* w) {
    uint32_t h = handle_of(w);
    for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
        if ((*it)->widget == h) {
            (*it)->removed = true;
            timers.erase(std::next(it).base());
            return;
        }
    }
}

void remove_all_timers(widget_t* w) {
    uint32_t h = handle_of(w);
    std::erase_if(timers, [h](const std::shared_ptr<timer_t>& t) {
        if (t->widget != h) return false;
        t->removed = true;
        return true;
    });
}

int timer_count() { return static_cast<int>(timers.size()); }

void run_timers(int64_t now) {
    if (timers.empty()) return;
    std::vector<std::shared_ptr<timer_t>> pass = timers;
    for (const std::shared_ptr<timer_t>& t : pass) {
        if (t->removed) continue;
        t->elapsed_ns += now - t->last_ns;
        t->last_ns = now;
        int64_t period_ns = static_cast<int64_t>(t->period) * 1000000;
        if (t->elapsed_ns < period_ns) continue;
        t->elapsed_ns = std::min(t->elapsed_ns - period_ns, period_ns);
        if (widget_t* w = widget_of(t->widget)) send_event(w, EVT_TIME);
    }
}

}  // namespace gui
