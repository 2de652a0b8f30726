// Message templates, value rendering and field molding of error! values.
#include "datatypes/error-text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/actions.h"
#include "runtime/catalogue.h"
#include "runtime/cycle.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace error_text {

// The trace level used while no system object exists; see stack_trace_level.
int stack_trace = 1;
// While this is not zero, simple_render masks passwords in url! values.
int reporting = 0;

namespace {

// The position of a name is the index handed to error::field, so the order must follow the error's
// field numbers.
const char* const field_names[error::field_count] = {"code", "type", "id",   "arg1",  "arg2",
                                                      "arg3", "near", "where", "stack", "files"};

// Symbols made before the symbol table exists (errors raised that early, C++ tests): ids from
// a range of their own.
constexpr uint32_t local_base = 0xF00000;
// A function-local static is built on first use, so this works even during static initialisation.
// Entries are only ever appended, which keeps the ids, local_base plus position, valid.
std::vector<std::string>& local_symbols() {
    static std::vector<std::string> v;
    return v;
}

// The characters of a string-family cell from its head to its tail.
std::string string_text(const cell_t* s) { return string::to_utf8(s); }

// Declared ahead because it and render_block call each other; depth counts the nesting between
// them.
std::string simple_render(const cell_t* v, bool mold, int limit, bool only, int depth);

std::string render_block(const cell_t* v, bool mold, int limit, bool only, int depth) {
    std::string out;
    // Brackets appear only when molding, so [1 [2 3]] forms as 1 2 3. With only set, just the
    // outermost pair is left out, since nested values are rendered with only false.
    bool brackets = mold && !only;
    if (brackets) out += cell::is(v, type::paren) ? "(" : "[";
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(v));
    // The depth bound also ends the walk of a block that contains itself.
    if (depth > 16) {
        out += "...";
    } else if (b) {
        cell_t* c = b->cells() + series::index_of(v);
        cell_t* tail = b->tail_cell();
        bool first = true;
        for (; c < tail; c++) {
            // The limit is tested between values and a value is not cut, so the result can be
            // longer than the limit. Each nested block counts its own text afresh.
            if (limit > 0 && static_cast<int>(count_chars(out)) >= limit) break;
            if (!first) out += ' ';
            out += simple_render(c, mold, limit, false, depth + 1);
            first = false;
        }
    }
    if (brackets) out += cell::is(v, type::paren) ? ")" : "]";
    return out;
}

// The run time's own rendering, for datatypes whose form and mold are not registered.
std::string simple_render(const cell_t* v, bool mold, int limit, bool only, int depth) {
    char buf[64];
    switch (cell::type_of(v)) {
        case type::none: return "none";
        case type::unset: return mold ? "unset" : "";
        case type::logic: return logic::get(v) ? "true" : "false";
        case type::integer: return std::to_string(integer::get(v));
        case type::float_: {
            auto r = std::to_chars(buf, buf + sizeof buf, cell::get_float(v));
            std::string s(buf, r.ptr);
            // to_chars writes 3.0 as 3, which would read as an integer, so .0 is added. Text with
            // a point or an exponent stays as it is, and the n in the set does the same for inf
            // and nan.
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return s;
        }
        case type::char_: {
            uint8_t bytes[4];
            int n = unicode::encode_utf8(static_cast<int32_t>(char_::get(v)), bytes);
            std::string s(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
            return mold ? "#\"" + s + "\"" : s;
        }
        case type::datatype: {
            uint32_t id = datatype::id_of(v);
            // An id outside the table, or a slot without a name, falls back to a fixed text
            // instead of a null pointer.
            const char* n = id < type::max_types ? datatype::type_table[id].name : nullptr;
            return n ? n : "datatype!";
        }
        case type::word: return symbol_text(static_cast<uint32_t>(::word::symbol_of(v)));
        case type::set_word: return symbol_text(static_cast<uint32_t>(::word::symbol_of(v))) + ":";
        case type::get_word: return ":" + symbol_text(static_cast<uint32_t>(::word::symbol_of(v)));
        case type::lit_word: return "'" + symbol_text(static_cast<uint32_t>(::word::symbol_of(v)));
        case type::refinement: return "/" + symbol_text(static_cast<uint32_t>(::word::symbol_of(v)));
        case type::issue: return "#" + symbol_text(static_cast<uint32_t>(::word::symbol_of(v)));
        case type::string: return mold ? "\"" + string_text(v) + "\"" : string_text(v);
        case type::file: return mold ? "%" + string_text(v) : string_text(v);
        case type::url: return reporting ? hide_url_password(string_text(v)) : string_text(v);
        case type::block:
        case type::paren: return render_block(v, mold, limit, only, depth);
        default: {
            // Types without a case here get a placeholder holding their type name; their content
            // is not shown.
            uint32_t t = cell::type_of(v);
            const char* n = t < type::max_types ? datatype::type_table[t].name : nullptr;
            return std::string("#[") + (n ? n : "?") + "]";
        }
    }
}

// The match ignores case. The result points at the error's own field, so eval_path can write
// through it, and it is null for an unknown name.
const cell_t* field_named(cell_t* error, const std::string& name) {
    for (int i = 0; i < error::field_count; i++)
        if (!strcasecmp(field_names[i], name.c_str())) return error::field(error, i);
    return nullptr;
}

// An argument of a message: formed (syntax) or molded flat, 80 characters at most, inside a
// frame named <body>.
void append_argument(std::string& out, const cell_t* value, bool syntax) {
    // The value may point into the error itself, so a copy is taken before rendering runs the
    // datatype's actions.
    cell_t v = *value;
    cell_t* saved_args = stack::arguments;
    cell_t* saved_top = stack::top;
    cell_t body = cell::word(stack::body_symbol);
    stack::mark_native(&body);
    out += render(&v, !syntax, true, 80);
    // The frame made by mark_native is undone by hand: its entry is dropped, then the argument and
    // top pointers go back to their saved values, which also discards anything left on the stack.
    stack::frame_top--;
    stack::arguments = saved_args;
    stack::top = saved_top;
}

// One template value given as source text, at p; advances p. Kinds: 's' string, 'w' word.
bool next_token(const char*& p, char& kind, std::string& text) {
    while (*p == ' ' || *p == '\n' || *p == '\t') p++;
    // Either the end of the text or a closing bracket ends the template. A template of a quoted
    // "no" followed by :arg1 yields kind s with no, then kind w with arg1, then false.
    if (!*p || *p == ']') return false;
    if (*p == '"') {
        const char* q = ++p;
        while (*p && *p != '"') p++;
        text.assign(q, p);
        // A string without its closing quote runs to the end of the text, and p must not step past
        // the terminator.
        if (*p) p++;
        kind = 's';
        return true;
    }
    const char* q = p;
    while (*p && *p != ' ' && *p != ']' && *p != '\n') p++;
    text.assign(q, p);
    // A get-word and a plain word name the same field.
    if (!text.empty() && text[0] == ':') text.erase(0, 1);
    kind = 'w';
    return true;
}

void reduce_block_value(std::string& out, cell_t* error, const cell_t* block, bool syntax) {
    cell_t blk = *block;
    for (uint32_t i = 0;; i++) {
        // The buffer, position and tail are looked up again for each value, because
        // append_argument can run mold or form actions in between. Testing against the fresh tail
        // also ends the loop if the block has become shorter.
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&blk));
        cell_t* c = b->cells() + series::index_of(&blk) + i;
        if (c >= b->tail_cell()) break;
        if (i) out += ' ';
        cell_t v = *c;
        if (cell::is(&v, type::string)) {
            out += string_text(&v);
        } else if (cell::is(&v, type::word) || cell::is(&v, type::get_word)) {
            // Strings are copied as they stand and words replaced by the error field they name. A
            // word that names no field adds nothing but its separating space.
            const cell_t* f = field_named(error, symbol_text(static_cast<uint32_t>(::word::symbol_of(&v))));
            if (f) append_argument(out, f, syntax);
        }
    }
}

}  // namespace

uint32_t intern(const char* text) {
    // Without a symbol table, equal text must still give an equal id, so the local list is
    // searched before a new entry is added. Those ids stay readable through symbol_text once the
    // table exists.
    if (symbol::table) return symbol::make(text);
    auto& v = local_symbols();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == text) return local_base + static_cast<uint32_t>(i);
    v.emplace_back(text);
    return local_base + static_cast<uint32_t>(v.size() - 1);
}

std::string symbol_text(uint32_t symbol) {
    auto& v = local_symbols();
    // The local range is tried first, then table ids from 1 to the count; any other number gives
    // an empty string.
    if (symbol >= local_base && symbol - local_base < v.size()) return v[symbol - local_base];
    if (symbol::table && symbol >= 1 && symbol <= symbol::count()) return symbol::utf8_of(symbol);
    return "";
}

std::string hide_url_password(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    // The last at sign is taken, so a password that contains one is masked whole.
    size_t at = url.rfind('@');
    if (at == std::string::npos || at < scheme + 3) return url;
    // The search starts after the scheme's own colon. With no further colon, find answers npos,
    // the largest value, which is beyond at and leaves the text unchanged. Otherwise user:abc
    // before the at sign becomes user:***.
    size_t colon = url.find(':', scheme + 3);
    if (colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

size_t count_chars(const std::string& utf8) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte letter counts
    // once.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

std::string render(const cell_t* value, bool mold, bool flat, int limit, bool only) {
    uint32_t t = cell::type_of(value);
    datatype::action_fn f = datatype::entry(t, mold ? act::mold : act::form);
    // An error! takes the simple path even if its type has actions, and so comes out as a
    // placeholder; mold_fields handles nested errors itself.
    if (!f || t == type::error) return simple_render(value, mold, limit, only, 0);
    cell_t* v = stack::push(value);
    cell_t limit_cell = cell::integer(limit);
    // A limit of zero or less means none: no part argument is pushed and part becomes the largest
    // int. The pop at the end must match, three cells with a limit and two without.
    cell_t* part_arg = limit > 0 ? stack::push(&limit_cell) : nullptr;
    cell_t s = cell::string(alloc::alloc_bytes(64));
    cell_t* buffer = stack::push(&s);
    int part = limit > 0 ? limit : 0x7FFFFFFF;
    if (mold) actions::mold_value(v, buffer, {.only = only, .flat = flat, .part_arg = part_arg, .part = part});
    else actions::form_value(v, buffer, part_arg, part);
    // The text is copied into a C++ string before the buffer's cell leaves the stack.
    std::string out = string_text(buffer);
    stack::pop(limit > 0 ? 3 : 2);
    return out;
}

bool append_message(std::string& out, cell_t* error, const char* tmpl, bool syntax) {
    const char* p = tmpl;
    // A template is source text, either a block of strings and words or a single value. In a
    // block, values are joined by single spaces and a word that names no field leaves its place
    // empty.
    if (*p == '[') {
        p++;
        char kind;
        std::string text;
        bool first = true;
        while (next_token(p, kind, text)) {
            if (!first) out += ' ';
            first = false;
            if (kind == 's') out += text;
            else if (const cell_t* f = field_named(error, text)) append_argument(out, f, syntax);
        }
        return true;
    }
    char kind;
    std::string text;
    if (!next_token(p, kind, text)) return true;
    if (kind == 's') {
        out += text;
        return true;
    }
    // A word message: the value of that field of the error.
    const cell_t* f = field_named(error, text);
    // False means that nothing was appended: the word names no field, or that field holds neither
    // a string nor a block.
    if (!f) return false;
    cell_t v = *f;
    if (cell::is(&v, type::string)) {
        out += string_text(&v);
        return true;
    }
    if (cell::is(&v, type::block)) {
        reduce_block_value(out, error, &v, syntax);
        return true;
    }
    return false;
}

std::string mold_fields(cell_t* error, bool only, bool all, bool flat, int indent) {
    // An error met again inside itself (through its fields or a block among them) is elided.
    if (cycle::find(error->w1)) return only ? "..." : "make error! [...]";
    cycle::guard walking(error->w1);
    // The fields are read through this stack copy in each round of the loop, as molding one field
    // runs other datatypes' actions.
    cell_t* slot = stack::push(error);
    std::string out = only ? "" : "make error! [";
    int level = indent + 1;
    bool indenting = !flat && !only;
    if (indenting) out += '\n';
    for (int i = 0; i < error::field_count; i++) {
        if (indenting) out.append(static_cast<size_t>(4 * level), ' ');
        out += field_names[i];
        out += ": ";
        cell_t v = *error::field(slot, i);
        // Evaluating a bare word would look up its value, so words are written as lit-words and
        // give the word back when the block is evaluated, as make_from_set_words does.
        if (cell::is(&v, type::word)) out += '\'';
        // A nested error is walked here, one level deeper, so its fields stand eight spaces in
        // when the outer ones stand four.
        out += cell::is(&v, type::error) ? mold_fields(&v, false, all, flat, level)
                                          : render(&v, true, flat, -1);
        // Indented output ends each field with a newline; otherwise a space goes between fields
        // and none after the last.
        if (indenting || i + 1 < error::field_count) out += indenting ? '\n' : ' ';
    }
    if (indent > 0) out.append(static_cast<size_t>(4 * indent), ' ');
    if (!only) out += ']';
    stack::pop(1);
    return out;
}

int compare_fields(cell_t* a, cell_t* b, int mode) {
    // For same, identity of the underlying context decides, and 1 merely means different.
    if (mode == cmp::same) return a->w1 == b->w1 ? 0 : 1;
    if (a->w1 == b->w1) return 0;
    for (int i = 0; i < error::field_count; i++) {
        cell_t x = *error::field(a, i), y = *error::field(b, i);
        // Fields are compared in index order and the first difference decides; values of different
        // types are ordered by type number.
        if (cell::type_of(&x) != cell::type_of(&y)) return cell::type_of(&x) < cell::type_of(&y) ? -1 : 1;
        if (cell::is(&x, type::error)) {
            if (x.w1 != y.w1) return x.w1 < y.w1 ? -1 : 1;  // no descent: an error may hold itself
            continue;
        }
        // not_equal needs the same test as equal, with 0 standing for no difference, so the
        // datatypes are asked for equal.
        int r = actions::compare_value(&x, &y, mode == cmp::not_equal ? cmp::equal : mode);
        if (r == cmp::incomparable)  // a type without its own comparison: the same payload
            r = (x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3) ? 0 : 1;
        if (r != 0) return r;
    }
    return 0;
}

// Reads and writes share this path: a write stores into the error's own field, and the answer
// points at that field. The code after the check relies on fire not returning, since f would be
// null there.
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    cell_t* f = nullptr;
    if (cell::is(element, type::word)) f = const_cast<cell_t*>(field_named(parent, symbol_text(static_cast<uint32_t>(::word::symbol_of(element)))));
    if (!f) fire(err::script_invalid_path, step.path, element);
    if (step.value) *f = *step.value;
    return f;
}

int stack_trace_level() {
    cell_t* sys = object::system_object();
    // The C++ variable serves until the system object exists. After that the state field decides,
    // and a missing or non-integer value counts as 0.
    if (!sys) return stack_trace;
    const cell_t* v = object::field_of(object::field_of(sys, words::state), words::stack_trace);
    return v && cell::is(v, type::integer) ? integer::get(v) : 0;
}

void capture_files(cell_t*) {}

cell_t* make_from_set_words(const cell_t* spec) {
    cell_t* error = error::make_blank_error();
    cell_t blk = *spec;
    cell_t* held = stack::push(&blk);
    // The block's words are bound to the new error's context, so evaluating its set-words assigns
    // the error's fields directly.
    context::bind_block(held, context::cell_of(error->w1), false);
    hooks::eval_block(held);
    stack::top = held + 1;  // drops the block's result
    cell_t type_word = cell::word(intern("type"));
    cell_t id_word = cell::word(intern("id"));
    // The fields are checked after the evaluation because the block may compute them. type must be
    // a word naming a known category, and id a word known within that category.
    const cell_t* t = error::field(error, error::f_type);
    if (!cell::is(t, type::word)) fire(err::script_invalid_spec_field, &type_word);
    int cat = catalogue::category_number(symbol_text(t->w2).c_str());
    if (cat < 0) fire(err::script_invalid_spec_field, &type_word);
    const cell_t* i = error::field(error, error::f_id);
    if (!cell::is(i, type::word)) fire(err::script_invalid_spec_field, &id_word);
    // The code follows from category and id, so a code assigned in the block is overwritten below.
    int code = catalogue::code_of(static_cast<uint32_t>(cat), symbol_text(i->w2).c_str());
    if (code < 0) fire(err::script_invalid_spec_field, &id_word);
    *error::field(error, error::f_code) = cell::integer(code);
    stack::pop(1);  // the block
    return error;
}

void print_line(const std::string& text) {
    // The string stays on the stack while the print hooks run and is dropped afterwards, leaving
    // the stack as it was.
    cell_t* str = string::push_utf8(text);
    print::call_value_hooks(str, true);
    stack::pop(1);
}

void append_utf8(cell_t* buffer, const std::string& text) { string::append_utf8(buffer, text); }

}  // namespace error_text
