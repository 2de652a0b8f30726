// port!: a handle on an outside resource reached through a scheme. A port is an object made
// from `system/standard/port`; it does no input or output itself but forwards every series and
// port action to the function of the same name in its actor, an object the scheme supplies
// (schemes are registered in `system/schemes`). read and write are built from open, copy,
// insert and close.
#include <initializer_list>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/port.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/integer.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace port {

namespace {

// The value of a field of an object by name, or null. The pointer is good until the next
// allocation.
cell_t* field(const cell_t* obj, const char* name) {
    uint32_t sym = symbol::intern(name);
    // Only objects and ports have a context to search; for other values the answer is null, so
    // callers can test one pointer for both a missing field and a wrong type.
    if (!cell::is(obj, type::object) && !cell::is(obj, type::port)) return nullptr;
    return context::value_of_symbol(static_cast<int32_t>(sym), object::context_of(obj));
}

// system/<name>/<sub> (sub null: system/<name>), or null.
cell_t* system_field(const char* name, const char* sub = nullptr) {
    cell_t* sys = context::value_of_symbol(static_cast<int32_t>(symbol::intern("system")), context::global);
    if (!sys || !cell::is(sys, type::object)) return nullptr;
    // The cell is copied before the next lookup, because that lookup interns a name and the
    // pointer may not outlive an allocation. The same goes for the copy of the inner object below.
    cell_t s = *sys;
    cell_t* v = field(&s, name);
    if (!v || !sub) return v;
    cell_t o = *v;
    return field(&o, sub);
}

// Refinements travel as pairs: a logic value telling whether one was used, then its argument.
// Callers often pass a pointer to flag, where non-null counts as true, and the same pointer to
// opt, which turns null into none.
cell_t flag(bool b) { return *logic::of(b); }
cell_t opt(const cell_t* v) { return v ? *v : cell::none(); }

// Calls the actor's function named by the action with the port and the other arguments; the
// result cell is on the stack.
cell_t* forward(const char* action, const cell_t* port, std::initializer_list<cell_t> rest) {
    // The port, the actor and the function are each copied out of their objects before anything
    // else is pushed or looked up, since pointers from field do not survive an allocation.
    cell_t p = *port;
    cell_t* actor = field(&p, "actor");
    if (!actor || !cell::is(actor, type::object)) fire(err::access_invalid_port);
    cell_t a = *actor;
    // The word is pushed before the function is looked up, because it is needed both ways: as the
    // argument of the error when the actor lacks the action, and as the name of the call.
    cell_t* name = word::push_symbol(static_cast<int32_t>(symbol::intern(action)));
    cell_t* fn = field(&a, action);
    if (!fn || !cell::is(fn, type::function)) fire(err::access_no_port_action, name);
    cell_t f = *fn;
    // The port and the other arguments are pushed one after another, so args points at a
    // contiguous run whose count is rest.size() + 1. Nothing is popped here.
    cell_t* args = stack::push(&p);
    for (const cell_t& v : rest) stack::push(&v);
    return hooks::call_with(&f, args, static_cast<int>(rest.size()) + 1, name, hooks::callback::port);
}

// ---- make, form, mold ------------------------------------------------------------------------

cell_t* make(cell_t*, cell_t* spec, int) {
    // The spec is copied to the stack, and that copy is the one shown in the errors below.
    cell_t given = *spec;
    cell_t* held = stack::push(&given);
    cell_t* spec_obj;
    // An object is used as the spec directly. Anything else is turned into one by object::make,
    // with system/standard/url-parts as the prototype.
    if (cell::is(held, type::object)) {
        spec_obj = held;
    } else {
        cell_t* parts = system_field("standard", "url-parts");
        cell_t proto = parts ? *parts : cell::none();
        spec_obj = object::make(&proto, held, type::object);
    }
    cell_t* scheme_word = object::get_values(spec_obj);
    // The scheme is taken by position, as the first value of the spec object, and must be a word.
    // The size is tested first, so the first value of an empty object is never read.
    if (object::get_size(spec_obj) < 1 || !cell::is(scheme_word, type::word)) fire(err::access_no_scheme, held);
    cell_t word = *scheme_word;
    cell_t* scheme = find_scheme(&word);
    if (!scheme || !cell::is(scheme, type::object)) fire(err::access_unknown_scheme, held);
    cell_t sch = *scheme;
    cell_t* actor = field(&sch, "actor");
    // Either an object or a handle is accepted as the actor.
    if (!actor || (!cell::is(actor, type::object) && !cell::is(actor, type::handle)))
        fire(err::access_invalid_actor, held);
    cell_t act = *actor;
    cell_t* proto = system_field("standard", "port");
    if (!proto || !cell::is(proto, type::object)) fire(err::access_invalid_port);
    cell_t pr = *proto;
    // From here on the spec, scheme, actor and prototype are all held as local cells, because the
    // clone below allocates and could leave pointers into their objects stale.
    cell_t so = *spec_obj;
    // The slot is set to none before the clone starts, so the stack does not hold an undefined
    // cell while memory is being allocated.
    cell_t* port = stack::push_slot();
    *port = cell::none();
    object::clone(&pr, port, false, nullptr, true);
    cell::set_type(port, type::port);
    port->w2 = 2;
    object::update_owner(port);
    // The values are fetched only after the clone, and the first three are filled by position:
    // spec object, scheme word, actor. system/standard/port must keep that order, and its third
    // field must be called actor, since forward looks it up by that name.
    cell_t* values = object::get_values(port);
    values[0] = so;
    values[1] = word;
    values[2] = act;
    return port;
}

// The opening text is 12 characters long and the closing bracket 1, and both are charged to the
// budget along with whatever object::serialize uses.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_text(buffer, "make port! [");
    opts.part -= 12;
    int indent = opts.indent;
    // The fields get their own options, one level deeper and without only, while the closing
    // bracket goes back to the indentation of the port itself.
    mold_opts_t fields = opts;
    fields.only = false;
    fields.indent = indent + 1;
    opts.part = object::serialize(value, buffer, fields, true, true);
    if (indent > 0) opts.part = util::mold_indent(buffer, indent, opts.part);
    string::append_char(buffer, ']');
    return opts.part - 1;
}

// A port has no separate plain form: this is the mold at indentation 0. Of the limit only the
// budget is handed on, not the part argument.
int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    mold_opts_t opts;
    opts.part = part;
    return mold(value, buffer, opts);
}

// ---- read and write --------------------------------------------------------------------------

cell_t* read(cell_t* port, const read_opts_t& o) {
    // Opens, copies and closes through the actor, each step a separate forwarded call on the same
    // held port. The copy must come before close, and its result cell stays on the stack while
    // close runs, so it can be returned afterwards.
    cell_t p = *port;
    cell_t* held = stack::push(&p);
    // The five values follow the order used by open below: new, read, write, seek, allow. Only
    // seek is passed on from the caller.
    forward("open", held, {flag(false), flag(false), flag(false), flag(o.seek), cell::none()});
    cell_t* copied = forward("copy", held, {flag(o.part), opt(o.part), flag(false), flag(false), cell::none()});
    forward("close", held, {});
    return copied;
}

// Opens for writing, inserts the data, then copies from the port before closing it. What the
// caller gets back is the result of that copy, not of the insert.
cell_t* write(cell_t* port, cell_t* data, const write_opts_t& o) {
    cell_t p = *port;
    cell_t* held = stack::push(&p);
    // The data cell is copied before the first forwarded call, so opening the port cannot disturb
    // it.
    cell_t d = *data;
    forward("open", held, {flag(false), flag(false), flag(true), flag(o.seek), cell::none()});
    // Only an integer! part limits the insert: writing with a part of 10 passes true and 10, any
    // other kind passes false and none. The copy that follows receives the part whatever its type.
    bool count = o.part && cell::is(o.part, type::integer);
    forward("insert", held, {d, flag(count), count ? *o.part : cell::none(), flag(false), flag(false), cell::none()});
    cell_t* copied = forward("copy", held, {flag(o.part), opt(o.part), flag(false), flag(false), cell::none()});
    forward("close", held, {});
    return copied;
}

// ---- forwarded actions -----------------------------------------------------------------------

// The frame-reading actions: the port in cell 0, a second argument in cell 1.
template <const char* name, bool second>
void frame_action() {
    // The frame start is saved before the call. Afterwards the result is copied into cell 0 and
    // the top is set just above it, dropping the second argument and everything forward pushed.
    // The copy has to come first, because the result lies in the part being dropped.
    cell_t* args = stack::arguments;
    cell_t* r = second ? forward(name, &args[0], {args[1]}) : forward(name, &args[0], {});
    args[0] = *r;
    stack::top = args + 1;
}

// For actions that take the port alone and return a cell. Unlike frame_action it leaves the stack
// as forward left it.
template <const char* name>
cell_t* unary(cell_t* port) { return forward(name, port, {}); }

// A string literal cannot be a template argument, but a named constexpr array can, so each action
// name used by the two templates above gets an array.
#define TUL_PORT_NAME(id, text) constexpr char id[] = text;
TUL_PORT_NAME(n_at, "at") TUL_PORT_NAME(n_back, "back") TUL_PORT_NAME(n_head, "head")
TUL_PORT_NAME(n_head_q, "head?") TUL_PORT_NAME(n_index_q, "index?") TUL_PORT_NAME(n_next, "next")
TUL_PORT_NAME(n_skip, "skip") TUL_PORT_NAME(n_tail, "tail") TUL_PORT_NAME(n_tail_q, "tail?")
TUL_PORT_NAME(n_clear, "clear") TUL_PORT_NAME(n_create, "create") TUL_PORT_NAME(n_close, "close")
TUL_PORT_NAME(n_delete, "delete") TUL_PORT_NAME(n_query, "query") TUL_PORT_NAME(n_update, "update")
#undef TUL_PORT_NAME

cell_t* insert_like(const char* name, cell_t* port, cell_t* value, const insert_opts_t& o) {
    // In the options a negative part means that none was given, and a dup of 1 means no
    // repetition. So part -1 and dup 3 are forwarded as false, none for the part and true, 3 for
    // the repetition.
    cell_t part = o.part >= 0 ? cell::integer(o.part) : cell::none();
    cell_t dup = o.dup != 1 ? cell::integer(o.dup) : cell::none();
    return forward(name, port, {*value, flag(o.part >= 0), part, flag(o.only), flag(o.dup > 1), dup});
}
cell_t* append(cell_t* port, cell_t* value, const insert_opts_t& o) { return insert_like("append", port, value, o); }
cell_t* insert(cell_t* port, cell_t* value, const insert_opts_t& o) { return insert_like("insert", port, value, o); }
cell_t* change(cell_t* port, cell_t* value, const insert_opts_t& o) {
    cell_t part = o.part >= 0 ? cell::integer(o.part) : cell::none();
    cell_t dup = o.dup != 1 ? cell::integer(o.dup) : cell::none();
    return forward("change", port, {*value, flag(o.part >= 0), part, flag(o.only), flag(o.dup > 1), dup});
}

// The caller may supply a cell for the result. It is then filled as well, but the returned pointer
// is still the one on the stack.
cell_t* copy(cell_t* port, cell_t* result, cell_t* part, bool deep, cell_t* kind) {
    cell_t* r = forward("copy", port, {flag(part), opt(part), flag(deep), flag(kind), opt(kind)});
    if (result) *result = *r;
    return r;
}

// The list is positional: the actor's function receives these values in this order, so a value
// added, removed or moved here changes what each of its parameters gets.
cell_t* find(cell_t* port, cell_t* value, const find_opts_t& o) {
    return forward("find", port, {*value, flag(o.part), opt(o.part), flag(o.only), flag(o.case_), flag(o.same),
                                  flag(o.any), flag(o.with), opt(o.with), flag(o.skip), opt(o.skip), flag(o.last),
                                  flag(o.reverse), flag(o.tail), flag(o.match)});
}

// The same list as for find, but without the final tail and match.
cell_t* select(cell_t* port, cell_t* value, const find_opts_t& o) {
    return forward("select", port, {*value, flag(o.part), opt(o.part), flag(o.only), flag(o.case_), flag(o.same),
                                    flag(o.any), flag(o.with), opt(o.with), flag(o.skip), opt(o.skip), flag(o.last),
                                    flag(o.reverse)});
}

// An answer that is not an integer! becomes -1, since the slot can only return an int.
int length_q(cell_t* port) {
    cell_t* r = forward("length?", port, {});
    return cell::is(r, type::integer) ? integer::get(r) : -1;
}

cell_t* move(cell_t* port, cell_t* target, cell_t* part) {
    return forward("move", port, {*target, flag(part), opt(part)});
}
// The original index cell is preferred over the converted number, so an actor can be asked for
// something other than an integer. poke does the same.
cell_t* pick(cell_t* port, int index, cell_t* index_cell) {
    return forward("pick", port, {index_cell ? *index_cell : cell::integer(index)});
}
cell_t* poke(cell_t* port, int index, cell_t* value, cell_t* index_cell) {
    return forward("poke", port, {index_cell ? *index_cell : cell::integer(index), *value});
}
cell_t* put(cell_t* port, cell_t* key, cell_t* value, bool case_) {
    return forward("put", port, {*key, *value, flag(case_)});
}
// The third argument of remove and reverse is not passed on to the actor.
cell_t* remove(cell_t* port, cell_t* part, cell_t*) { return forward("remove", port, {flag(part), opt(part)}); }
cell_t* reverse(cell_t* port, cell_t* part, cell_t*) { return forward("reverse", port, {flag(part), opt(part)}); }
cell_t* sort(cell_t* port, const sort_opts_t& o) {
    return forward("sort", port, {flag(o.case_), flag(o.skip), opt(o.skip), flag(o.compare), opt(o.compare),
                                  flag(o.part), opt(o.part), flag(o.all), flag(o.reverse), flag(o.stable)});
}
cell_t* swap(cell_t* port, cell_t* other) { return forward("swap", port, {*other}); }
cell_t* take(cell_t* port, cell_t* part, bool deep, bool last) {
    return forward("take", port, {flag(part), opt(part), flag(deep), flag(last)});
}
cell_t* trim(cell_t* port, const trim_opts_t& o) {
    return forward("trim", port, {flag(o.head), flag(o.tail), flag(o.auto_), flag(o.lines), flag(o.all),
                                  flag(o.with), opt(o.with)});
}
cell_t* modify(cell_t* port, cell_t* field_, cell_t* value, bool case_) {
    return forward("modify", port, {*field_, *value, flag(case_)});
}
// read and write build this same five-value list by hand, so a change of order here has to be
// repeated there.
cell_t* open(cell_t* port, const open_opts_t& o) {
    return forward("open", port, {flag(o.new_), flag(o.read), flag(o.write), flag(o.seek), opt(o.allow)});
}
cell_t* rename(cell_t* port, cell_t* to) { return forward("rename", port, {*to}); }

}  // namespace

// Returns a pointer to the value that follows the matching word in system/schemes, or null when
// there is no match or the list is not a block. It points into the block itself, which is why make
// copies the cell at once.
cell_t* find_scheme(const cell_t* word) {
    cell_t* schemes = system_field("schemes");
    if (!schemes || !cell::is(schemes, type::block)) return nullptr;
    uint32_t want = symbol::resolve(static_cast<uint32_t>(word::symbol_of(word)));
    int32_t n = block::length(schemes);
    // The walk goes cell by cell, not in pairs, and stops one short of the end so that w + 1
    // exists: with 4 cells, i runs from 0 to 2.
    for (int32_t i = 0; i + 1 < n; i++) {
        cell_t* w = block::ts_abs_at(schemes, schemes->w1 + static_cast<uint32_t>(i));
        // The type is tested before the symbol is read, because the block also holds the scheme
        // values. Both symbols are resolved, so two that resolve alike match.
        if (word::word_cell_q(w) && symbol::resolve(static_cast<uint32_t>(word::symbol_of(w))) == want)
            return w + 1;
    }
    return nullptr;
}

// The row starts empty, so an action not set here is not available on ports. Reflection, field
// access through paths and comparison use the object! functions and never reach the actor; the
// series and port actions go through forward.
void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.form = form;
    row.mold = mold;
    row.reflect = object::reflect;
    row.eval_path = object::eval_path;
    row.set_path = object::eval_path;
    row.compare = object::compare;
    row.append = append;
    // The second template argument says whether cell 1 holds an argument to pass on; at and skip
    // have one, the other actions of this kind do not.
    row.at = frame_action<n_at, true>;
    row.back = frame_action<n_back, false>;
    row.change = change;
    row.clear = unary<n_clear>;
    row.copy = copy;
    row.find = find;
    row.head = frame_action<n_head, false>;
    row.head_q = frame_action<n_head_q, false>;
    row.index_q = frame_action<n_index_q, false>;
    row.insert = insert;
    row.length_q = length_q;
    row.move = move;
    row.next = frame_action<n_next, false>;
    row.pick = pick;
    row.poke = poke;
    row.put = put;
    row.remove = remove;
    row.reverse = reverse;
    row.select = select;
    row.sort = sort;
    row.skip = frame_action<n_skip, true>;
    row.swap = swap;
    row.tail = frame_action<n_tail, false>;
    row.tail_q = frame_action<n_tail_q, false>;
    row.take = take;
    row.trim = trim;
    row.create = unary<n_create>;
    row.close = unary<n_close>;
    row.delete_ = unary<n_delete>;
    row.modify = modify;
    row.open = open;
    row.query = unary<n_query>;
    row.read = read;
    row.rename = rename;
    row.update = unary<n_update>;
    row.write = write;
    row.mark = inherit_slot<slot::mark>();  // object!'s
    row.hash = inherit_slot<slot::hash>();
    row.reference = reference_t::inherit;
    datatype::register_(type::port, type::object, "port!", row);
}

}  // namespace port
