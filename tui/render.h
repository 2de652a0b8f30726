// Rendering: the displayed window's widget tree drawn into the cell buffer (the standard face
// renderer: background, image cells, renderer text, face text, hint, Draw block) and written as
// one frame; the print hooks; the screen's size and reset. The event loop calls these directly.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "tui/text-grid.h"
#include "tui/widgets.h"

namespace gui {

// The characters of a string value.
text_view_t text_of(const cell_t* str);
// A tuple as a colour integer: R in bits 0-7, G 8-15, B 16-23, the fourth byte its alpha (255
// transparent; 0 for a three-component tuple).
uint32_t get_color(const cell_t* tuple);

// The standard renderer: draws widget w at absolute cell (x, y) with render flags.
may_allocate void render_face(int x, int y, widget_t* w, uint32_t flags);
// Renders w and the faces of its pane (later ones over earlier ones).
may_allocate void render_tree(widget_t* w);
// The clip rectangle of w at absolute (x, y): its box, within its parent's unless that is a
// window, within the cell buffer.
clip_t clip_of(int x, int y, const widget_t* w);

// The rich-text cell run of a face: one cell per character of its text, coloured and styled by
// its `data` block. Raises draw-invalid for a value the rich-text dialect does not know.
may_allocate std::vector<ui_cell_t> rich_text_run(const cell_t* face, uint32_t fg, uint32_t bg);
// Colour words that stand for the face's own foreground and background in the run a rich-text
// widget keeps (its record, built at update-UI): the renderer puts the face's colours in.
constexpr uint32_t run_face_fg = 0xFE000000u, run_face_bg = 0xFE000001u;

// Draws the displayed window into the cell buffer, sized to it within screen.columns x
// screen.rows, when a redraw was asked for (clears the request); needs no terminal.
may_allocate void draw_displayed();

// ---- what the event loop calls (no terminal: the frame and the print hooks write nothing)

// Draws the displayed window when engine.redraw is set and writes the frame to the terminal
// (only while the UI is active); clears engine.redraw.
may_allocate void flush_frame();
// The outermost loop ends: the inline area is left (the cursor goes below it).
void leave_inline_area();
// No window is left when the outermost loop ends: the cell buffer and input routing reset.
void reset_screen();
// The terminal's size changed (also once when the UI becomes active): every window hears of it.
may_allocate void screen_resized(int columns, int rows);
// The process went on after a stop: the next frame is drawn whole where the cursor now is.
void screen_resumed();
// Around console output while the UI is active: the inline UI is erased before and drawn again
// after.
void erase_before_print();
void redraw_after_print();
// Around an edit of the line editor (`ask` from an actor): the cursor below the window and shown
// before; after, the window left above the edit goes and is drawn again below it, as around a
// print.
void leave_for_edit();
void back_from_edit(int rows);

}  // namespace gui
