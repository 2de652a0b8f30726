// Actor storms: a window of faces whose actors, reactions and Draw labels change the face tree
// while the engine works (remove themselves or their parent, unview, view another window,
// replace a pane, set text, data, selected, draw, offsets past 2^31), driven without a terminal.
// Input bytes choose the layout, the actors and a run of events; each event goes straight onto
// the engine's input queue, is decoded and routed, and a frame is then rendered into a cell
// buffer sized as an 80x24 terminal, so render walks, Draw and update-UI run after every event.
// Faults: a crash or a sanitizer report (a freed widget read). Shared by the random test
// (tests/tui/storm_test.cpp) and the fuzz target (tests/fuzz/tui_storm_fuzz.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "datatypes/series.h"
#include "evaluator/routines.h"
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

inline void add_routines() { routines::add({"storm-feed", "bytes [binary!]", feed}); }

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

inline std::string action(reader_t& r, size_t count = action_count) { return actions[r.next() % count]; }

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
    // A reaction on the face's own text (a progress sets it while its widget is made).
    if (r.next() % 4 == 0) s += " react [if " + name + "/text [face: " + name + " " + action(r) + "]]";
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
        "open: does [if any [none? system/view/screens empty? head system/view/screens/1/pane] "
        "[try [view/no-wait bind copy/deep win-spec lab]]]\n"
        "open\n";
    for (int n = 0; n < 60 && r.more(); n++) {
        s += "try [" + event(r) + "] open\n";
    }
    s += "unview/all\n";
    return s;
}

}  // namespace storm
