// The routines behind `system/view/platform`'s native slots and the three TUI-helpers routines,
// bound as routine! values under `_gui-` names (`_gui-make-view` ...); View's platform object and
// TUI-helpers take their slots from these words. Also `_gui-init`, the engine's start-up.
#include "tui/platform-routines.h"

#include <cstdlib>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/routines.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "services/terminal.h"
#include "tui/draw.h"
#include "tui/events.h"
#include "tui/render.h"
#include "tui/view-ops.h"
#include "tui/widget-classes.h"

namespace gui {

namespace {

// A routine gets its arguments as consecutive cells and leaves its result in args[0], over the
// first argument, so whatever is needed from that cell must be read before the result is stored.
void none_result(cell_t* args) { args[0] = cell::none(); }

// Both sides are compared by canonical symbol. A value that is neither a word nor a lit-word gives
// false before any symbol is read from it.
bool word_is(const cell_t* v, const char* name) {
    uint32_t t = cell::type_of(v);
    if (t != type::word && t != type::lit_word) return false;
    return word::canonical_of(v) == symbol::resolve(symbol::make(name));
}

[[noreturn]] void invalid_type_of(const cell_t* v) {
    cell_t dt = cell::datatype(cell::type_of(v));
    fire(err::script_invalid_type, &dt);
}

cell_t point_cell(int x, int y) {
    cell_t v = cell::none();
    point::make_at(&v, type::point2D, static_cast<float>(x), static_cast<float>(y));
    return v;
}

// The text's size in cells: the widest line and the number of lines (at least 1).
cell_t text_size(const cell_t* text) {
    // A width of 0 means no wrapping, so only the text's own lines count.
    text_size_t size = text_size_wrapped(text_of(text), 0);
    return point_cell(size.width, size.lines);
}

// ---- the slots

void make_null_handle(cell_t* args) { handle::make_at(args, 0, handle::null); }

void fetch_all_screens(cell_t* args) { none_result(args); }

void get_screen_size(cell_t* args) {
    int columns, rows;
    term::screen_size(columns, rows);
    // The screen id that came in this cell is not looked at: the pair is the terminal's size
    // whatever id was given.
    args[0] = {type::pair, 0, static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
}

void size_text(cell_t* args) {
    check_face(args);
    cell_t* value = args + 1;
    const cell_t* text;
    // A string is measured in place of the face's text, and none asks for the face's own text.
    // Anything else raises an invalid type error, while a face whose text is not a string answers
    // none.
    if (cell::is(value, type::string)) text = value;
    else if (cell::is(value, type::none)) text = face_field_of(args, FACE_OBJ_TEXT);
    else invalid_type_of(value);
    if (!cell::is(text, type::string)) {
        none_result(args);
        return;
    }
    args[0] = text_size(text);
}

void on_change_facet(cell_t* args) {
    check_face(args);
    // A new value of none goes on as a null pointer, so update_facet cannot tell it from no new
    // value.
    update_facet(args, args + 1, args + 2, args + 3, cell::is(args + 4, type::none) ? nullptr : args + 4,
                 integer::get(&args[5]), integer::get(&args[6]));
}

void update_text(cell_t* args) { none_result(args); }

// The first argument is a font object, not a face, so there is no check_face here as in the para
// slot below.
void update_font_slot(cell_t* args) {
    update_font(args, integer::get(&args[1]));
    none_result(args);
}

void update_para_slot(cell_t* args) {
    check_face(args);
    update_para(args, integer::get(&args[1]));
    none_result(args);
}

void destroy_view_slot(cell_t* args) {
    check_face(args);
    destroy_view(args, logic::get(&args[1]));
    none_result(args);
}

void detach_image(cell_t* args) {
    // The image must be unbound before the result is stored, as none_result overwrites the cell
    // that holds it.
    ownership::unbind(args);
    none_result(args);
}

void update_view_slot(cell_t* args) {
    cell_t v = args[0];
    if (cell::is(&v, type::block)) {
        // The first pass only checks. A bad element anywhere in the block raises before any face
        // has been updated, so an update never stops half way for a wrong argument.
        for (int32_t i = 0, n = block::length(&v); i < n; i++) {
            const cell_t* e = block::ts_abs_at(&v, series::index_of(&v) + static_cast<uint32_t>(i));
            if (!cell::is(e, type::object)) invalid_type_of(e);
            check_face(e);
        }
        // The held cell keeps the block from the collector while the updates run. The second pass
        // reads the length and each element afresh, so a block that shrinks meanwhile is not read
        // past its end.
        collector::held_cell hold(v);
        for (int32_t i = 0; i < block::length(&hold.value); i++) {
            cell_t face =
                *block::ts_abs_at(&hold.value, series::index_of(&hold.value) + static_cast<uint32_t>(i));
            // An element may no longer be the face that the first pass checked, so it is tested
            // again, without raising. Faces whose state is not a block are passed over.
            if (face_q(&face) && cell::is(face_field_of(&face, FACE_OBJ_STATE), type::block))
                update_view(&face);
        }
    } else if (cell::is(&v, type::object)) {
        check_face(&v);
        // A screen face given on its own is checked and then skipped, with no error.
        if (!word_is(face_field_of(&v, FACE_OBJ_TYPE), "screen")) update_view(&v);
    } else {
        invalid_type_of(&v);
    }
    none_result(args);
}

// A handle with no widget behind it becomes a null widget here, which still asks for a redraw, as
// the loop does when it starts. The face version below does nothing in that case.
void refresh_window(cell_t* args) { request_redraw(widget_of(handle::value_of(&args[0]))); }

void redraw(cell_t* args) {
    check_face(args);
    if (widget_t* w = face_handle(args)) request_redraw(w);
}

void show_window_slot(cell_t* args) {
    show_window(widget_of(handle::value_of(&args[0])));
    none_result(args);
}

// A parent that is gone or being destroyed, or went away while the widget was made (a reaction
// closed the window), gives the null handle: nothing was made.
void make_view_slot(cell_t* args) {
    check_face(args);
    uint32_t h = handle::value_of(&args[1]);
    widget_t* parent = widget_of(h);
    widget_t* w = nullptr;
    // A null parent pointer has two meanings that only the handle tells apart: handle 0 asks for a
    // widget without a parent, while any other handle that finds no widget names a parent that is
    // gone, and then nothing is made.
    if (h == 0 || (parent && !(parent->state & WS_DYING))) w = make_view(args, parent);
    handle::make_at(args, handle_of(w), handle::window);
}

// An image of zero width or height is left alone: its block is not even checked.
void draw_image(cell_t* args) {
    if (!image::width_of(args) || !image::height_of(args)) return;
    OS_do_draw(args, args + 1);
    // Drawing writes the pixels directly, so an owned image has its change reported here, in the
    // form of a `poke` on it. The image stays in args[0] as the result.
    if (args->header & cell::image_owned_flag) {
        cell_t poke = cell::word(symbol::make("poke"));
        ownership::check(args, &poke, args, -1, -1);
    }
}

void draw_face(cell_t* args) {
    check_face(args);
    // The command block in args[1] is not read here: render_face draws the face's own Draw block
    // as its last step in a frame.
    if (face_handle(args)) get_flags(face_field_of(args, FACE_OBJ_FLAGS));
}

// The flag is no-wait?. When true, a single pass runs, or none if no input is there. When false,
// the call blocks until its loop is ended. The result tells whether the last pass read input.
void do_event_loop(cell_t* args) { args[0] = cell::logic(do_events(logic::get(&args[0]))); }

// This only lowers the loop depth. The innermost blocking loop sees it at the end of its current
// frame, so the code that called this still runs on. With no loop running nothing happens.
void exit_event_loop(cell_t* args) { post_quit_msg(); }

// The answer is about the blocking loop that returned last, so it has to be asked for before
// another one runs and ends.
void loop_broken_q(cell_t* args) { args[0] = cell::logic(last_loop_broken()); }

void request_font(cell_t*) {}  // answers the font it was given

// TUI-helpers/request-file and request-dir, given the title, the name (or folder) and the two
// flags, and the filter list, which narrows the file list.
void run_requester(cell_t* args, const char* name) {
    // The helper is looked up by name on each call, so a function replaced in TUI-helpers takes
    // effect at once. A missing object, a missing field or a value that cannot be called gives
    // none, as if nothing had been chosen.
    cell_t* helpers = context::value_of_symbol(static_cast<int32_t>(symbol::make("TUI-helpers")), context::global);
    cell_t fn = cell::none();
    if (helpers && cell::is(helpers, type::object)) {
        cell_t word = cell::word(symbol::make(name));
        int32_t i = object::find_word(helpers, &word);
        if (i >= 0) fn = object::get_values(helpers)[i];
    }
    if (!callable_q(&fn)) {
        none_result(args);
        return;
    }
    cell_t call_args[5] = {args[0], args[1], args[2], args[3], args[4]};
    cell_t* saved = stack::top;
    // The result is copied by value before the stack top goes back, since the cell that call_with
    // points to may lie in the part being released. Putting the top back drops what the call left
    // there.
    cell_t r = *interpreter::call_with(&fn, call_args, 5);
    stack::top = saved;
    args[0] = r;
}

void request_file(cell_t* args) { run_requester(args, "request-file"); }
void request_dir(cell_t* args) { run_requester(args, "request-dir"); }

void request_color(cell_t* args) { none_result(args); }

// A planar value's coordinates, truncated; false for any other value.
bool planar(const cell_t* v, int& x, int& y) {
    if (cell::is(v, type::pair)) {
        x = pair::x_of(v);
        y = pair::y_of(v);
        return true;
    }
    if (cell::is(v, type::point2D)) {
        // The cast cuts toward zero, so 7.9 becomes 7 and -0.5 becomes 0.
        x = static_cast<int>(point::coordinate(v, 0));
        y = static_cast<int>(point::coordinate(v, 1));
        return true;
    }
    return false;
}

// The third argument selects the question and the second is its operand, read only by the caret
// queries. Only rich-text faces are accepted, and a face whose text is not a string answers none
// to every query.
void text_box_metrics(cell_t* args) {
    check_face(args);
    const cell_t* type_word = face_field_of(args, FACE_OBJ_TYPE);
    if (!word_is(type_word, "rich-text")) {
        cell_t bad = *type_word;
        fire(err::script_face_type, &bad);
    }
    const cell_t* text = face_field_of(args, FACE_OBJ_TEXT);
    if (!cell::is(text, type::string)) {
        none_result(args);
        return;
    }
    int32_t query = integer::get(&args[2]);
    // This is answered before the face's size is looked at: a line is one cell row high, whatever
    // the text.
    if (query == 2) {
        args[0] = cell::float_(1.0);
        return;
    }
    // The face's size limits the lines' width; any other size leaves them unlimited.
    int box_w = 0, box_h = 0;
    // Only the width is used further on; the height does not cut the text. A width of 0 also
    // counts as unlimited, as it is the value that stands for no limit.
    if (!planar(face_field_of(args, FACE_OBJ_SIZE), box_w, box_h)) box_w = 0;
    text_view_t t = text_of(text);
    switch (query) {
    case 0:
    case 6: {
        // An operand that is not an integer is taken as 0. Queries 0 and 6 share all the rest and
        // differ only in the flag passed on.
        int n = cell::is(args + 1, type::integer) ? integer::get(&args[1]) : 0;
        point_t p = caret_to_offset(t, n, query == 6, box_w);
        args[0] = point_cell(p.x, p.y);
        return;
    }
    case 1:
    case 5: {
        int x = 0, y = 0;
        // Unlike the caret index above, a position has no default: an operand that is neither a
        // pair nor a 2D point raises an error.
        if (!planar(args + 1, x, y)) invalid_type_of(args + 1);
        args[0] = cell::integer(offset_to_caret(t, {x, y}, query == 5, box_w));
        return;
    }
    case 3: {
        text_size_t size = text_size_wrapped(t, box_w);
        args[0] = point_cell(size.width, size.lines);
        return;
    }
    case 4:
        args[0] = cell::integer(text_size_wrapped(t, box_w).lines);
        return;
    default:
        none_result(args);
    }
}

void update_scroller(cell_t* args) { none_result(args); }
void set_dark_mode(cell_t*) {}
void support_dark_mode_q(cell_t* args) { args[0] = cell::logic(false); }
void toggle_gpu(cell_t*) {}

// ---- TUI-helpers

void focused_q(cell_t* args) {
    check_face(args);
    args[0] = cell::logic(has_focus_q(face_handle(args)));
}

void widget_data(cell_t* args) {
    check_face(args);
    widget_t* w = face_handle(args);
    // A face without a widget gives 0, which a caller cannot tell from a widget whose data is 0.
    args[0] = cell::integer(w ? w->data : 0);
}

void set_face_ui(cell_t* args) {
    check_face(args);
    // The widget keeps the string's node, not a copy of the text nor the string's position. The
    // collector's mark callback marks that node, and render_face draws it after the background and
    // the image cells. No redraw is requested here.
    if (widget_t* w = face_handle(args)) w->ui = series::node_of(&args[1]);
}

// The field may be missing or hold something other than an object: init then skips filling it in
// and still starts the engine.
void init_routine(cell_t*) { init(system_view_field("platform")); }

}  // namespace

// Each entry gives the word, the spec, the function and, for some, a result type. The order of
// arguments in a spec is the order of the cells in args, so an argument put in the middle shifts
// the indexes its function reads: `index` and `part` of the facet routine are args[5] and args[6].
void add_platform_routines() {
    using routines::add;
    add({"_gui-make-null-handle", "return: [handle!]", make_null_handle, type::handle});
    add({"_gui-fetch-all-screens", "", fetch_all_screens});
    add({"_gui-get-screen-size", "id [integer!] return: [pair!]", get_screen_size, type::pair});
    add({"_gui-size-text", "face [object!] value [any-type!] return: [point2D! none!]", size_text});
    add({"_gui-on-change-facet",
         "owner [object!] word [any-word!] value [any-type!] action [word!] new [any-type!] "
         "index [integer!] part [integer!]",
         on_change_facet});
    add({"_gui-update-text", "face [object!]", update_text});
    add({"_gui-update-font", "font [object!] flags [integer!]", update_font_slot});
    add({"_gui-update-para", "face [object!] flags [integer!]", update_para_slot});
    add({"_gui-destroy-view", "face [object!] empty? [logic!]", destroy_view_slot});
    add({"_gui-detach-image", "img [image!]", detach_image});
    add({"_gui-update-view", "face [any-type!]", update_view_slot});
    add({"_gui-refresh-window", "h [handle!]", refresh_window});
    add({"_gui-redraw", "face [object!]", redraw});
    add({"_gui-show-window", "id [handle!]", show_window_slot});
    add({"_gui-make-view", "face [object!] parent [handle!] return: [handle!]", make_view_slot, type::handle});
    add({"_gui-draw-image", "image [image!] cmds [block!]", draw_image});
    add({"_gui-draw-face", "face [object!] cmds [block!]", draw_face});
    add({"_gui-do-event-loop", "no-wait? [logic!] return: [logic!]", do_event_loop, type::logic});
    add({"_gui-exit-event-loop", "", exit_event_loop});
    add({"_gui-loop-broken?", "return: [logic!]", loop_broken_q, type::logic});
    add({"_gui-request-font", "font [object!] selected [any-type!] mono? [logic!]", request_font});
    // Both requesters need exactly these five arguments in this order, as run_requester passes
    // them on by position.
    add({"_gui-request-file",
         "title [any-type!] name [any-type!] filter [any-type!] save? [logic!] multi? [logic!]",
         request_file});
    add({"_gui-request-dir",
         "title [any-type!] dir [any-type!] filter [any-type!] keep? [logic!] multi? [logic!]",
         request_dir});
    add({"_gui-request-color", "color [tuple!] recent [block!]", request_color});
    add({"_gui-text-box-metrics", "box [object!] arg0 [any-type!] type [integer!]", text_box_metrics});
    add({"_gui-update-scroller", "scroller [object!] flags [integer!]", update_scroller});
    add({"_gui-set-dark-mode", "face [object!] dark? [logic!]", set_dark_mode});
    add({"_gui-support-dark-mode?", "return: [logic!]", support_dark_mode_q, type::logic});
    add({"_gui-toggle-GPU", "", toggle_gpu});

    add({"_gui-focused?", "face [object!] return: [logic!]", focused_q, type::logic});
    add({"_gui-widget-data", "face [object!] return: [integer!]", widget_data, type::integer});
    add({"_gui-set-face-ui", "face [object!] ui [string!]", set_face_ui});
    add({"_gui-init", "", init_routine});
}

}  // namespace gui

namespace gui {

// `to image!` of a face: cells cannot be read back as pixels, so this engine gives no image.
cell_t* face_to_image(cell_t*) { return none::push(); }

void module_init() {
    add_platform_routines();
    register_widget_classes();
    // The loop is reached through these hooks by code outside the UI. pump_events does nothing
    // unless the terminal is active, and quit_in_loop returns false when no loop runs.
    hooks::pump_events = pump_events;
    hooks::quit_in_loop = quit_in_loop;
    hooks::face_to_image = face_to_image;
    // The static local registers the exit handler on the first call only, so calling this again
    // does not make the widgets be released twice.
    static const bool registered = std::atexit(release_widgets_at_exit) == 0;
    (void)registered;
}

}  // namespace gui
