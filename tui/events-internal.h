// What the engine's own modules share beside tui/events.h.
#pragma once
#include <cstdint>

namespace gui {
void install_event_readers();  // event!'s readers of engine records
void mark_live_records();      // the faces of the records being dispatched
}  // namespace gui
