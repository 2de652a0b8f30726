// View's routines over event! and faces (event?, send-event-os, find-flag?) and the global
// `null-handle`.
#pragma once

namespace event_routines {
void init();        // adds the routines to the registry; before routines::init
void set_values();  // sets `null-handle`; once the global context exists
}  // namespace event_routines
