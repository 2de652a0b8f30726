// The routines of the debugging tools: tracing?, collect-calls and the trace switch.
#pragma once

namespace tool_routines {
void init();  // adds them to the routine registry; before routines::init
}  // namespace tool_routines
