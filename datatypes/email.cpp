// email!: a string written with an "@" inside; mold writes the text as it is, and the path
// fields user and host read and replace the parts before and after the first "@".
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace email {

namespace {

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return string::form(value, buffer, opts.part_arg, opts.part);
}

// A new string! of the characters [from, to) (absolute indexes).
cell_t* push_slice(const cell_t* s, int32_t from, int32_t to) {
    cell_t src = *s;
    collector::held_cell hold(src);
    cell_t* r = string::push_utf8("");
    for (int32_t i = from; i < to; i++) string::append_char(r, string::char_at(&src, i));
    return r;
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    if (cell::is(element, type::integer)) return string::eval_path(parent, element, step);
    bool user = false, host = false;
    if (cell::is(element, type::word)) {
        uint32_t canon = symbol::resolve(static_cast<uint32_t>(word::symbol_of(element)));
        user = canon == symbol::resolve(symbol::make("user"));
        host = canon == symbol::resolve(symbol::make("host"));
    }
    if (!user && !host) {
        cell_t none = cell::none();
        fire(err::script_invalid_path, step.path ? step.path : &none, element);
    }
    cell_t e = *parent;
    collector::held_cell hold(e);
    int32_t head = static_cast<int32_t>(e.w1), total = string::total_length(&e);
    if (head > total) head = total;
    int32_t at = string::find_char(&e, '@');
    bool has_at = at >= 0;
    int32_t split = has_at ? head + at : total;
    if (!step.value) {
        cell_t* r = user ? push_slice(&e, head, split) : push_slice(&e, has_at ? split + 1 : total, total);
        cell_t v = *r;
        stack::pop(1);
        return stack::push(&v);
    }
    cell_t v = *step.value;
    collector::held_cell hold_v(v);
    cell_t* target = stack::push(&e);
    if (user) {
        target->w1 = static_cast<uint32_t>(head);
        string::change(target, &v, {.part = split - head});
    } else if (has_at) {
        target->w1 = static_cast<uint32_t>(split + 1);
        string::change(target, &v, {.part = total - split - 1});
    } else {
        // No "@" yet: the host goes after a new one.
        string::append_char(target, '@');
        target->w1 = static_cast<uint32_t>(total + 1);
        string::change(target, &v, {.part = 0});
    }
    stack::pop(1);
    return step.value;
}

}  // namespace

void init() {
    action_row_t row;  // string!'s entries by default
    row.mold = mold;
    row.eval_path = eval_path;
    row.random = nullptr;
    row.sort = nullptr;
    row.trim = nullptr;
    datatype::register_(type::email, type::string, "email!", row);
}

}  // namespace email
