// Entry points: one scanning run, its link into the chain of active runs, and what it stores.
#include <cstring>

#include "evaluator/lexer-internal.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace lexer {

run_t* first_run = nullptr;

void init_output();
may_allocate void store_cell(cell_t* dst, uint32_t from, cell_t* into);
may_allocate void store_block(cell_t* dst, uint32_t from, uint32_t count, cell_t* into);
uint32_t count_locals(const cell_t* callback);
uint32_t char_index(run_t& run, const uint8_t* position);
void register_mark_hook();

namespace {

// UTF-8 buffer for string sources: nested scans take stacked regions of it.
constexpr uint32_t utf8_buffer_size = 100000;
uint8_t* utf8_buffer = nullptr;
uint32_t utf8_fill = 0;

// Links a run into the chain for its lifetime.
struct link_t {
    run_t& run;
    explicit link_t(run_t& r) : run(r) {
        if (!first_run) {
            first_run = &run;
            run.head = 0;
        } else {
            run_t* last = first_run;
            while (last->next) last = last->next;
            last->next = &run;
            run.parent = last;
            run.head = last->tail;
        }
        run.level = run.tail = run.head;
    }
    ~link_t() {
        if (run.parent) run.parent->next = nullptr;
        else first_run = nullptr;
    }
};

void set_none(cell_t* c) {
    uint32_t line = c->header & cell::new_line_flag;
    *c = cell::none();
    c->header |= line;
}

}  // namespace

void init() {
    init_output();
    if (!utf8_buffer) {
        // Not zeroed: a region is written before it is scanned, and pages never written cost
        // nothing (most runs scan no binary!).
        utf8_buffer = static_cast<uint8_t*>(heap::try_alloc(utf8_buffer_size));
        if (!utf8_buffer) fire(err::internal_no_memory);
    }
    register_mark_hook();
    hooks::token_type = [](const uint8_t* text, uint32_t length) {
        cell_t* dst = stack::push_slot();
        *dst = cell::unset();
        int32_t t = scan(dst, text, length, {.one = true, .not_prescan = false});
        stack::pop(1);
        return t;
    };
    hooks::load_string = [](cell_t* dst, const cell_t* string) {
        scan_string(dst, string, -1);
    };
    hooks::scan_single = scan_single_arg;
}

namespace {

// One run over text that does not move while it runs.
int32_t run_scan(cell_t* dst, const uint8_t* text, uint32_t byte_length, const scan_opts_t& opts) {
    const auto& [one, not_prescan, not_scan, wrap, consumed, callback, source, into] = opts;
    if (!out_cells) init_output();
    run_t run;
    link_t link(run);
    run.input_start = run.position = text;
    run.input_end = text + byte_length;
    run.load = not_prescan && not_scan;
    if (source) run.source = *source;
    if (callback) {
        run.callback = *callback;
        run.callback_locals = count_locals(callback);
        run.event_mask = trace_event_mask(callback);
    }
    try {
        scan_tokens(run, one, !not_prescan);
    } catch (const rt::thrown& t) {
        if (!quiet_abort_q(t)) {
            run.tail = run.head;
            throw;
        }
    } catch (...) {
        run.tail = run.head;
        throw;
    }
    // Unclosed levels.
    if (run.tail > run.head) {
        uint32_t m = run.level > run.head ? run.level - 1 : run.head;
        if (!not_prescan && run.start_state == st_path && run.token_type != type::error &&
            marker_q(run, m)) {
            run.token_type = marker_kind(m);
        } else if (marker_q(run, m)) {
            run.closing_type = marker_kind(m);
            try {
                throw_error(run, run.input_start + marker_offset(m), run.input_end, k_missing_end);
            } catch (const rt::thrown& t) {
                run.tail = run.head;
                if (!quiet_abort_q(t)) throw;
                if (dst) set_none(dst);
                if (consumed) *consumed = 0;
                return run.token_type;
            }
        }
    }
    if (run.load) {
        uint32_t produced = run.tail - run.head;
        if (one && !wrap && produced >= 1) store_cell(dst, run.head, into);
        else store_block(dst, run.head, produced, into);
    }
    if (consumed) {
        *consumed = run.source.header != 0 && cell::is(&run.source, type::string)
                        ? char_index(run, run.position)
                        : static_cast<uint32_t>(run.position - run.input_start);
    }
    run.tail = run.head;
    return run.token_type;
}

}  // namespace

int32_t scan_utf8_copy(cell_t* dst, const uint8_t* bytes, uint32_t length, const scan_opts_t& opts) {
    // The text is copied out of the series: a collection during the run may move the series,
    // never the buffer the automaton reads.
    if (!utf8_buffer) init();
    uint8_t* region;
    bool own = length + 1 > utf8_buffer_size - utf8_fill;
    if (own) {
        region = static_cast<uint8_t*>(heap::alloc(size_t(length) + 1));
    } else {
        region = utf8_buffer + utf8_fill;
        utf8_fill += length + 1;
    }
    std::memcpy(region, bytes, length);
    region[length] = 0;
    struct give_back_t {
        uint8_t* region;
        uint32_t size;
        bool own;
        ~give_back_t() {
            if (own) heap::free(region);
            else utf8_fill -= size;
        }
    } give_back{region, length + 1, own};
    return run_scan(dst, region, length, opts);
}

int32_t scan(cell_t* dst, const uint8_t* text, uint32_t byte_length, const scan_opts_t& opts) {
    // A binary! is scanned in place: its series would move in a collection during the run, so
    // the automaton reads a copy. Every other caller passes text that stays where it is.
    if (opts.source && cell::is(opts.source, type::binary))
        return scan_utf8_copy(dst, text, byte_length, opts);
    return run_scan(dst, text, byte_length, opts);
}

}  // namespace lexer
