// What the run time needs of the text-terminal UI engine.
#pragma once

namespace gui {

// Around every print: while a text UI is shown inline, erase it before and redraw it after;
// otherwise they do nothing.
void before_print();
void after_print();
// The engine's mark callback: marks the values it holds; allocates nothing.
void mark_all();

}  // namespace gui
