// What the engine's own modules share beside tui/events.h.
#pragma once
#include <cstdint>
#include <type_traits>

#include "runtime/cell.h"

namespace gui {
void install_event_readers();  // event!'s readers of engine records
void mark_live_records();      // the faces of the records being dispatched

// How a guarded call ended: normally, by an error or a throw it stopped, or by the console's
// halt (the word halt-request thrown with the name console), which the caller ends its loop on
// or throws on with throw_halt once its own state is back. quit passes.
enum guard_end { GUARD_DONE, GUARD_THROWN, GUARD_HALT };
guard_end guarded_call(void (*fn)(void*), void* data);
template <class F>
guard_end guarded(F&& fn) {
    return guarded_call([](void* data) { (*static_cast<std::remove_reference_t<F>*>(data))(); }, &fn);
}
// Calls the function a global word holds (View's side of an engine step) with n arguments,
// guarded; GUARD_DONE when the word holds no function.
guard_end call_global(const char* name, cell_t* args, int n);
// Throws the console's halt on from here.
[[noreturn]] void throw_halt();
}  // namespace gui
