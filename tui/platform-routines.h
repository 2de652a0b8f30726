// The text UI's module initialiser: the platform slot routines, the TUI-helpers routines,
// `gui-init` and `gui-check-color-support` into the routine registry, and the `wait` native's
// pump. Runs before routines::init.
#pragma once

namespace gui {
void add_platform_routines();
void module_init();
}  // namespace gui
