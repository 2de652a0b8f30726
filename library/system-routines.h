// The routines the `system` object is built from (library/system.tul) and the quiet setters.
#pragma once

namespace system_routines {
void init();  // adds them to the routine registry; before routines::init
}  // namespace system_routines
