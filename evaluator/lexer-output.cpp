// The output stack and the level markers that turn [...], (...), #[...] and paths into blocks.
//
// A marker is a triple! cell: w1 the cells from the enclosing level's start to the marker, w2
// the kind (low 16 bits; a point literal level keeps its comma count in the high 16 bits), w3
// the offset of the opening delimiter from the input start. Only indexes are kept, so the stack
// may move when it grows and the markers stay valid.
#include "datatypes/map.h"
#include "evaluator/lexer-internal.h"
#include "runtime/raise.h"
#include "runtime/heap.h"
#include "runtime/stack.h"

namespace lexer {

cell_t* out_cells = nullptr;
uint32_t out_capacity = 0;
extern run_t* first_run;

namespace {
constexpr uint32_t initial_cells = 1000;

bool path_kind_q(int32_t k) { return k >= int32_t(type::path) && k <= int32_t(type::get_path); }
}  // namespace

void init_output() {
    if (!out_cells) {
        out_cells = static_cast<cell_t*>(heap::alloc(initial_cells * sizeof(cell_t)));
        out_capacity = initial_cells;
    }
}

void grow_output() {
    // Failure to grow raises no-memory (heap::realloc too), leaving the output as it was.
    uint64_t bigger = uint64_t(out_capacity) * 2;
    if (bigger > (1u << 27)) fire(err::internal_no_memory);
    out_cells = static_cast<cell_t*>(heap::realloc(out_cells, bigger * sizeof(cell_t)));
    out_capacity = static_cast<uint32_t>(bigger);
}

void open_block(run_t& run, int32_t kind, const uint8_t* start, const uint8_t* end) {
    if (!start) start = run.position;
    if (!end) end = start;
    int64_t m = innermost_marker(run);
    if (run.tail > run.head && m >= 0 && marker_kind(m) == type::point2D)
        throw_error(run, nullptr, run.position, type::point2D);
    if (run.has_callback() && !fire_event(run, ev_open, kind, nullptr, start, end)) return;
    uint32_t i = alloc_slot(run);
    cell_t* c = out(i);
    cell::set_type(c, marker_type);
    triple::set_first(c, static_cast<int32_t>(i - run.level));
    triple::set_second(c, kind);
    triple::set_third(c, static_cast<int32_t>(static_cast<uint32_t>(start - run.input_start)));
    run.level = run.tail;
    run.start_state = st_normal;
}

int32_t close_block(run_t& run, const uint8_t* start, const uint8_t* end, int32_t kind, bool quiet) {
    int64_t m = innermost_marker(run);
    int32_t k = m >= 0 ? marker_kind(m) : 0;
    if (!quiet && run.has_callback()) {
        int32_t shown = m >= 0 && (kind <= 0 || (k == type::map && kind != type::map)) ? k : kind;
        const uint8_t* from = m >= 0 ? run.input_start + marker_offset(m) : start;
        if (!fire_event(run, ev_close, shown, nullptr, from, end)) {
            run.start_state = st_normal;
            return 0;
        }
    }
    if (m < 0) {
        run.closing_type = kind;
        throw_error(run, start, end, k_missing);
    }
    if (kind == -1 || (kind == type::block && k == type::map)) {
        kind = k;
    } else if (kind != k && !(kind == type::set_path && k == type::path)) {
        run.closing_type = k;
        throw_error(run, start, end, k_missing);
    }
    const uint32_t marker = static_cast<uint32_t>(m);
    const uint32_t count = run.tail - run.level;
    if (kind == type::map && run.load) {
        // A map literal holds pairs whose keys the map accepts.
        bool valid = count % 2 == 0;
        for (uint32_t i = 0; valid && i < count; i += 2) valid = map::valid_key_type(cell::type_of(out(marker + 1 + i)));
        if (!valid) throw_error(run, run.input_start + marker_offset(marker), end, type::map);
    }
    const uint32_t enclosing = marker - marker_outer(marker);
    run.level = enclosing;
    if (run.load && kind == type::map) {
        make_block_at(marker, type::block, marker + 1, count);
        cell_t blk = *out(marker);
        cell_t* m = stack::push(&blk);
        map::make_at(m, &blk, static_cast<int32_t>(count));
        cell_t made = *m;
        stack::pop(1);
        made.header |= out(marker)->header & cell::new_line_flag;
        *out(marker) = made;
    } else if (run.load) {
        make_block_at(marker, kind, marker + 1, count);
    } else {
        // Nothing is stored in scan modes: a placeholder of the kind, holding no series.
        cell_t* c = out(marker);
        const bool plain = kind == type::map || kind == type::point2D;
        put_value(c, cell::empty(plain ? uint32_t(type::block) : static_cast<uint32_t>(kind)));
    }
    run.tail = marker + 1;
    run.token_type = kind;
    int64_t outer = innermost_marker(run);
    run.start_state = outer >= 0 && path_kind_q(marker_kind(outer)) ? st_path : st_normal;
    return k;
}

void close_pending(run_t& run) {
    for (int64_t m = innermost_marker(run); m >= 0; m = innermost_marker(run)) {
        int32_t k = marker_kind(m);
        if (k == type::block || k == type::paren) {
            close_block(run, run.position, run.position, -1, true);
        } else {
            run.tail = static_cast<uint32_t>(m);
            run.level = static_cast<uint32_t>(m) - marker_outer(static_cast<uint32_t>(m));
        }
    }
}

}  // namespace lexer
