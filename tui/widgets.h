// The text UI's widget records: one per shown face, the window record each window widget owns,
// the window list and the engine state every part of the engine works on (rendering, input
// routing, the event loop and the widget classes). One thread; the records live on the C heap.
//
// A widget is named outside the engine by a handle: its slot in the widget table and the slot's
// generation (handle_of / widget_of), so a handle kept after the widget went away is recognised
// as stale and never followed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace gui {

// Face fields by their 0-based position in face!: the engine reads faces by position.
enum face_field : int32_t {
    FACE_OBJ_TYPE = 0, FACE_OBJ_OFFSET, FACE_OBJ_SIZE, FACE_OBJ_TEXT, FACE_OBJ_IMAGE,
    FACE_OBJ_COLOR, FACE_OBJ_MENU, FACE_OBJ_DATA, FACE_OBJ_ENABLED, FACE_OBJ_VISIBLE,
    FACE_OBJ_SELECTED, FACE_OBJ_FLAGS, FACE_OBJ_OPTIONS, FACE_OBJ_PARENT, FACE_OBJ_PANE,
    FACE_OBJ_STATE, FACE_OBJ_RATE, FACE_OBJ_EDGE, FACE_OBJ_PARA, FACE_OBJ_FONT, FACE_OBJ_ACTORS,
    FACE_OBJ_EXTRA, FACE_OBJ_DRAW,
};
// The changed-facet bit of a field: 1 << its 0-based position.
constexpr uint32_t facet_bit(face_field f) { return 1u << f; }

// State bits of a widget.
enum widget_state : uint32_t {
    WS_DYING = 0x8000,           // its face tree is being destroyed: met again, not destroyed twice
    WS_INTEGER_SIZE = 0x10000,   // the face's size was a pair
    WS_HIDDEN = 0x20000,
    WS_DISABLED = 0x40000,       // receives no events
    WS_ALL_OVER = 0x100000,      // `over` on every move inside it
    WS_EDITABLE = 0x200000,      // shows the terminal cursor while focused
    WS_FOCUSABLE = 0x400000,
    WS_AWAY = 0x1000000,         // the pointer left it after hovering or pressing it
    WS_FOCUSED = 0x2000000,
    WS_PASSWORD = 0x10000000,    // text shown as "*"
    WS_FULLSCREEN = 0x40000000,
    WS_CARET_BASE = 0x80000000,  // a base face that positions the caret of another face
};

// Face flag words (`flags` facet) and their bits, gui::get_flags.
enum face_flag : uint32_t {
    FF_ALL_OVER = 0x1, FF_FOCUSABLE = 0x2, FF_TRI_STATE = 0x20000, FF_SCROLLABLE = 0x40000,
    FF_PASSWORD = 0x80000, FF_NO_SYNC = 0x100000, FF_FULLSCREEN = 0x200000, FF_POPUP = 0x1000000,
    FF_MODAL = 0x2000000, FF_RESIZE = 0x4000000, FF_NO_BUTTONS = 0x8000000, FF_NO_MAX = 0x10000000,
    FF_NO_MIN = 0x20000000, FF_NO_TITLE = 0x40000000, FF_NO_BORDER = 0x80000000,
};

// Event type ids (event! w1).
enum event_type : int32_t {
    EVT_DOWN = 1, EVT_UP, EVT_MID_DOWN, EVT_MID_UP, EVT_ALT_DOWN, EVT_ALT_UP, EVT_AUX_DOWN,
    EVT_AUX_UP, EVT_CLICK, EVT_DBL_CLICK, EVT_WHEEL, EVT_OVER, EVT_KEY, EVT_KEY_DOWN, EVT_KEY_UP,
    EVT_IME, EVT_FOCUS, EVT_UNFOCUS, EVT_ENTER, EVT_ZOOM, EVT_PAN, EVT_ROTATE, EVT_TWO_TAP,
    EVT_PRESS_TAP, EVT_SELECT, EVT_CHANGE, EVT_MENU, EVT_CLOSE, EVT_MOVE, EVT_RESIZE, EVT_MOVING,
    EVT_RESIZING, EVT_TIME, EVT_DRAWING, EVT_SCROLL, EVT_MINIMIZE, EVT_MAXIMIZE, EVT_RESTORE,
    EVT_FULLSCREEN,
};

// Verdicts of make_event and of the event handlers.
enum verdict : int { GO_ON = 0, DONE = 1, GONE = 2 };

struct widget_t;
struct image_cells_t;  // tui/image-cells.h

// One event while it is dispatched: lives on its sender's C stack. An event! value names it
// through the live-record table (tui/events.h), never by address.
struct gui_event_t {
    widget_t* widget = nullptr;
    float x = 0, y = 0;  // cells, in the widget's coordinates
    int32_t idata = 0;   // key code, or the index sent with select and change
    float fdata = 0;     // the wheel amount
};

using update_ui_fn = int (*)(widget_t* w);
using render_fn = void (*)(int x, int y, widget_t* w);  // absolute cell position
using event_fn = int (*)(int type, gui_event_t* e);     // the class's own reaction: a verdict
using free_fn = void (*)(widget_t* w);                  // frees the class's record

struct window_record_t {
    float min_x = 0, min_y = 0, max_right = 0, max_bottom = 0;  // extent, cells
    widget_t* widget = nullptr;
    widget_t* focus = nullptr;  // had, or will get, the focus in this window
    int32_t editable = 0;       // editable widgets made in it
    // The face that held the focus here was hidden or taken down: the focus moves on before the
    // next keys reach the window (settle_focus). lost_widget is the widget that still holds it
    // when the face was hidden (0 when the window itself took it).
    bool focus_lost = false;
    uint32_t lost_widget = 0;
    cell_t lost_face{};
};

struct widget_t {
    uint32_t type = 0;   // canonical symbol of the face's type word
    uint32_t state = 0;  // widget_state bits
    float x = 0, y = 0, right = 0, bottom = 0;  // cells, relative to the parent
    widget_t* parent = nullptr;
    image_cells_t* cells = nullptr;  // the cells an image face showed last, owned (image-cells.h)
    alloc::node_t ui = 0;          // text a TUI-helpers renderer set, drawn over the face; 0: none
    int32_t data = 0;              // per class: first visible line (text-list) ...
    void* record = nullptr;        // per class: window record (window), caret, cell run ...
    update_ui_fn update_ui;
    render_fn render;
    event_fn event;
    free_fn free_record = nullptr;  // frees `record` (set by the class that made it)
    cell_t face;       // the face object
    cell_t data_copy;  // text-list: the data last rendered
    uint32_t slot = 0, generation = 0;  // its handle
    uint64_t made_in = 0;  // the blocking loop that ran innermost when it was made (0: none)

    window_record_t* window() const { return static_cast<window_record_t*>(record); }
};

// Process-wide engine state.
struct engine_state_t {
    std::vector<window_record_t*> windows;  // stacking order: last = topmost
    window_record_t* displayed = nullptr;
    widget_t* focused = nullptr;
    widget_t* hovered = nullptr;
    widget_t* captured = nullptr;           // got the last button down
    std::vector<widget_t*> pressed;
    widget_t* last_made = nullptr;
    bool fullscreen = false;  // a fullscreen window was made since the last reset
    bool redraw = false;
    int caret_col = 0, caret_row = 0;
    // The input router's double-click clock: the state (0 none, 2 one click done, 10 double
    // click done) and the milliseconds since the last release, which the loop advances by the
    // real length of each frame while the state is 2 and the clock below 800.
    int click_state = 0, click_timer = 0;
    int color_depth = 4;      // 2: 256-colour palette, 4: true colour
};
extern engine_state_t engine;

// ---- handles ------------------------------------------------------------------------------

// The handle value of a widget (slot and generation) and back; a stale or 0 handle gives null.
uint32_t handle_of(const widget_t* w);
widget_t* widget_of(uint32_t handle);
// A face: an object with at least face!'s fields, named as face!'s are in its order (the engine
// reads faces by position, so nothing else may reach it). check_face raises face-type naming
// any other value.
bool face_q(const cell_t* v);
void check_face(const cell_t* v);
// The widget of a face: face/state/1 when state is a block whose first value is a live handle.
widget_t* face_handle(const cell_t* face);
// A face field by position (the value cell in the face's context; valid until an allocation).
cell_t* face_field_of(const cell_t* face, face_field f);

// ---- classes ------------------------------------------------------------------------------

// A widget class installs its handlers on a new widget of its type (by canonical symbol of the
// face type word). Classes register before the first widget is made.
using class_setup_fn = void (*)(widget_t* w);
void register_class(const char* type_word, class_setup_fn setup);

// ---- operations the rest of the engine uses ----------------------------------------------

void request_redraw(widget_t* w);         // null: the focused widget's window
window_record_t* window_of(widget_t* w);  // walks up to the nearest window widget; null if none
void set_focus(widget_t* w, window_record_t* r = nullptr);
// A widget (not a window) was hidden: when the focus of its window is in it, that window's focus
// is marked lost.
void hidden_with_focus(widget_t* w);
// When the displayed window's focus was lost (its face hidden or taken down), the focus goes to
// what the window shows now, as Tab would go (View's `tui-focus-lost`); never to a hidden face.
// Run before keys are delivered: each frame and each key. Runs Tul code.
may_allocate void settle_focus();
widget_t* hit_test(widget_t* w, float x, float y);  // a child under the point, or null
bool has_focus_q(const widget_t* w);
void show_window(widget_t* w);
void choose_displayed();  // after the displayed window went away or was hidden

// ---- the table's own steps, which the view operations (tui/view-ops.cpp) build on -----------

// The canonical symbols the engine compares face types, fields and actions with.
struct widget_syms_t {
    uint32_t window, screen, field, area, text_list, drop_list, drop_down, tab_panel, pane, data;
    uint32_t remove, take, clear;
};
const widget_syms_t& widget_syms();
bool window_widget_q(const widget_t* w);
uint32_t alloc_slot(widget_t* w);  // enters it in the table: its slot
void window_setup(widget_t* w);    // a window widget's record, listed topmost
// Takes it out of the engine state (hover, capture, pressed, focus, the window list); the focus
// goes to its window, whose focus events run Tul code. The quiet form runs none, for a widget
// whose unlinking was cut short.
void unlink_widget(widget_t* w);
void unlink_widget_quietly(widget_t* w);
void free_widget(widget_t* w);  // its handle goes stale; its memory after the outermost walk

// ---- widget lifetime while the engine walks ------------------------------------------------

// A walk that holds widgets across calls into Tul (a render, a routing step, make-view, an
// update-UI step) runs inside one of these. A widget destroyed while any walk runs leaves the
// table, the window list, focus, hover and pressed at once (its handle goes stale), but its
// record stays readable until the outermost walk ends; the walk re-checks its widgets by handle
// after each call into Tul and gives up what is gone.
class walk_t {
public:
    walk_t();
    ~walk_t();
    walk_t(const walk_t&) = delete;
    walk_t& operator=(const walk_t&) = delete;
};
// A blocking loop's run (the event loop's frames). A widget made while a blocking loop runs and
// destroyed before that loop ends is one no walk outside the loop ever held: the walks running
// when the loop began wait in the Tul code that runs the loop until it ends. Its memory waits only
// for the walks of the loop's own frame, so it goes when that frame ends, not when the outermost
// walk does (a dialog that rebuilds its pane on a timer frees each pane as it goes).
void loop_began();
void loop_ended();
uint64_t running_loop();  // the innermost blocking loop that runs, 0: none
// Destroyed widgets whose memory waits for a walk (the collector marks their faces).
void for_each_parked_widget(void (*fn)(widget_t*));
size_t parked_count();
// Registered with atexit at start-up (before any widget is made): frees the widgets faces still
// name and those that wait for a walk.
void release_widgets_at_exit();

// Every live widget (the collector marks their cells through this).
template <class F>
void for_each_widget(F&& fn);
extern std::vector<widget_t*> widget_table;  // by slot; null for a free slot

template <class F>
void for_each_widget(F&& fn) {
    for (widget_t* w : widget_table)
        if (w) fn(w);
}

}  // namespace gui
