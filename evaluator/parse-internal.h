// The parse engine's parts: the stacks and their records, the engine's state, input access and
// matching. Only the parse-*.cpp files include this.
//
// Records on the rule stack are three cells:
//   block record    none | position triple | the block that was current before (parent)
//   command record  target word, or iteration triple {min, max, count} | position triple |
//                   pair! {command code, flag}
// A position triple holds {rule offset from the block's index, input index, input length}: for a
// command, the offset of its sub-rule and the input where the sub-rule last started. No record
// holds an address: everything is re-derived from (node, index) after anything that allocates.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/triple.h"
#include "datatypes/word.h"
#include "evaluator/parse.h"
#include "runtime/cell.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace parse {

// -8 (insert) never reaches a record: insert acts at once.
enum code : int32_t {
    c_repeat = -1, c_to = -2, c_thru = -3, c_copy = -4, c_set = -5, c_not = -6, c_into = -7,
    c_insert = -8, c_remove = -9, c_while = -11, c_collect = -12, c_keep = -13, c_keep_paren = -14,
    c_ahead = -16, c_change = -17, c_change_only = -18, c_case = -19
};

// Flags of keep records, and the target kinds of collect records.
constexpr int32_t keep_pick = 1, keep_copied = 2;
enum collect_kind : int32_t { collect_plain = 0, collect_set = 1, collect_into = 2, collect_after = 3 };

// The keywords, by the index keyword_of answers (0: not a keyword).
enum keyword_id : int {
    kw_pipe = 1, kw_skip, kw_any, kw_some, kw_opt, kw_while, kw_to, kw_thru, kw_copy, kw_set,
    kw_not, kw_ahead, kw_remove, kw_insert, kw_change, kw_into, kw_collect, kw_keep, kw_case,
    kw_quote, kw_if, kw_end, kw_none, kw_break, kw_reject, kw_fail
};
int keyword_slow(uint32_t id);
extern std::vector<uint8_t> keyword_table;
inline int keyword_of(const cell_t* v) {
    if (!cell::is(v, type::word)) return 0;
    uint32_t id = static_cast<uint32_t>(word::symbol_of(v));
    uint8_t k = id < keyword_table.size() ? keyword_table[id] : 0;
    if (k == 0) [[unlikely]] return keyword_slow(id);
    return k == 255 ? 0 : k;
}

// The elements a command matches on the spot when they follow it directly: values other than a
// block, word, count, paren, type, set-word, get-word or path.
inline bool direct_q(const cell_t* v) {
    switch (cell::type_of(v)) {
        case type::block: case type::word: case type::integer: case type::paren:
        case type::datatype: case type::typeset: case type::set_word: case type::get_word:
        case type::path: case type::set_path: case type::get_path:
            return false;
        default: return true;
    }
}

// Each stack may hold this many cells, all nested runs included.
constexpr uint32_t stack_limit = 10000;
constexpr uint32_t record_cells = 3;

// ---- The stacks (parse-stacks.cpp): two blocks in the root block, whose cells never move.
extern cell_t* rule_stack;
extern cell_t* series_stack;
inline uint32_t cells_in(const cell_t* stack) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(stack));
    return (b->tail - b->head) / sizeof(cell_t);
}
inline cell_t* cells_of(const cell_t* stack) {
    return alloc::buffer_of(series::node_of(stack))->cells();
}
may_allocate void push_cells_grow(cell_t* stack, const cell_t* cells, uint32_t n);
// Pushes n cells (at most a record) that live outside the stack's buffer.
inline void push_cells(cell_t* stack, const cell_t* cells, uint32_t n) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(stack));
    uint32_t bytes = n * sizeof(cell_t);
    if (static_cast<uint64_t>(b->tail) + bytes > static_cast<uint64_t>(b->size)) {
        push_cells_grow(stack, cells, n);
        return;
    }
    std::memcpy(b->data() + b->tail, cells, bytes);
    b->tail += bytes;
}
inline void truncate(cell_t* stack, uint32_t n) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(stack));
    if ((b->tail - b->head) / sizeof(cell_t) > n) b->tail = b->head + n * static_cast<uint32_t>(sizeof(cell_t));
}

// Input kinds.
enum kind : int { k_block, k_string, k_binary };
inline int kind_of(uint32_t type) {
    if (type == type::binary) return k_binary;
    if (series::string_like_q(type)) return k_string;
    return k_block;
}

// The element count of a series' buffer, and bytes to elements (datatypes/series.h).
using series::tail_of;
using series::units_in;
// The same for a block (rule blocks, the stacks).
inline uint32_t cells_of_block(const cell_t* s) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(s));
    return (b->tail - b->head) / static_cast<uint32_t>(sizeof(cell_t));
}
inline const uint8_t* head_of(const cell_t* s) {
    return alloc::buffer_of(series::node_of(s))->head_ptr();
}

// The engine's state while a run goes on. Cells that must survive a collection live on the
// value stack (input, rules, value, scratch); the rest are plain numbers.
struct engine_t {
    cell_t* input;     // the current input; its index is the input position
    cell_t* rules;     // the current rule block
    cell_t* value;     // the current rule element (a copy)
    cell_t* result;    // the block of an outermost collect without target, or unset
    cell_t* collect_base;  // collect targets from here up, one per open collect
    int32_t collect_depth = 0;
    int32_t pos = 0;       // rule position: absolute index in the rule block's buffer
    int32_t part_end = 0;  // /part limit of the top-level input, 0: none
    uint32_t rule_base = 0, series_base = 0;  // where this run's part of the stacks starts
    uint32_t depth = 1;    // inputs on this run's part of the series stack (into adds one)
    const cell_t* callback = nullptr;
    bool case_ = false;
    bool match = true;
    bool completed = false;  // a command record was just finished
    bool break_q = false, reject_q = false;
    bool stopped = false;    // the trace callback asked to stop
    // The command being prepared.
    int32_t cmd = 0, min = 0, max = 0, flag = 0;
    cell_t target{};  // copy and set: the word

    // Input (parse-input.cpp).
    int k() const { return kind_of(cell::type_of(input)); }
    // The tail, or the /part limit of the top-level input (not of a series `into` enters).
    uint32_t limit() const {
        uint32_t tail = tail_of(input);
        if (part_end > 0 && depth == 1 && static_cast<uint32_t>(part_end) < tail)
            return static_cast<uint32_t>(part_end);
        return tail;
    }
    bool end_q() const { return series::index_of(input) >= limit(); }
    int32_t index() const { return static_cast<int32_t>(series::index_of(input)); }
    void set_index(int32_t i) { series::set_index(input, static_cast<uint32_t>(i)); }
    cell_t element(uint32_t index) const;  // a char!, an integer! byte or the block's cell
    may_allocate void copy_part(uint32_t from, uint32_t to, cell_t* out) const;

    // Matching (parse-match.cpp). Each answers the input index after the match, -1 for none.
    int32_t match_literal(cell_t* v, uint32_t at);
    int32_t search_literal(cell_t* v, bool thru);
    may_allocate int32_t match_type(const cell_t* v);
    bool repeat_literal(cell_t* v, int32_t min, int32_t max);

    // Rules (parse-engine.cpp).
    uint32_t rule_tail() const { return cells_of_block(rules); }
    cell_t rule_at(int32_t i) const {
        return alloc::buffer_of(series::node_of(rules))->head_cell()[i];
    }
    bool keyword_q(const cell_t* v, int32_t symbol) const;
    may_allocate bool resolve(cell_t* v);  // word -> value; false for a keyword
    may_allocate void fire_event(const cell_t* event);
    void fire(const cell_t* event) {
        if (callback) fire_event(event);
    }
    may_allocate void eval_paren(const cell_t* paren, cell_t* out);
    [[noreturn]] void error(uint32_t id, const cell_t* arg = nullptr);
    may_allocate cell_t* new_record();
    may_allocate void push_block(const cell_t* block);
    may_allocate void push_command(int32_t sub_offset);
    cell_t* top_record() const { return cells_of(rule_stack) + cells_in(rule_stack) - record_cells; }
    uint32_t records() const { return (cells_in(rule_stack) - rule_base) / record_cells; }
    bool command_on_top() const { return records() > 0 && cell::is(top_record() + 2, type::pair); }
    may_allocate void drop_record();

    // Commands (parse-commands.cpp).
    may_allocate int complete();     // state 3 with a command on top: the next state
    may_allocate cell_t* take_halt();  // a halt asked for taken; the top record, maybe moved
    may_allocate int keyword(int32_t kw);  // state 11: the next state
    bool literal_next(int32_t i);
    may_allocate void keep_value(cell_t* v, bool pick);
    may_allocate void start_collect();
    may_allocate void end_collect(int32_t kind);
    may_allocate cell_t insert_value(int32_t at);  // the value after insert/change, evaluated
    may_allocate int32_t modify(int32_t code, int32_t from, int32_t to, cell_t* value, bool only);
};

// The engine's states.
enum state : int {
    s_push_block = 0, s_pop_block = 1, s_push_command = 2, s_complete = 3, s_pending = 4,
    s_eval = 5, s_fetch = 7, s_match_value = 8, s_subrule = 9, s_alternative = 10,
    s_keyword = 11, s_end = 12, s_done = 13
};

// A word (or get-word) whose value is a position in the input series; its index to at.
bool position_word_q(const cell_t* w, const cell_t* input, int32_t* at);

inline int32_t total_of(const cell_t* s) { return static_cast<int32_t>(tail_of(s)); }

// A word cell's value, copied to out; false when the word has none (unbound, unset). Inline:
// rules name their sub-rules, charsets and datatypes by words, read at every step.
inline bool word_value(const cell_t* word, cell_t* out) {
    int32_t index = word::index_of(word);
    if (index < 0) return false;
    alloc::node_t ctx = word::context_of(word) ? word::context_of(word) : context::global;
    const cell_t* c = alloc::buffer_of(ctx)->cells();  // context::cell_of, inline
    uint32_t values = context::values_of(c);
    if (values == 0) return false;
    const cell_t* v = context::stack_held_q(c) ? stack::bottom + (values - 1) + index
                                               : alloc::buffer_of(values)->cells() + index;
    *out = *v;
    return !cell::is(out, type::unset);
}

}  // namespace parse
