// Input routing on faces made without View: each widget's own event handler records what
// reaches it, and a stand-in for `system/view/awake` the flags the event then carries. A window
// 20x5 holds A (2x1, 6x3, focusable), which holds B (1x1, 2x1): B spans columns 4-5 of row 2 in
// window cells, A columns 2-7 of rows 1-3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "evaluator/lexer.h"
#include "evaluator/routines.h"
#include "program/start.h"
#include "runtime/stack.h"
#include "tui/events-internal.h"
#include "tui/events.h"
#include "tui/input-route.h"
#include "tui/screen.h"
#include "tui/view-ops.h"

#include "tests/tui/face-fixture.h"

namespace {

using namespace gui;

std::vector<std::pair<char, int>> seen;  // (widget name, event type)
std::vector<uint32_t> seen_flags;          // the flags each of them reached awake with
widget_t *win_w, *a_w, *b_w;

int record(int type, gui_event_t* e) {
    char name = e->widget == b_w ? 'B' : e->widget == a_w ? 'A' : 'W';
    seen.push_back({name, type});
    seen_flags.push_back(0);
    return GO_ON;
}

// The awake of the tests: a widget's handler runs just before its event reaches awake, so the
// flags belong to the last event recorded. Registered before the run time starts, as every
// routine is.
void awake(cell_t* args) {
    if (!seen_flags.empty()) seen_flags.back() = args[0].w3;
}
const bool awake_added = (routines::add({"route-test-awake", "event", awake}), true);

// An object of the construct spec `fields`, kept on the stack.
cell_t object_of(const std::string& fields) {
    cell_t* spec = stack::push_slot();
    *spec = cell::none();
    lexer::scan(spec, reinterpret_cast<const uint8_t*>(fields.data()), static_cast<uint32_t>(fields.size()));
    return *object::construct(spec, nullptr, false);
}

void set_field(cell_t* obj, const char* name, const cell_t& value) {
    cell_t word = cell::word(symbol::make(name));
    *object::select_value(obj, &word) = value;
}

struct Route : ::testing::Test {
    cell_t* base = nullptr;
    cell_t win, a, b;
    cell_t saved_system;

    cell_t face(const std::string& fields) { return face_fixture::face(fields); }
    widget_t* show(cell_t& f, widget_t* parent) {
        widget_t* w = make_view(&f, parent);
        w->event = record;
        face_fixture::set_state(&f, w);
        return w;
    }
    void pane(cell_t& parent, const cell_t& child) {
        cell_t* p = block::push_only(4);
        block::append_cell(p, &child);
        *face_field_of(&parent, FACE_OBJ_PANE) = *p;
    }
    void SetUp() override {
        start::boot_for_tests();
        base = stack::top;
        init(nullptr);
        // system/view/awake: the stand-in above, for the time of the test.
        cell_t* before = context::value_of_symbol(symbol::make("system"), context::global);
        saved_system = before ? *before : cell::none();
        cell_t view = object_of("awake: none");
        set_field(&view, "awake", *context::value_of_symbol(symbol::make("route-test-awake"), context::global));
        cell_t system = object_of("view: none");
        set_field(&system, "view", view);
        context::set_global(symbol::make("system"), &system);
        reset_input_routing();
        screen.reset();
        win = face("type: 'window size: 20x5");
        a = face("size: 6x3 offset: 2x1 flags: 'focusable");
        b = face("size: 2x1 offset: 1x1");
        pane(win, a);
        pane(a, b);
        win_w = show(win, nullptr);
        a_w = show(a, win_w);
        b_w = show(b, a_w);
        show_window(win_w);
        engine.focused = nullptr;
        a_w->state &= ~uint32_t(WS_FOCUSED);
        clear();
    }
    void TearDown() override {
        destroy_view(&win, false);
        context::set_global(symbol::make("system"), &saved_system);
        stack::top = base;
    }
    void clear() {
        seen.clear();
        seen_flags.clear();
    }
    // SGR mouse reports, 1-based column and row.
    void mouse(int b, int col, int row, bool release = false) { route_item({input_item_t::mouse, release, b, col, row}); }
    void click(int col, int row) {
        mouse(0, col, row);
        mouse(0, col, row, true);
    }
    std::string events(char who) {
        std::string s;
        for (auto [w, t] : seen)
            if (w == who) s += std::to_string(t) + " ";
        return s;
    }
    // The same, each event that carried `away` marked so.
    std::string heard(char who) {
        std::string s;
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].first == who)
                s += std::to_string(seen[i].second) + (seen_flags[i] & EF_AWAY ? "away " : " ");
        return s;
    }
};

constexpr const char* over = "12 ";

TEST_F(Route, ClicksAndADoubleClick) {
    click(5, 3);  // B
    // The press hovers the path down first; press and release go up from B; each pressed
    // widget that the release reaches makes a click.
    EXPECT_EQ(events('B'), "12 1 2 9 ");
    EXPECT_EQ(events('A'), "12 1 2 9 ");
    EXPECT_EQ(events('W'), "12 1 2 9 ");
    EXPECT_EQ(engine.click_state, 2);
    // Again within 500 ms of the click clock: a double click, from B up.
    clear();
    engine.click_timer = 300;
    click(5, 3);
    EXPECT_EQ(events('B'), "1 2 9 10 ");
    EXPECT_EQ(events('A'), "1 2 9 10 ");
    EXPECT_EQ(engine.click_state, 0);
    // A third click starts over: a click alone.
    clear();
    click(5, 3);
    EXPECT_EQ(events('B'), "1 2 9 ");
    // Too late for a double click.
    clear();
    engine.click_timer = 600;
    click(5, 3);
    EXPECT_EQ(events('B'), "1 2 9 ");
    EXPECT_EQ(engine.focused, nullptr);  // B is not focusable: the focus stays
}

TEST_F(Route, AFocusableFaceTakesTheFocusAfterItsClick) {
    click(3, 2);  // A, outside B
    EXPECT_EQ(events('A'), "12 1 2 9 17 ");
    EXPECT_EQ(engine.focused, a_w);
    EXPECT_EQ(events('B'), "");
}

TEST_F(Route, HoverAndAway) {
    mouse(35, 5, 3);  // motion onto B: the path down gets over
    EXPECT_EQ(events('B'), "12 ");
    EXPECT_EQ(engine.hovered, b_w);
    clear();
    mouse(35, 3, 3);  // from B out onto A: B hears it left, A (its ancestor) hears nothing new
    EXPECT_EQ(events('B'), "12 ");
    EXPECT_EQ(events('A'), "");
    EXPECT_EQ(engine.hovered, a_w);
    clear();
    mouse(35, 5, 3);  // back into B: B only
    EXPECT_EQ(events('B'), "12 ");
    EXPECT_EQ(events('A'), "");
    clear();
    mouse(35, 5, 3);  // a move inside: nothing, unless all-over
    EXPECT_EQ(events('B'), "");
    b_w->state |= WS_ALL_OVER;
    mouse(35, 6, 3);
    EXPECT_EQ(events('B'), "12 ");
}

TEST_F(Route, ADragTalksToTheCapturedWidgetOnly) {
    mouse(0, 5, 3);  // press on B
    EXPECT_EQ(engine.captured, b_w);
    clear();
    mouse(32, 12, 4);  // drag out onto the window
    EXPECT_TRUE(b_w->state & WS_AWAY);
    EXPECT_EQ(heard('B'), "12away ");  // over with away, once
    EXPECT_EQ(events('A'), "");     // a drag's over reaches no other widget
    clear();
    mouse(32, 13, 4);
    EXPECT_EQ(events('B'), "");
    mouse(0, 13, 4, true);  // the release goes to B alone: no click
    EXPECT_EQ(events('B'), "2 ");
    EXPECT_EQ(events('A'), "");
    EXPECT_EQ(engine.captured, nullptr);
    EXPECT_TRUE(engine.pressed.empty());
}

// A widget that follows every move (a face being dragged) hears of each move while its press
// holds: the move that leaves it carries `away`, once, however far the pointer jumped; the
// moves after it are plain, so a drag goes on outside the face.
TEST_F(Route, AnAllOverCapturedWidgetHearsEveryMoveOutsideItPlain) {
    b_w->state |= WS_ALL_OVER;
    mouse(0, 4, 3);  // press on B
    clear();
    mouse(32, 5, 3);  // one cell, still inside
    EXPECT_EQ(heard('B'), "12 ");
    clear();
    mouse(32, 12, 4);  // out onto the window in one jump
    EXPECT_EQ(heard('B'), "12away ");
    EXPECT_TRUE(b_w->state & WS_AWAY);
    clear();
    mouse(32, 13, 4);
    mouse(32, 15, 5);
    EXPECT_EQ(heard('B'), "12 12 ");
    EXPECT_EQ(heard('A') + heard('W'), "");
    clear();
    mouse(32, 4, 3);  // back inside: entered, then followed; the mark goes
    EXPECT_EQ(heard('B'), "12 12 ");
    EXPECT_FALSE(b_w->state & WS_AWAY);
    clear();
    mouse(32, 3, 3);  // out onto A, B's hovered parent: away once, from the leave
    EXPECT_EQ(heard('B'), "12away ");
    clear();
    mouse(0, 3, 3, true);  // the release goes to B alone
    EXPECT_EQ(heard('B'), "2 ");
    EXPECT_EQ(engine.captured, nullptr);
}

TEST_F(Route, ReportsThatGiveNoEvent) {
    mouse(128, 5, 3);  // b >= 128
    mouse(66, 5, 3);  // horizontal wheel
    EXPECT_EQ(seen.size(), 0u);
    engine.displayed = nullptr;  // no window displayed
    click(5, 3);
    EXPECT_EQ(seen.size(), 0u);
}

TEST_F(Route, KeysGoToTheFocusedWidget) {
    set_focus(a_w);
    clear();
    route_item({input_item_t::key, false, 'x', 0, 0});
    route_item({input_item_t::key, false, 0, 0, 0});  // NUL: nothing
    EXPECT_EQ(events('A'), "13 ");
    a_w->state |= WS_DISABLED;
    route_item({input_item_t::key, false, 'y', 0, 0});
    EXPECT_EQ(events('A'), "13 ");
}

TEST_F(Route, CursorReportsPlaceTheInlineUi) {
    screen.rows = 24;
    screen.columns = 80;
    route_item({input_item_t::cursor_report, false, 99999, 5, 0});
    EXPECT_EQ(screen.origin_row, 23);
    EXPECT_EQ(screen.origin_col, 4);
    route_item({input_item_t::cursor_report, false, 0, 0, 0});
    EXPECT_EQ(screen.origin_row, 0);
    // Mouse rows count from the UI's origin row.
    route_item({input_item_t::cursor_report, false, 11, 1, 0});
    click(5, 13);
    EXPECT_EQ(events('B'), "12 1 2 9 ");
}

}  // namespace
