// libFuzzer target over the text UI's input decoder, event routing and text layout. The input
// is cut into chunks (each chunk's length is taken from a byte of the input) that arrive one
// frame apart, some frames bringing nothing; every frame decodes the queue, and what it held is
// routed through a small widget tree (a window, a focusable child holding an all-over one, a
// hidden one), whose handlers answer by the input's bytes and sometimes hide or disable a
// widget. Faults: a crash, a sanitizer report, a queue that keeps more than one unfinished
// sequence, an item out of its ranges. The same bytes, read as text, are then laid out into a
// small cell buffer (with SGR parsing, wrap, clipping) and written as frames, full and by
// changed rows.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target tui-input-fuzz
// Run:    build-fuzz/tests/fuzz/tui-input-fuzz -max_total_time=600 CORPUS
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <string>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/object.h"
#include "evaluator/lexer.h"
#include "program/start.h"
#include "runtime/stack.h"
#include "tui/events-internal.h"
#include "tui/events.h"
#include "tui/input-decode.h"
#include "tui/input-route.h"
#include "tui/screen.h"
#include "tui/text-grid.h"
#include "tui/view-ops.h"

#include "tests/tui/face-fixture.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// ---- the widget tree ----------------------------------------------------------------------

const uint8_t* answers = nullptr;  // the handlers' verdicts, from the input
size_t answers_size = 0, answered = 0;
// The tree lives as long as the process; held from the heap (never destroyed), so the leak check
// at exit, which runs after the engine's tables are destroyed, still reaches it.
std::vector<gui::widget_t*>& tree = *new std::vector<gui::widget_t*>;
std::vector<uint32_t> initial_states;

int answer(int, gui::gui_event_t* e) {
    uint8_t b = answers_size ? answers[answered++ % answers_size] : 0;
    if (b % 13 == 0) e->widget->state ^= gui::WS_HIDDEN;
    if (b % 17 == 0) e->widget->state ^= gui::WS_DISABLED;
    return b % 5 == 0 ? gui::DONE : gui::GO_ON;
}

cell_t make_face(const std::string& fields) { return face_fixture::face(fields); }

gui::widget_t* show(cell_t* f, gui::widget_t* parent) {
    gui::widget_t* w = gui::make_view(f, parent);
    w->event = answer;
    face_fixture::set_state(f, w);
    tree.push_back(w);
    return w;
}

void set_pane(cell_t* parent, std::vector<cell_t> children) {
    cell_t* pane = block::push_only(4);
    for (const cell_t& c : children) block::append_cell(pane, &c);
    *gui::face_field_of(parent, gui::FACE_OBJ_PANE) = *pane;
}

void build_tree() {
    static bool built = false;
    if (built) return;
    built = true;
    start::boot_for_tests();
    gui::init(nullptr);
    cell_t* win = stack::push_slot();
    *win = make_face("type: 'window size: 20x6");
    cell_t* a = stack::push_slot();
    *a = make_face("size: 8x4 offset: 2x1 flags: 'focusable");
    cell_t* b = stack::push_slot();
    *b = make_face("size: 3x2 offset: 1x1 flags: 'all-over");
    cell_t* c = stack::push_slot();
    *c = make_face("size: 4x2 offset: 12x1 visible?: false");
    set_pane(win, {*a, *c});
    set_pane(a, {*b});
    gui::widget_t* ww = show(win, nullptr);
    gui::widget_t* aw = show(a, ww);
    show(b, aw);
    show(c, ww);
    gui::show_window(ww);
    for (gui::widget_t* w : tree) initial_states.push_back(w->state);
}

void decode_in_chunks(const uint8_t* data, size_t size) {
    build_tree();
    answers = data;
    answers_size = size;
    answered = 0;
    for (size_t i = 0; i < tree.size(); ++i) tree[i]->state = initial_states[i];
    gui::reset_input_routing();
    gui::engine.hovered = gui::engine.captured = nullptr;
    gui::engine.pressed.clear();
    gui::input_queue_t q;
    std::vector<gui::input_item_t> items;
    size_t i = 0;
    int64_t now = 0;
    while (i < size) {
        size_t chunk = data[i] % 17;  // 0: a frame without input
        ++i;
        now += 33'000'000;  // a frame
        for (size_t k = 0; k < chunk && i < size; ++k) q.push(data[i++], now);
        items.clear();
        gui::decode(q, now, items);
        check(q.bytes.size() <= gui::max_pending_sequence + 17);
        for (const auto& it : items) gui::route_item(it);
        gui::engine.click_timer += 33;
        for (const auto& it : items) {
            if (it.kind == gui::input_item_t::key) check(it.a >= gui::key_back_tab && it.a <= 0x10FFFF);  // NUL is a key the dispatcher ignores
            else check(it.a >= 0 && it.a <= gui::max_parameter && it.b >= 0 && it.b <= gui::max_parameter);
        }
    }
    // A frame after 50 ms without input empties the queue, whatever it held.
    items.clear();
    gui::decode(q, now + term::sequence_wait_ns, items);
    check(q.bytes.empty());
}

void lay_out(const uint8_t* data, size_t size) {
    if (size < 4) return;
    // Code points from the bytes: pairs above 0x7F become characters beyond Latin-1.
    std::vector<int32_t> text;
    for (size_t i = 4; i < size; ++i) {
        int32_t c = data[i];
        if (c >= 0xF0 && i + 1 < size) c = 0x300 + data[++i] * 0x111;  // marks, CJK, emoji
        text.push_back(c);
    }
    gui::text_view_t view{text.data(), 4, uint32_t(text.size())};
    gui::screen_t s;
    s.resize_and_clear(12, 5);
    gui::text_attrs_t a{.flags = gui::render_sgr | (data[0] & 0x8FF), .para = uint32_t(data[1] & 0x2F)};
    int x = data[2] % 16 - 4, y = data[3] % 8 - 2;
    gui::draw_text(s, view, x, y, {data[0] % 5, data[1] % 3, 3 + data[2] % 12, 2 + data[3] % 5}, a);
    gui::emit_frame(s, {bool(data[0] & 1), data[1] % 12, data[2] % 5});
    gui::draw_text(s, view, y, x, {0, 0, 12, 5}, {.para = gui::para_wrap});
    gui::emit_frame(s, {false, -1, -1});
    gui::text_size_wrapped(view, data[1] % 6);
    gui::text_extent(view, data[2] % 20);
    gui::caret_to_offset(view, data[3], data[0] & 1, data[1] % 8);
    gui::offset_to_caret(view, {data[2] % 9, data[3] % 4}, data[0] & 2, data[1] % 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decode_in_chunks(data, size);
    lay_out(data, size);
    return 0;
}
