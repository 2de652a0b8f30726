// The text UI's module initialiser: the platform slot routines, the TUI-helpers routines,
// `gui-init` and `gui-check-color-support` into the routine registry, and the `wait` native's
// pump. Runs before routines::init.
#pragma once
#include "runtime/cell.h"

namespace gui {
void add_platform_routines();
void module_init();
cell_t* face_to_image(cell_t* face);  // none pushed: this engine gives no image
}  // namespace gui
