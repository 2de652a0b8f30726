// The engine's widget table, focus, timers and event records, on faces made without View: the
// widgets' own event handlers record what reaches them (no `system/view/awake` is defined here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "evaluator/lexer.h"
#include "program/start.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"
#include "tui/draw-plot.h"
#include "tui/draw.h"
#include "tui/events.h"
#include "tui/image-cells.h"
#include "tui/render.h"
#include "tui/screen.h"
#include "tui/view-ops.h"
#include "tui/widgets.h"

#include "tests/tui/face-fixture.h"

namespace {

using namespace gui;

std::vector<std::pair<uint32_t, int>> seen;  // (widget handle, event type)

int record_event(int type, gui_event_t* e) {
    seen.push_back({handle_of(e->widget), type});
    return GO_ON;
}

struct Engine : ::testing::Test {
    cell_t* base = nullptr;
    void SetUp() override {
        start::boot_for_tests();
        base = stack::top;
        init(nullptr);
        seen.clear();
    }
    void TearDown() override {
        for (widget_t* w : widget_table)
            if (w && w->parent == nullptr) destroy_view(&w->face, false);
        stack::top = base;
    }

    // A face! of 25 fields from `fields` (a construct spec: its values are not evaluated).
    cell_t face(const std::string& fields) { return face_fixture::face(fields); }
    // Makes the face's widget under parent and gives the face its state block.
    widget_t* show(cell_t& f, widget_t* parent = nullptr) {
        widget_t* w = make_view(&f, parent);
        w->event = record_event;
        face_fixture::set_state(&f, w);
        return w;
    }
    void set_pane(cell_t& parent, std::vector<cell_t> children) {
        cell_t* pane = block::push_only(4);
        for (const cell_t& c : children) block::append_cell(pane, &c);
        *face_field_of(&parent, FACE_OBJ_PANE) = *pane;
    }
};

TEST_F(Engine, HandleOfADestroyedWidgetIsIgnored) {
    cell_t win = face("type: 'window size: 20x5 offset: 30x10");
    widget_t* w = show(win);
    uint32_t h = handle_of(w);
    EXPECT_EQ(widget_of(h), w);
    // A window starts at the top-left, in the face too.
    const cell_t* offset = face_field_of(&win, FACE_OBJ_OFFSET);
    EXPECT_TRUE(cell::is(offset, type::pair) && offset->w2 == 0 && offset->w3 == 0);
    destroy_view(&win, false);
    EXPECT_TRUE(cell::is(face_field_of(&win, FACE_OBJ_STATE), type::none));
    EXPECT_EQ(widget_of(h), nullptr);
    show_window(widget_of(h));  // nothing to follow
    // The freed slot is reused under a new generation: the old handle stays dead.
    cell_t other = face("type: 'window size: 5x5");
    widget_t* w2 = show(other);
    EXPECT_EQ(w2->slot, h & 0xFFFFF);
    EXPECT_EQ(widget_of(h), nullptr);
    EXPECT_EQ(widget_of(handle_of(w2)), w2);
    EXPECT_EQ(widget_of(0), nullptr);
}

TEST_F(Engine, FirstFocusableFaceTakesTheFocusWhenShown) {
    cell_t win = face("type: 'window size: 20x5");
    cell_t a = face("type: 'field size: 5x1 flags: focusable");
    cell_t b = face("type: 'field size: 5x1 offset: 0x2 flags: [focusable]");
    set_pane(win, {a, b});
    widget_t* ww = show(win);
    widget_t* wa = show(a, ww);
    widget_t* wb = show(b, ww);
    show_window(ww);
    EXPECT_TRUE(has_focus_q(wa));
    EXPECT_FALSE(has_focus_q(wb));
    EXPECT_EQ(engine.displayed, ww->window());
    // The window widget held the focus silently until then; it loses it with an event.
    std::vector<std::pair<uint32_t, int>> expected{{handle_of(ww), EVT_UNFOCUS}, {handle_of(wa), EVT_FOCUS}};
    EXPECT_EQ(seen, expected);
    // Destroying the focused field gives the focus to the window, without events.
    seen.clear();
    destroy_view(&a, false);
    EXPECT_TRUE(has_focus_q(ww));
    EXPECT_TRUE(seen.empty());
}

// Marks a changed facet in face/state/2, as the face's watcher does.
void mark(cell_t& f, face_field field) {
    cell_t* state = face_field_of(&f, FACE_OBJ_STATE);
    block::ts_abs_at(state, state->w1 + 1)->w2 |= facet_bit(field);
}

TEST_F(Engine, AFocusedFaceHiddenOrDestroyedLeavesItsWindowToSettleTheFocus) {
    cell_t win = face("type: 'window size: 20x5");
    cell_t panel = face("type: 'panel size: 10x2");
    cell_t a = face("type: 'field size: 5x1 flags: focusable");
    cell_t b = face("type: 'field size: 5x1 offset: 0x3 flags: focusable");
    set_pane(win, {panel, b});
    set_pane(panel, {a});
    widget_t* ww = show(win);
    widget_t* wp = show(panel, ww);
    widget_t* wa = show(a, wp);
    widget_t* wb = show(b, ww);
    show_window(ww);
    ASSERT_TRUE(has_focus_q(wa));
    // The panel around the focused field hidden: the field keeps the focus until the window
    // settles it; with no View to find a face shown (no tui-focus-lost), the window takes it.
    *face_field_of(&panel, FACE_OBJ_VISIBLE) = cell::logic(false);
    mark(panel, FACE_OBJ_VISIBLE);
    update_view(&panel);
    EXPECT_TRUE(has_focus_q(wa));
    EXPECT_TRUE(ww->window()->focus_lost);
    seen.clear();
    settle_focus();
    EXPECT_FALSE(ww->window()->focus_lost);
    EXPECT_TRUE(has_focus_q(ww));
    std::vector<std::pair<uint32_t, int>> expected{{handle_of(wa), EVT_UNFOCUS}, {handle_of(ww), EVT_FOCUS}};
    EXPECT_EQ(seen, expected);
    // The focused field destroyed: the window takes the focus silently and remembers itself,
    // so a focusable face made next does not take it before the window settles it.
    set_focus(wb);
    destroy_view(&b, false);
    EXPECT_TRUE(has_focus_q(ww));
    EXPECT_EQ(ww->window()->focus, ww);
    EXPECT_TRUE(ww->window()->focus_lost);
    cell_t c = face("type: 'field size: 5x1 offset: 0x4 flags: focusable");
    widget_t* wc = show(c, ww);
    EXPECT_FALSE(has_focus_q(wc));
    // A script that set the focus meanwhile is left alone.
    set_focus(wc);
    seen.clear();
    settle_focus();
    EXPECT_TRUE(has_focus_q(wc));
    EXPECT_TRUE(seen.empty());
}

TEST_F(Engine, UpdateViewAppliesTheMarkedFacets) {
    // Each window shown as it is made (the newest is topmost).
    cell_t low = face("type: 'window size: 10x2"), top = face("type: 'window size: 10x2");
    widget_t* wl = show(low);
    show_window(wl);
    widget_t* wt = show(top);
    show_window(wt);
    EXPECT_EQ(engine.displayed, wt->window());
    show_window(wl);  // a lower window does not come forward
    EXPECT_EQ(engine.displayed, wt->window());
    cell_t child = face("size: 2x1 offset: 1x1");
    set_pane(top, {child});
    widget_t* wc = show(child, wt);
    *face_field_of(&child, FACE_OBJ_OFFSET) = {type::pair, 0, 3, 0};
    *face_field_of(&child, FACE_OBJ_ENABLED) = cell::logic(false);
    *face_field_of(&child, FACE_OBJ_COLOR) = cell::none();  // unmarked: nothing to apply
    mark(child, FACE_OBJ_OFFSET);
    mark(child, FACE_OBJ_ENABLED);
    update_view(&child);
    EXPECT_EQ(block::ts_abs_at(face_field_of(&child, FACE_OBJ_STATE), 1)->w2, 0u);
    EXPECT_EQ(wc->x, 3.0f);
    EXPECT_EQ(wc->right, 5.0f);  // the width is kept
    EXPECT_TRUE(wc->state & WS_DISABLED);
    // Hiding the displayed window displays the visible one below it.
    *face_field_of(&top, FACE_OBJ_VISIBLE) = cell::logic(false);
    mark(top, FACE_OBJ_VISIBLE);
    update_view(&top);
    EXPECT_EQ(engine.displayed, wl->window());
    // A face without a widget is left alone.
    cell_t never = face("size: 1x1");
    update_view(&never);
}

TEST_F(Engine, HitTestSkipsHiddenChildrenAndPrefersTheLaterOne) {
    cell_t win = face("type: 'window size: 20x5");
    cell_t low = face("size: 4x4 offset: 0x0");
    cell_t high = face("size: 2x2 offset: 1x1");
    cell_t hidden = face("size: 4x4 offset: 0x0 visible?: false");
    set_pane(win, {low, high, hidden});
    widget_t* ww = show(win);
    widget_t* wl = show(low, ww);
    widget_t* wh = show(high, ww);
    show(hidden, ww);
    EXPECT_EQ(hit_test(ww, 1.5f, 1.5f), wh);
    EXPECT_EQ(hit_test(ww, 3.0f, 0.0f), wl);
    EXPECT_EQ(hit_test(ww, 4.0f, 0.0f), nullptr);  // right edge is outside
}

TEST_F(Engine, FlagsAndRatesAreChecked) {
    struct {
        const char* flags;
        uint32_t bits;
    } ok[] = {{"none", 0}, {"[]", 0}, {"all-over", FF_ALL_OVER},
              {"[focusable Password modal]", FF_FOCUSABLE | FF_PASSWORD | FF_MODAL}};
    for (auto& c : ok) {
        cell_t f = face(std::string("flags: ") + c.flags);
        EXPECT_EQ(get_flags(face_field_of(&f, FACE_OBJ_FLAGS)), c.bits) << c.flags;
    }
    for (const char* bad : {"[focusable bogus]", "bogus", "[focusable 3]"}) {
        cell_t f = face(std::string("flags: ") + bad);
        EXPECT_FALSE(stack::attempt([&] { make_view(&f, nullptr); })) << bad;
    }
    struct {
        const char* rate;
        int32_t period;
    } rates[] = {{"none", 0}, {"10", 100}, {"3", 333}, {"0:0:2", 2000}, {"5000", 1}};
    for (auto& r : rates) {
        cell_t f = face(std::string("rate: ") + r.rate);
        EXPECT_EQ(rate_period(face_field_of(&f, FACE_OBJ_RATE)), r.period) << r.rate;
    }
    size_t before = widget_table.size();
    int timers = timer_count();
    for (const char* bad : {"0", "-1", "0:0:0", "\"x\"", "1.5"}) {
        cell_t f = face(std::string("type: 'window rate: ") + bad);
        EXPECT_FALSE(stack::attempt([&] { make_view(&f, nullptr); })) << bad;
    }
    // A bad rate leaves no widget, window or timer behind.
    EXPECT_EQ(widget_table.size(), before);
    EXPECT_TRUE(engine.windows.empty());
    EXPECT_EQ(timer_count(), timers);
}

int time_events() {
    int n = 0;
    for (auto& s : seen) n += s.second == EVT_TIME;
    return n;
}

TEST_F(Engine, TimersRunByRealTimeAndFireOnceAFrame) {
    cell_t f = face("type: 'window rate: 10");
    widget_t* w = show(f);
    // 10 s of frames of 33 ms, then 10 s of uneven ones: 100 ticks each.
    int64_t t = platform::monotonic_ns();
    for (int i = 0; i < 303; i++) run_timers(t += 33000000);
    EXPECT_EQ(time_events(), 99);  // 9.999 s
    run_timers(t += 1000000);
    for (int i = 0; i < 200; i++) run_timers(t += (i % 2 ? 20000000 : 80000000));
    EXPECT_EQ(time_events(), 200);  // 20 s
    // A long stall fires once, and the remainder kept is at most one period.
    seen.clear();
    run_timers(t += 5000000000LL);
    EXPECT_EQ(time_events(), 1);
    run_timers(t += 1);
    EXPECT_EQ(time_events(), 2);
    run_timers(t += 1);
    EXPECT_EQ(time_events(), 2);
    uint32_t h = handle_of(w);
    destroy_view(&f, false);
    EXPECT_EQ(widget_of(h), nullptr);
    run_timers(t += 1000000000);
    EXPECT_EQ(time_events(), 2);
}

// Handlers that change the timer list while a pass runs.
std::vector<widget_t*> timer_widgets;
int removes_next(int type, gui_event_t* e) {
    record_event(type, e);
    if (type == EVT_TIME) remove_timer(timer_widgets[1]);
    return GO_ON;
}
int remakes_own(int type, gui_event_t* e) {
    record_event(type, e);
    if (type == EVT_TIME) {
        remove_timer(e->widget);
        add_timer(e->widget, 10);
    }
    return GO_ON;
}

TEST_F(Engine, TimersChangedByTheirCallbacks) {
    cell_t a = face("type: 'window rate: 10"), b = face("type: 'window rate: 10"),
           c = face("type: 'window rate: 10");
    timer_widgets = {show(a), show(b), show(c)};
    timer_widgets[0]->event = removes_next;
    timer_widgets[2]->event = remakes_own;
    int64_t t = platform::monotonic_ns() + 100000000;
    run_timers(t);
    // a removed b's timer before b's turn: b never fires; c keeps its tick and its new timer
    // waits for the next pass.
    std::vector<std::pair<uint32_t, int>> expected{{handle_of(timer_widgets[0]), EVT_TIME},
                                                   {handle_of(timer_widgets[2]), EVT_TIME}};
    EXPECT_EQ(seen, expected);
    seen.clear();
    run_timers(t += 10000000);
    expected = {{handle_of(timer_widgets[2]), EVT_TIME}};
    EXPECT_EQ(seen, expected);
}

size_t live_widgets() {
    size_t n = 0;
    for_each_widget([&](widget_t*) { n++; });
    return n;
}

TEST_F(Engine, AWidgetDestroyedDuringAWalkWaitsForIt) {
    cell_t win = face("type: 'window size: 20x5");
    cell_t a = face("type: 'base size: 5x1");
    set_pane(win, {a});
    widget_t* ww = show(win);
    widget_t* wa = show(a, ww);
    uint32_t ha = handle_of(wa), hw = handle_of(ww);
    {
        walk_t outer;
        {
            walk_t inner;
            destroy_view(&win, false);
        }
        // Gone at once for everyone, but its record is still there for the walk holding it.
        EXPECT_EQ(widget_of(ha), nullptr);
        EXPECT_EQ(widget_of(hw), nullptr);
        EXPECT_TRUE(cell::is(face_field_of(&a, FACE_OBJ_STATE), type::none));
        EXPECT_TRUE(engine.windows.empty());
        EXPECT_EQ(parked_count(), 2u);
        EXPECT_EQ(wa->parent, ww);  // both parked: the walk may still climb from one to the other
    }
    EXPECT_EQ(parked_count(), 0u);
}

TEST_F(Engine, AFailedMakeLeavesNoWidget) {
    cell_t win = face("type: 'window size: 20x5");
    widget_t* ww = show(win);
    size_t before = live_widgets();
    cell_t bad = face("type: 'rich-text text: \"xy\" size: 6x1 data: [1x2 nosuch]");
    EXPECT_FALSE(stack::attempt([&] { make_view(&bad, ww); }));
    EXPECT_EQ(live_widgets(), before);
    EXPECT_EQ(engine.last_made, nullptr);
    // Not a face: refused before any field is read.
    cell_t* spec = stack::push_slot();
    *spec = cell::none();
    const char text[] = "type: 'window text: \"t\"";
    lexer::scan(spec, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    cell_t other = *object::construct(spec, nullptr, false);
    EXPECT_FALSE(face_q(&other));
    EXPECT_TRUE(face_q(&win));
}

// A window's destroy takes what was made under it that its pane does not reach: a face whose
// removal from the pane waits (auto-sync off), and a widget whose face was never given it (a
// show that failed between making it and naming it).
TEST_F(Engine, ADestroyTakesWhatWasMadeUnderIt) {
    cell_t win = face("type: 'window size: 20x5");
    cell_t panel = face("type: 'panel size: 10x3");
    cell_t left = face("type: 'base size: 1x1");
    cell_t unnamed = face("type: 'base size: 1x1");
    set_pane(win, {panel});
    size_t before = live_widgets();
    widget_t* ww = show(win);
    widget_t* wp = show(panel, ww);
    uint32_t hl = handle_of(show(left, wp));
    uint32_t hu = handle_of(make_view(&unnamed, ww));
    destroy_view(&win, false);
    EXPECT_EQ(widget_of(hl), nullptr);
    EXPECT_EQ(widget_of(hu), nullptr);
    EXPECT_TRUE(cell::is(face_field_of(&left, FACE_OBJ_STATE), type::none));
    EXPECT_TRUE(cell::is(face_field_of(&unnamed, FACE_OBJ_STATE), type::none));
    EXPECT_EQ(live_widgets(), before);
}

TEST_F(Engine, CoordinatesPastTwoToThe31) {
    cell_t win = face("type: 'window size: 80x24");
    cell_t far = face("type: 'base size: 2147483000x5 offset: 2147483000x2147483000 text: \"x\" "
                      "color: 1.2.3 draw: [box 0x0 5x5]");
    cell_t wide = face("type: 'base size: 2147483000x2147483000 offset: 3x1 text: \"y\" "
                       "draw: [circle 1x1 1073741824 circle 0x0 2147483647.0 "
                       "ellipse 2147483000x0 2147483000x2147483000 ellipse -2147483000x-5 2147483647x9]");
    set_pane(win, {far, wide});
    widget_t* ww = show(win);
    show(far, ww);
    widget_t* wide_w = show(wide, ww);
    screen.resize_and_clear(80, 24);
    render_tree(ww);
    // The far face shows nothing; the wide one fills from its offset to the buffer's edge.
    EXPECT_EQ(screen.row(0)[0].bg, 0u);
    EXPECT_EQ(screen.row(1)[3].ch, uint32_t('y'));
    clip_t c = clip_of(1 << 29, 1 << 29, wide_w);
    EXPECT_TRUE(c.empty());
    c = clip_of(3, 1, wide_w);
    EXPECT_EQ(c.right, 80);
    EXPECT_EQ(c.bottom, 24);
}

// An image face's cells belong to its widget: made at a render, forgotten when the image
// changes, freed with the widget (the sanitizer build's leak check sees one that is not).
TEST_F(Engine, AnImageFacesCellsLiveWithItsWidget) {
    cell_t win = face("type: 'window size: 4x2");
    cell_t pic = face("type: 'base size: 2x1");
    cell_t img = *image::push_blank(1, 2);
    *face_field_of(&pic, FACE_OBJ_IMAGE) = img;
    set_pane(win, {pic});
    widget_t* ww = show(win);
    widget_t* pw = show(pic, ww);
    EXPECT_EQ(pw->cells, nullptr);
    screen.resize_and_clear(4, 2);
    render_tree(ww);
    ASSERT_NE(pw->cells, nullptr);
    EXPECT_EQ(screen.row(0)[1].ch, 0x2584u);  // the lower half block
    cell_t* state = face_field_of(&pic, FACE_OBJ_STATE);
    *block::ts_abs_at(state, series::index_of(state) + 1) = cell::integer(facet_bit(FACE_OBJ_IMAGE));
    update_view(&pic);
    EXPECT_EQ(pw->cells, nullptr);
    render_tree(ww);
    EXPECT_NE(pw->cells, nullptr);
    destroy_view(&win, false);
}

}  // namespace
