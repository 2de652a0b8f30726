// Prepared code: the table by block node, the doors from eval_block and function calls, and
// dropping prepared code when a block changes or its node dies.
#include "evaluator/prepared.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace prepared {

bool enabled = true;
uint64_t hand_backs = 0;
cell_t boot_native[c_count];
// The tables live as long as the process: code still running when the process ends (an exit
// from inside a run) keeps its entry.
//
// By node: the prepared code, nothing (whether the block was evaluated once is a flag of its
// buffer), or not to be prepared.
entry_t* const never = reinterpret_cast<entry_t*>(uintptr_t{2});
entry_t** state_pages[(uint64_t{1} << 32) >> state_page_bits];

namespace {

std::vector<entry_t*>& live = *new std::vector<entry_t*>;  // every entry in the table
// The entries made from each block node (a change to the block drops them).
auto& users = *new std::unordered_map<alloc::node_t, std::vector<entry_t*>>;
// How often the code of a node was dropped: one that keeps changing is left to the general
// evaluator.
auto& drops = *new std::unordered_map<alloc::node_t, uint32_t>;
// Prepared loops by the node of their body.
auto& loops = *new std::unordered_map<alloc::node_t, entry_t*>;
constexpr uint32_t max_drops = 16;
// A method body's copy made for one object is prepared on its evaluation copy_prepared_at, not
// its second: objects made by the thousand (a layout's faces) run their own copies of the
// watchers a few times each, and preparing a copy costs what 17 to 60 of its runs save
// (docs/evaluator.md).
constexpr uint32_t copy_prepared_at = 16;
constexpr uint32_t copy_wait = (copy_prepared_at - 2) * alloc::copy_evaluation_unit;
static_assert(copy_wait <= alloc::copy_evaluations);

inline entry_t* state_of(alloc::node_t n) {
    entry_t** page = state_pages[n >> state_page_bits];
    return page ? page[n & state_page_mask] : nullptr;
}
// Room in the table by node for n. Preparing is only a speed-up: a C++ allocation refused
// here leaves the block to the general evaluator instead of failing the program. A page is
// large enough to be mapped apart, so its untouched parts cost no memory.
bool room_for_state(alloc::node_t n) {
    entry_t**& page = state_pages[n >> state_page_bits];
    if (!page) page = static_cast<entry_t**>(std::calloc(state_page_mask + 1, sizeof(entry_t*)));
    return page != nullptr;
}
// Every node given a state had its room made first (room_for_state when it was prepared).
void set_state(alloc::node_t n, entry_t* e) { state_pages[n >> state_page_bits][n & state_page_mask] = e; }

void forget(entry_t* e) {
    for (alloc::node_t b : e->blocks) {
        auto it = users.find(b);
        if (it == users.end()) continue;
        auto& v = it->second;
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
        if (v.empty()) users.erase(it);
    }
    live.erase(std::remove(live.begin(), live.end(), e), live.end());
    if (e->loop) {
        auto it = loops.find(e->node);
        if (it != loops.end() && it->second == e) loops.erase(it);
    } else if (state_of(e->node) == e) {
        set_state(e->node, nullptr);
    }
}

void add(entry_t* e) {
    // Statement starts in order, for the binary search of rejoining.
    std::vector<size_t> order(e->stmt_keys.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return e->stmt_keys[a] < e->stmt_keys[b]; });
    std::vector<uint64_t> keys;
    std::vector<uint32_t> ops;
    for (size_t i : order) {
        keys.push_back(e->stmt_keys[i]);
        ops.push_back(e->stmt_ops[i]);
    }
    e->stmt_keys.swap(keys);
    e->stmt_ops.swap(ops);
    for (alloc::node_t b : e->blocks) {
        users[b].push_back(e);
        alloc::set_buffer_flags(b, alloc::flag_code);
    }
    live.push_back(e);
    if (e->loop) loops[e->node] = e;
    else set_state(e->node, e);
}

// After each collection: code made from a block or for a callee that died goes, before a new
// series can reuse the node.
void after_collection() {
    std::vector<entry_t*> dead;
    for (entry_t* e : live) {
        bool ok = true;
        for (alloc::node_t b : e->blocks) ok = ok && alloc::node_live_q(b);
        for (alloc::node_t m : e->callables) ok = ok && alloc::node_live_q(m);
        if (!ok) dead.push_back(e);
    }
    for (entry_t* e : dead) invalidate(e);
    for (auto it = loops.begin(); it != loops.end();) {
        if (it->second == never && !alloc::node_live_q(it->first)) it = loops.erase(it);
        else ++it;
    }
    for (auto it = drops.begin(); it != drops.end();) {
        if (!alloc::node_live_q(it->first)) {
            if (state_of(it->first) == never) set_state(it->first, nullptr);
            it = drops.erase(it);
        } else {
            ++it;
        }
    }
}

// TUL_PREPARE_STATS=1: how much ran prepared, on standard error at exit (for the tests).
uint64_t prepared_count = 0;

// TUL_PREPARE_LIST=1: each prepared code listed on standard error as it is made, one line per
// operation and per micro-program step (to see what a block became, and where it hands back).
bool listing = false;

void list(const entry_t& e) {
    std::fprintf(stderr, "prepared %s of node %u from %u: %zu ops, %zu steps\n", e.loop ? "loop" : "block",
                 e.node, e.start, e.ops.size(), e.micro.size());
    for (size_t i = 0; i < e.ops.size(); i++) {
        const op_t& o = e.ops[i];
        std::fprintf(stderr, "%5zu %-12s a %u src %u k %u x %u y %u f %u z %u w %u\n", i, op_name(o.code),
                     o.a, o.src, o.k, o.x, o.y, o.f, o.z, o.w);
    }
    for (size_t i = 0; i < e.micro.size(); i++) {
        const micro_t& m = e.micro[i];
        std::fprintf(stderr, "%5zu m_%-10s f %u a %u b %u c %u n %d\n", i, micro_name(m.code), m.f, m.a,
                     m.b, m.c, m.n);
    }
}

}  // namespace

uint64_t runs = 0;

namespace {

auto& shapes = *new std::map<std::string, uint64_t>;

void report_stats() {
    std::fprintf(stderr, "prepared-blocks: %llu prepared-runs: %llu hand-backs: %llu\n",
                 static_cast<unsigned long long>(prepared_count), static_cast<unsigned long long>(runs),
                 static_cast<unsigned long long>(hand_backs));
    std::vector<std::pair<uint64_t, std::string>> by_count;
    for (auto& [shape, n] : shapes) by_count.push_back({n, shape});
    std::sort(by_count.rbegin(), by_count.rend());
    for (auto& [n, shape] : by_count)
        std::fprintf(stderr, "  %10llu  %s\n", static_cast<unsigned long long>(n), shape.c_str());
}

// A short name of a value's type for the shapes' listing: its datatype's name without the `!`.
std::string kind_name(const cell_t* v) {
    static constexpr const char* names[] = {
#define TUL_TYPE_NAME(n, s) s,
        TUL_DATATYPES(TUL_TYPE_NAME)
#undef TUL_TYPE_NAME
    };
    uint32_t t = cell::type_of(v);
    if (t < 1 || t > sizeof names / sizeof names[0]) return "type-" + std::to_string(t);
    std::string name = names[t - 1];
    name.pop_back();
    return name;
}

}  // namespace

bool count_shapes = false;
namespace {
// TUL_PREPARE_STATS=3: the words of each shape too.
bool verbose_shapes = false;
}  // namespace

// The shape of what a hand-back hands back at: the value's type, and for a path the type its
// head word holds and the kind of each element.
void note_shape(const cell_t* source, bool infix) {
    std::string s = infix ? "after a value: " : "";
    if (!source) {
        s += "end";
    } else {
        s += kind_name(source);
        uint32_t t = cell::type_of(source);
        if (t == type::path || t == type::set_path || t == type::get_path) {
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(source));
            uint32_t len = b->tail / sizeof(cell_t);
            for (uint32_t i = series::index_of(source); i < len; i++) {
                const cell_t* el = alloc::buffer_of(series::node_of(source))->cells() + i;
                s += i == series::index_of(source) ? " " : "/";
                if (i == series::index_of(source) && cell::is(el, type::word)) {
                    const cell_t* v = word::context_of(el) && word::index_of(el) >= 0 ? interpreter::fast_value(el) : nullptr;
                    s += v ? kind_name(v) : "word?";
                } else {
                    s += kind_name(el);
                }
                if (verbose_shapes && word::plain_word_q(el)) s += std::string("[") + symbol::utf8_of(word::symbol_of(el)) + "]";
            }
        } else if (t == type::word) {
            const cell_t* v = word::context_of(source) && word::index_of(source) >= 0 ? interpreter::fast_value(source) : nullptr;
            s += " of " + (v ? kind_name(v) : std::string("?"));
            if (verbose_shapes) s += std::string(" [") + symbol::utf8_of(word::symbol_of(source)) + "]";
        }
    }
    shapes[s]++;
}

namespace {

void mark_values() { collector::mark_cells(boot_native, boot_native + c_count); }

}  // namespace

// The entry to run for the block, preparing it on its second evaluation; null: none.
entry_t* entry_slow(const cell_t* block) {
    alloc::node_t n = series::node_of(block);
    entry_t* e = state_of(n);
    if (e == never) return nullptr;
    if (e == nullptr) {
        alloc::series_buffer_t* b = alloc::buffer_of(n);
        if (!(b->flags & alloc::flag_evaluated)) {
            b->flags |= alloc::flag_evaluated;
            return nullptr;
        }
        if ((b->flags & alloc::flag_method_copy) && (b->flags & alloc::copy_evaluations) != copy_wait) {
            b->flags += alloc::copy_evaluation_unit;
            return nullptr;
        }
        if (!room_for_state(n)) return nullptr;
        e = prepare(block);  // may allocate
        prepared_count++;
        if (!e) {
            set_state(n, never);
            drops[n] = max_drops;
            return nullptr;
        }
        add(e);
        if (listing) list(*e);
    }
    if (e->start != series::index_of(block)) return nullptr;
    return e;
}

entry_t** state_slot(alloc::node_t n) {
    if (!room_for_state(n)) return nullptr;
    return &state_pages[n >> state_page_bits][n & state_page_mask];
}

void invalidate(entry_t* e) {
    if (!e->valid) return;
    e->valid = false;
    forget(e);
    uint32_t& d = drops[e->node];
    if (++d >= max_drops) {
        if (e->loop) loops[e->node] = never;
        else set_state(e->node, never);
    }
    if (e->active == 0) delete e;
}

void free_entry(entry_t* e) { delete e; }

const char* op_name(uint8_t code) {
    static const char* const names[] = {
#define TUL_OP(name, step) #name,
#define TUL_MICRO(name)
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    };
    static_assert(sizeof names / sizeof names[0] == op_count_);
    return code < op_count_ ? names[code] : "?";
}

const char* micro_name(uint8_t code) {
    static const char* const names[] = {
#define TUL_OP(name, step)
#define TUL_MICRO(name) #name,
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    };
    static_assert(sizeof names / sizeof names[0] == m_count_);
    return code < m_count_ ? names[code] : "?";
}

void block_changed(alloc::node_t node) {
    auto it = users.find(node);
    if (it == users.end()) return;
    std::vector<entry_t*> v = it->second;
    for (entry_t* e : v) invalidate(e);
}

void triples_handed_out() {
    static bool done = false;
    if (done) return;
    done = true;
    admit_triples();
    std::vector<entry_t*> v = live;
    for (entry_t* e : v) {
        // Not counted as a drop: the block did not change, and is prepared again as it was.
        e->valid = false;
        forget(e);
        if (e->active == 0) delete e;
    }
}

void init() {
    const char* s = std::getenv("TUL_PREPARE");
    enabled = !(s && std::strcmp(s, "0") == 0);
    for (cell_t& c : boot_native) c = cell::unset();
    static bool registered = false;
    if (!registered) {
        collector::add_mark_callback(mark_values);
        collector::add_after_callback(after_collection);
        registered = true;
    }
    hooks::code_changed = block_changed;
    const char* stats = std::getenv("TUL_PREPARE_STATS");
    if (stats && stats[0] >= '1' && stats[0] <= '3' && !stats[1]) std::atexit(report_stats);
    count_shapes = stats && (std::strcmp(stats, "2") == 0 || std::strcmp(stats, "3") == 0);
    verbose_shapes = stats && std::strcmp(stats, "3") == 0;
    const char* list_env = std::getenv("TUL_PREPARE_LIST");
    listing = list_env && std::strcmp(list_env, "1") == 0;
}

void note_boot_values() {
    static const char* const names[c_count] = {"if", "unless", "either", "while", "until", "loop",
                                               "repeat", "forever", "return", "exit", "break", "continue",
                                               "all", "any", "case", "reduce"};
    static int32_t symbols[c_count] = {};  // made once: this runs after every boot source
    for (int i = 0; i < c_count; i++) {
        if (!symbols[i]) symbols[i] = static_cast<int32_t>(symbol::make(names[i]));
        int32_t s = symbols[i];
        int32_t index = context::find_word(context::cell_of(context::global), s, true);
        const cell_t* v = index >= 0 ? context::value_at(context::global, index) : nullptr;
        cell_t c = (v && cell::is(v, type::native)) ? *v : cell::unset();
        c.header &= ~cell::new_line_flag;
        if (cell::is(&boot_native[i], type::unset)) boot_native[i] = c;
    }
}

void build_boot_lists() {
    // Prepared code plans calls only from argument lists already built; the general evaluator
    // builds them on a first call, but never for the operators its fast path computes.
    for (const cell_t& c : boot_native)
        if (!cell::is(&c, type::unset)) interpreter::argument_list(&c);
    for (const cell_t& op : interpreter::standard_ops) {
        if (cell::is(&op, type::unset)) continue;
        cell_t fn = op;
        fn.header = cell::op_wrapped_type(&fn);
        interpreter::argument_list(&fn);
    }
}

bool run_loop(int which, cell_t* frame, int32_t count, int32_t passes) {
    if (!enabled || !room_for_run()) return false;
    const cell_t& body = frame[loop_body_at(which)];
    const cell_t& first = which == c_while ? frame[0] : body;
    entry_t* e = nullptr;
    auto it = loops.find(series::node_of(&body));
    if (it != loops.end()) {
        e = it->second;
        if (e == never) return false;
        if (e->loop != which + 1 || e->start != series::index_of(&body) ||
            series::node_of(&e->cond) != series::node_of(&first) ||
            series::index_of(&e->cond) != series::index_of(&first))
            return false;
    } else {
        // Its blocks ran once: this is their second evaluation.
        e = prepare_loop(which, frame);
        prepared_count++;
        if (!e) {
            loops[series::node_of(&body)] = never;
            return false;
        }
        add(e);
        if (listing) list(*e);
    }
    run_loop_entry(e, frame, count, passes);
    return true;
}

namespace {
// The kinds whose path selection only reads: an element of a block, a field of an object or an
// event, a key of a map. Any other parent is left to the general evaluator.
bool read_parent_q(uint32_t t) {
    return t == type::object || t == type::block || t == type::map || t == type::hash || t == type::paren ||
           t == type::event || t == type::pair || t == type::point2D || t == type::point3D;
}

// The guessed index of a field by the canonical symbol of its word (a guess, always checked
// against the object's own table).
int32_t field_guess[256];
uint32_t x_symbol = 0, y_symbol = 0;

// The index of the field a word selects in the object of context ctx, as the object's
// selection finds it: by the word's binding when it is bound to the object or to an object of
// the same word table, else by its symbol; the binding is then left in the path's element at
// `at`, as the selection leaves it. -1: no such field (the selection raises its error).
// An object's table holds one word per canonical symbol, so the first match the selection's
// look-up finds is the only one, and a guess that matches is it.
int32_t object_field(alloc::node_t ctx, const cell_t* sel, const cell_t& path, uint32_t at) {
    alloc::node_t bound = word::context_of(sel);
    int32_t i = word::index_of(sel);
    const cell_t* cc = context::cell_of(ctx);
    if (i >= 0 && (bound == ctx || (bound != 0 && context::table_of(context::cell_of(bound)) == context::table_of(cc))))
        return i;
    int32_t sym = word::symbol_of(sel);
    uint32_t canonical = symbol::resolve(static_cast<uint32_t>(sym));
    int32_t& guess = field_guess[canonical & 255];
    if (guess < 0 || guess >= context::word_count(ctx) ||
        symbol::resolve(static_cast<uint32_t>(word::symbol_of(context::word_at(ctx, guess)))) != canonical) {
        guess = context::find_word(cc, sym, true);
        if (guess < 0) return -1;
    }
    i = guess;
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&path));
    uint32_t k = series::index_of(&path) + at;
    if (k < b->tail / sizeof(cell_t)) {
        cell_t* c = b->cells() + k;
        if (word::word_cell_q(c) && word::symbol_of(c) == sym) {
            word::set_context(c, ctx);
            word::set_index(c, i);
        }
    }
    return i;
}

// The axis a word selects in a pair (1 for x, 2 for y), else 0.
int32_t pair_axis(const cell_t* w) {
    if (!x_symbol) {
        x_symbol = symbol::resolve(symbol::make("x"));
        y_symbol = symbol::resolve(symbol::make("y"));
    }
    uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(w)));
    return s == x_symbol ? 1 : s == y_symbol ? 2 : 0;
}

}  // namespace

// The path walk of the general evaluator (interpreter::eval_path) for a path that only reads:
// the same stack cells, the same steps and errors. A step whose value is something to call, or
// a parent or element it does not take, restores the stack before anything has changed.
bool path_read(const cell_t* path_in, bool get) {
    if (trace::on) return false;
    cell_t path = *path_in;
    alloc::series_buffer_t* pb = alloc::buffer_of(series::node_of(&path));
    uint32_t len = pb->tail / sizeof(cell_t);
    len = len > series::index_of(&path) ? len - series::index_of(&path) : 0;
    if (len < 2) return false;
    cell_t head = pb->cells()[series::index_of(&path)];
    if (!cell::is(&head, type::word)) return false;
    const cell_t* v = interpreter::fast_value(&head);
    if (!v || !read_parent_q(cell::type_of(v))) return false;
    if (cell::is(v, type::object)) {
        // The common case first: words naming fields of objects, none unset or (but for a
        // get-path) a function. Nothing the walk pushes can be seen then, so the fields are
        // read straight and only the value is pushed; any other step walks from the start.
        const cell_t* at = v;
        uint32_t i = 1;
        for (; i < len && cell::is(at, type::object); i++) {
            cell_t element = pb->cells()[series::index_of(&path) + i];  // nothing here allocates
            if (!cell::is(&element, type::word)) break;
            alloc::node_t c = object::context_of(at);
            int32_t fi = object_field(c, &element, path, i);
            if (fi < 0) break;
            const cell_t* field = alloc::buffer_of(context::values_of(alloc::buffer_of(c)->cells()))->cells() + fi;
            uint32_t ft = cell::type_of(field);
            if (ft == type::unset || (interpreter::callable_q(ft) && !get)) break;
            at = field;
        }
        if (i == len) {
            cell_t result = *at;
            stack::push(&result);
            return true;
        }
    }
    cell_t gparent = cell::none();
    alloc::node_t ctx = word::context_of(&head);
    if (ctx && ctx != context::global) {
        const cell_t* owner = context::owner_of(ctx);
        if (!cell::is(owner, type::object)) gparent = *owner;
    }
    cell_t* entry_top = stack::top;
    stack::push(&path);
    cell_t* parent = stack::push(v);
    cell_t prev = head;
    for (uint32_t i = 1; i < len; i++) {
        cell_t element = alloc::buffer_of(series::node_of(&path))->cells()[series::index_of(&path) + i];
        uint32_t et = cell::type_of(&element);
        if ((et != type::word && et != type::get_word && et != type::integer && et != type::string) ||
            !read_parent_q(cell::type_of(parent))) {
            stack::top = entry_top;
            return false;
        }
        // A get-word's value is the selector (the walk's selector_of): a word not bound and
        // resolved is left to the walk, which raises its error.
        cell_t selector = element;
        if (et == type::get_word) {
            const cell_t* sv = word::context_of(&element) && word::index_of(&element) >= 0
                                   ? interpreter::fast_value(&element) : nullptr;
            if (!sv) {
                stack::top = entry_top;
                return false;
            }
            selector = *sv;
            et = cell::type_of(&selector);
        }
        bool last = i + 1 == len;
        if (cell::is(parent, type::pair) && (et == type::word || et == type::integer)) {
            // x or y of a pair (1 or 2), as its selection gives them; anything else is its.
            int32_t k = et == type::integer ? integer::get(&selector) : pair_axis(&selector);
            if (k == 1 || k == 2) {
                gparent = *parent;
                *parent = cell::integer(k == 1 ? pair::x_of(parent) : pair::y_of(parent));
                prev = element;
                continue;
            }
        } else if (int32_t fi; et == type::word && cell::is(parent, type::object) &&
                               (fi = object_field(object::context_of(parent), &selector, path, i)) >= 0) {
            // A field by a word: the object's selection reads the field's cell, and nothing it
            // pushes can be seen.
            const cell_t* ctx_cell = alloc::buffer_of(object::context_of(parent))->cells();
            const cell_t* values = alloc::buffer_of(context::values_of(ctx_cell))->cells();
            const cell_t* field = values + fi;
            uint32_t ft = cell::type_of(field);
            if (ft != type::unset) {
                if (interpreter::callable_q(ft) && !get) {
                    stack::top = entry_top;
                    return false;
                }
                gparent = *parent;
                *parent = *field;
                prev = element;
                continue;
            }
        }
        cell_t value = cell::none();
        cell_t* stack_value = stack::push(&value);
        (void)stack_value;
        cell_t* stack_selector = stack::push(&selector);
        cell_t* stack_gparent = stack::push(&gparent);
        cell_t* stack_prev = stack::push(&prev);
        cell_t* r = actions::eval_path_value(
            parent, stack_selector,
            {.value = nullptr, .path = &path, .gparent = stack_gparent, .prev_element = stack_prev,
             .index = static_cast<int>(i), .case_ = false, .get = get, .tail = last, .notify = false});
        cell_t next = *r;
        stack::top = parent + 1;
        if (interpreter::callable_q(cell::type_of(&next)) && !get) {
            stack::top = entry_top;
            return false;
        }
        gparent = *parent;
        *parent = next;
        prev = element;
    }
    cell_t result = *parent;
    stack::top = entry_top;
    stack::push(&result);
    return true;
}

void set_path_store(const cell_t* path, const cell_t* block, uint32_t pos) {
    cell_t* held = stack::arguments - 1;
    cell_t p = *path;
    if (trace::on) [[unlikely]] {
        interpreter::code_t c = interpreter::code_of(block);
        c.pos = pos;
        cell_t v = stack::arguments[0];
        trace::fire(trace::ev_set, &c.block, c.pos, &p, &v);
    }
    interpreter::code_t none_code;
    interpreter::eval_path(&p, none_code, interpreter::path_mode::set, false);
    if (rt::pending) return;
    stack::top = stack::arguments + 1;  // the stored value stays the result
    stack::unwind_last();
    *held = held[1];
    stack::top = held + 1;
}

bool run_block(const cell_t* block, bool chained) {
    entry_t* e = entry_for(block);
    if (!e || !room_for_run()) return false;
    run(e, chained, nullptr, 0);
    return true;
}

bool run_body(const cell_t* body, alloc::node_t ctx, cell_t* locals) {
    if (!enabled) return false;
    entry_t* e = entry_for(body);
    if (!e || !room_for_run()) return false;
    run(e, true, locals, ctx);
    return true;
}

}  // namespace prepared
