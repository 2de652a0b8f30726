// The view operations behind the platform's routines (tui/view-ops.cpp) and what they share with
// the event loop: the face flags, the `system/view` fields the engine reads and sets.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "tui/widgets.h"

namespace gui {

// Creates and links the widget of a face (parent null: a window, or a face forced without one).
may_allocate widget_t* make_view(cell_t* face, widget_t* parent);
may_allocate void update_view(cell_t* face);  // applies and clears face/state/2
may_allocate void update_facet(cell_t* owner, cell_t* word, cell_t* value, cell_t* action,
                               cell_t* new_value, int32_t index, int32_t part);
may_allocate void destroy_view(cell_t* face, bool empty);  // the face's widget tree
void update_font(cell_t* font, int32_t index);
void update_para(cell_t* face, int32_t index);
// The bits of a `flags` facet: a word or a block of words; another value in the block, or a word
// not in the table, raises invalid-arg with it.
uint32_t get_flags(const cell_t* facet);
void reset_widgets();  // the outermost loop ended with no window left

// A value the engine can call: a native, action, function or routine.
inline bool callable_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return t == type::native || t == type::action || t == type::function || t == type::routine;
}

// A field of `system/view` (null when there is none, or no such field).
cell_t* system_view_field(const char* name);

// Turns `system/view/auto-sync?` off for its scope, so a renderer's own changes start no update.
class auto_sync_off {
public:
    auto_sync_off();
    ~auto_sync_off();
    auto_sync_off(const auto_sync_off&) = delete;
    auto_sync_off& operator=(const auto_sync_off&) = delete;

private:
    cell_t saved_;
    bool set_ = false;
};

}  // namespace gui
