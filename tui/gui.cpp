// The engine's print hooks. No text UI can be shown yet, so they have nothing to erase or redraw.
#include "tui/gui.h"

namespace gui {
void before_print() {}
void after_print() {}
void mark_all() {}
}  // namespace gui
