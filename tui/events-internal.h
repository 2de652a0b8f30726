// What the engine's own modules share beside tui/events.h.
#pragma once
#include <cstdint>

namespace gui {
void install_event_readers();  // event!'s readers of engine records
void mark_live_records();      // the faces of the records being dispatched
void mark_timers();
// Milliseconds of the double-click clock of the input router (0: none running).
extern int click_state;   // 0 none, 2 one click done, 10 double click done
extern int click_timer;   // milliseconds since the last release, while click_state is 2
}  // namespace gui
