// The widget classes: the update steps, renderers and event reactions of the face types that
// differ from the defaults (field, base, button, progress, text-list, check, radio, group-box).
// Every other type keeps the standard renderer and no reaction of its own.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "tui/widgets.h"

namespace gui {

void register_widget_classes();  // once, before the first widget is made

// Shared by the classes (tui/widget-class-common.cpp).
namespace classes {

// Runs the TUI-helpers renderer `name` with the widget's face. The result is left in *result
// when given. False when the widget went away meanwhile (the renderer may close its window).
may_allocate bool run_renderer(widget_t* w, const char* name, cell_t* result = nullptr);
// Sets a face field as an assignment in a script would: the face's watcher runs. False when
// the widget went away meanwhile.
may_allocate bool set_face_field(widget_t* w, face_field f, const cell_t* value);
// Whether the widget is still the live widget of its face.
bool alive_q(widget_t* w, uint32_t handle);
// A word cell's canonical symbol, 0 for anything else.
uint32_t canonical_word(const cell_t* v);
uint32_t canonical(const char* text);

}  // namespace classes
}  // namespace gui
