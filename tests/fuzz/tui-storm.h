// Actor storms: a window of faces whose actors, reactions and Draw labels change the face tree
// while the engine works (remove themselves or their parent, unview, view another window,
// replace a pane, set text, data, selected, draw, offsets past 2^31), driven without a terminal.
// Input bytes choose the layout, the actors and a run of events; each event goes straight onto
// the engine's input queue, is decoded and routed, and a frame is then rendered into a cell
// buffer sized as an 80x24 terminal, so render walks, Draw and update-UI run after every event.
// Faults: a crash or a sanitizer report (a freed widget read). Shared by the random test
// (tests/tui/storm_test.cpp) and the fuzz target (tests/fuzz/tui_storm_fuzz.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "datatypes/context.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "evaluator/routines.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tui/frame.h"
#include "tui/input-route.h"
#include "tui/render.h"
#include "tui/screen.h"
#include "tui/widgets.h"

namespace storm {

// storm-feed: one event's bytes onto the queue, decoded and routed; then one frame drawn.
inline void feed(cell_t* args) {
    alloc::series_buffer_t* b = series::buffer(args);
    const uint8_t* p = b->head_ptr() + args->w1;
    const uint8_t* end = b->tail_ptr();
    // Arrived long ago: whatever the bytes hold is read now, as it stands.
    gui::input_queue.append(p, size_t(end - p), 0);
    gui::screen.columns = 80;
    gui::screen.rows = 24;
    gui::decode_input(gui::input_queue);
    gui::engine.redraw = true;
    gui::draw_displayed();
}

// storm-halt: asks for a halt as Ctrl-C does; the next call takes it, wherever the engine and the
// scripts are then (a halt asked at the end of an actor or a reaction lands in the code that
// runs after the engine returns). The halt handler runs the script's `halt`, which throws the
// console's halt-request; each event's line catches it. quit_on_halt turns a halt into quit (a
// seed that runs too long is ended so).
inline std::atomic<bool> quit_on_halt{false};
inline void halt_now(cell_t* args) {
    interpreter::request_halt();
    args[0] = cell::unset();
}
inline void run_halt() {
    if (quit_on_halt) rt::throw_code(rt::code_quit);
    cell_t* halt = context::value_of_symbol(static_cast<int32_t>(symbol::make("halt")), context::global);
    if (!halt || cell::type_of(halt) != type::function) return;
    cell_t fn = *halt;
    cell_t* saved = stack::top;
    interpreter::call_with(&fn, nullptr, 0);
    rt::check_pending();
    stack::top = saved;
}

inline void add_routines() {
    routines::add({"storm-feed", "bytes [binary!]", feed});
    routines::add({"storm-halt", "", halt_now});
    interpreter::halt_handler = run_halt;
}

// Reads the input's bytes one at a time; past the end every read is 0.
struct reader_t {
    const uint8_t* data;
    size_t size, i = 0;
    uint32_t next() { return i < size ? data[i++] : 0; }
    bool more() const { return i < size; }
};

// What an actor, a reaction or a label's watcher does to the tree; `face` is the face.
inline const char* const actions[] = {
    "if all [object? face/parent block? face/parent/pane p: find/same face/parent/pane face] [remove p]",
    "if all [object? face/parent object? face/parent/parent block? face/parent/parent/pane "
    "p: find/same face/parent/parent/pane face/parent] [remove p]",
    "unview/all",
    "unview",
    "view/no-wait [text \"w2\" button \"b\" on-over [unview] field \"f\"]",
    "if object? face/parent [face/parent/pane: layout/only [button \"r\" on-over [unview/all] "
    "text \"t\" on-down [face/text: \"d\"]]]",
    "face/text: \"tx\"",
    "face/data: 30%",
    "face/data: [\"a\" \"b\" \"c\"]",
    "face/selected: 2",
    "face/selected: none",
    "face/draw: [pen red box 0x0 3x1 circle 1x1 2]",
    "face/draw: [circle 0x0 1073741824 ellipse 2147483000x0 2147483000x9]",
    "face/offset: 2147483000x2147483000",
    "face/size: 2147483000x3",
    "face/offset: 1x1",
    "face/visible?: not face/visible?",
    "face/enabled?: false",
    "face/pane: none",
    "if object? face/parent [append face/parent/pane make face! [type: 'base size: 3x1 "
    "actors: object [on-over: func [face event] [unview/all]]]]",
    "show face",
    "if object? face/parent [face/parent/selected: face]",
    "recycle",
    "lab/mark: 1",  // last: the label's own watcher does not run it (it would only recurse)
};
constexpr size_t action_count = std::size(actions);

// The lifetime storms add these: a second window `w2` shown, filled, closed and re-shown while
// windows close (the focus handlers run while a window is destroyed), faces moved between
// windows, halts at any step, reactions that replace or shorten the text being edited, and a
// blocking view nested in the actor that rebuilds its own pane on a timer.
inline const char* const lifetime_actions[] = {
    "view/no-wait w2",
    "unview/only w2",
    "if block? w2/pane [append w2/pane make face! [type: 'field size: 4x1 text: copy \"n\"]]",
    "if all [object? face/parent block? face/parent/pane p: find/same face/parent/pane face "
    "block? w2/pane] [remove p append w2/pane face]",
    "if object? face/parent [show face/parent]",
    "face/offset: 3x1 show face",
    "storm-halt",
    "storm-halt",
    "if string? face/text [face/text: copy \"r\"]",
    "if all [string? face/text 1 < length? face/text] [clear skip face/text 1]",
    // One dialog at a time (its window's focus handlers may ask for another), three a storm:
    // each runs in real time.
    "unless any [nk nd > 2] [nd: nd + 1 nk: 0 view make face! [type: 'window size: 30x6 rate: 100 "
    "pane: layout/only [p: panel 20x4 []] actors: object [on-time: func [f e] [nk: nk + 1 "
    "if object? p [p/pane: layout/only [text \"n\" field \"m\" button \"o\"]] if nk > 2 "
    "[unview/only f]]]] nk: none]",
};

// The lifetime storms draw every other action from their own list.
inline bool lifetime = false;

// A label's watcher never runs the base list's last action.
inline std::string action(reader_t& r, size_t count = action_count) {
    if (lifetime && r.next() % 2) return lifetime_actions[r.next() % std::size(lifetime_actions)];
    return actions[r.next() % count];
}

// A face of the layout with its actors (VID).
inline std::string face_spec(reader_t& r, int depth, int& names) {
    static const char* const styles[] = {
        "button \"b\"", "text \"t\"", "base 4x2", "field \"f\"", "progress 8 40%",
        "text-list 8x3 data [\"x\" \"y\" \"z\"]", "radio \"r\"", "check \"c\"",
        "rich-text \"rt\" 6x1 data [1x1 bold]", "area 8x2", "toggle \"g\"",
    };
    static const char* const events[] = {"on-over", "on-down", "on-up", "on-click", "on-key",
                                         "on-focus", "on-unfocus", "on-wheel", "on-change"};
    std::string name = "f" + std::to_string(++names);
    std::string s = name + ": ";
    uint32_t kind = r.next() % 14;
    if (kind >= 11 && depth < 2) {
        // A panel (or group-box) of its own faces.
        s += kind == 13 ? "group-box 20x5 [" : "panel 30x6 [";
        for (uint32_t n = 1 + r.next() % 3; n > 0; n--) s += face_spec(r, depth + 1, names) + " ";
        s += "]";
    } else {
        s += styles[kind % std::size(styles)];
    }
    if (r.next() % 2) s += " with [flags: [all-over focusable]]";
    if (r.next() % 3 == 0) s += " draw [pen blue mark: box 0x0 2x1]";
    for (uint32_t n = r.next() % 3; n > 0; n--) {
        s += std::string(" ") + events[r.next() % std::size(events)] + " [" + action(r) + "]";
    }
    // A reaction on the face's own text (a progress sets it while its widget is made, a field
    // while it is edited).
    if (r.next() % 4 == 0) s += " react [if " + name + "/text [face: " + name + " " + action(r) + "]]";
    // A field or area whose reaction replaces or shortens the text being edited.
    if (lifetime && (kind == 3 || kind == 9) && r.next() % 2) {
        s += " react [if all [string? " + name + "/text 2 < length? " + name + "/text] [" +
             (r.next() % 2 ? name + "/text: copy \"r\"" : "clear skip " + name + "/text 1") + "]]";
    }
    return s;
}

// One event: a key, or a mouse report (motion, press, release, wheel) at a cell of 80x24.
inline std::string event(reader_t& r) {
    uint32_t k = r.next() % 8, x = 1 + r.next() % 40, y = 1 + r.next() % 12;
    std::string seq;
    switch (k) {
        case 0: seq = "\t"; break;
        case 1: seq = "a"; break;
        case 2: seq = "\r"; break;
        case 3: seq = "\x1b[<0;" + std::to_string(x) + ";" + std::to_string(y) + "M"; break;
        case 4: seq = "\x1b[<0;" + std::to_string(x) + ";" + std::to_string(y) + "m"; break;
        case 5: seq = "\x1b[<64;" + std::to_string(x) + ";" + std::to_string(y) + "M"; break;
        default: seq = "\x1b[<35;" + std::to_string(x) + ";" + std::to_string(y) + "M"; break;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "storm-feed #{";
    for (unsigned char c : seq) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s + "}\n";
}

// The script of an input: a watcher object for the Draw labels, the window, then the events
// (a closed window is opened again, so later events still meet faces).
inline std::string script_of(const uint8_t* data, size_t size) {
    reader_t r{data, size};
    if (r.more()) r.next();  // the runner's collector setting
    std::string layout;
    int names = 0;
    for (uint32_t n = 2 + r.next() % 5; n > 0; n--) layout += face_spec(r, 0, names) + "\n";
    std::string s =
        "unview/all system/view/platform/mouse-event?: true\n"
        "pick-face: function [] [w: all [block? system/view/screens "
        "last head system/view/screens/1/pane] loop 2 [if all [object? w block? w/pane "
        "not empty? w/pane] [w: random/only w/pane]] w]\n"
        "lab: make object! [mark: 0 on-change*: func [word old new /local face] [face: pick-face " +
        action(r, action_count - 1) + "]]\n"
        "win-spec: [\n" + layout + "]\n"
        "halt: does [throw/name 'halt-request 'console]\n"
        "w2: layout [text \"w2\" field \"g\"] nk: none nd: 0\n"
        "open: does [if any [none? system/view/screens empty? head system/view/screens/1/pane] "
        "[try [view/no-wait bind copy/deep win-spec lab]]]\n"
        "catch/name [open] 'console\n";
    // A halt that lands in the line's own code (the event, or the opening) ends that line only.
    for (int n = 0; n < 60 && r.more(); n++) {
        s += "catch/name [try [" + event(r) + "] open] 'console\n";
    }
    s += "catch/name [unview/all] 'console unview/all\n";
    return s;
}

}  // namespace storm
