// The word types: constructors, values by word and by index, conversion, form, mold, compare.
#include "datatypes/word.h"

#include <string>

#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/char.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace word {

namespace {

// A word bound to the global context, its symbol added there when absent.
may_allocate cell_t make_global(int32_t symbol) {
    // The index 0 is only a placeholder. context::add returns the symbol's slot in the global
    // context, and that result overwrites w3 before the word is handed out, so callers never see
    // the placeholder.
    cell_t w = cell::word(symbol, context::global, 0);
    cell_t key = w;
    w.w3 = static_cast<uint32_t>(context::add(context::cell_of(context::global), &key));
    return w;
}

}  // namespace

// Constructors.

cell_t* load(const char* text) {
    // The root length is read before the word is made, because make_global_word may itself add a
    // cell to the root block. If the length is 40 before and 40 after, the result is not there yet
    // and is appended; if it is 41 after, w already points into the root and a second append would
    // duplicate it.
    int32_t symbol = static_cast<int32_t>(symbol::make(text));
    uint32_t before = boot::root_length();
    cell_t* w = context::make_global_word(symbol, true, true);
    // While booting the result lives in the root block; a respelled copy already does.
    if (boot::loading_q && boot::root_length() == before) return boot::root_append(w);
    return w;
}

// The word is built in a local first, and c is written only once make_global is done. That call
// may allocate, so c has to be a cell whose address still holds after an allocation.
cell_t* make_at(int32_t symbol, cell_t* c) {
    cell_t w = make_global(symbol);
    // Only the type bits are replaced. Other header bits that c already carries, such as the
    // new-line bit, survive, unlike in make, which overwrites the whole header.
    c->header = (c->header & ~cell::type_mask) | type::word;
    c->w1 = w.w1;
    c->w2 = w.w2;
    c->w3 = w.w3;
    return c;
}

cell_t* push_symbol(int32_t symbol) {
    cell_t w = make_global(symbol);
    return stack::push(&w);
}

namespace {
// The word's UTF-8 text, copied: the symbol's bytes move when anything allocates.
std::string text_of(const cell_t* w) {
    // The length comes back through n and the string is built from pointer and length, so the copy
    // does not depend on a terminating zero.
    uint32_t n = 0;
    const char* text = symbol::utf8_of(static_cast<uint32_t>(symbol_of(w)), &n);
    return std::string(text, n);
}
}  // namespace

cell_t* to_string(const cell_t* w) {
    // A new string: a caller that changes it must not change the symbol.
    return string::push_utf8(text_of(w));
}

// Runs the tokenizer hook over the word's spelling and returns the type id it finds, which can
// differ from the cell's own type. make uses that to learn whether an issue or a refinement is
// spelled like a word.
int scan_type(const cell_t* w) {
    std::string s = text_of(w);
    return hooks::token_type(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

// Actions.

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    // Each case either fills proto with a word payload or raises an error. The type in the
    // payload's header does not matter yet, because the shared ending sets it to the requested
    // type. This lets one function serve every target type passed in.
    uint32_t t = cell::type_of(spec);
    uint32_t target = static_cast<uint32_t>(type);
    switch (t) {
        case type::word: case type::set_word: case type::get_word: case type::lit_word:
            // Word to word keeps the binding: context, symbol and index are carried over together.
            // The other sources have no binding to keep and end up with what the global context or
            // the scanner gives them.
            copy_cell(spec, proto);
            break;
        case type::issue: case type::refinement: {
            // The text of an issue or a refinement need not be a legal word, so it is scanned
            // again, and anything that does not come out as one of the four plain word types is
            // refused.
            int s = scan_type(spec);
            if (s != type::word && s != type::set_word && s != type::get_word && s != type::lit_word) {
                cell_t dt = cell::datatype(target);
                fire(err::script_bad_to_arg, &dt, spec);
            }
            // Binding changes the cell it is given, so it works on a local copy and spec stays as
            // the caller passed it.
            cell_t w = *spec;
            context::bind_word(context::cell_of(context::global), &w);
            *proto = w;
            break;
        }
        case type::string: case type::char_: {
            cell_t text = *spec;
            if (t == type::char_) {
                // Four bytes are enough for any code point in UTF-8. For example, U+00E9 becomes
                // C3 A9, so n is 2 and only those two bytes go into the temporary string.
                uint8_t buf[4];
                int n = unicode::encode_utf8(static_cast<int32_t>(char_::get(spec)), buf);
                text = *string::push_utf8(std::string_view(reinterpret_cast<char*>(buf), n));
            }
            // The text must scan to a single value with a word payload. All six word cell types
            // pass, issue! included, since the type is replaced below. The code after the check
            // reads *v, so it relies on fire not returning when v is null.
            cell_t* v = hooks::scan_single(&text);
            if (!v || !word_cell_type_q(cell::type_of(v))) fire(err::script_invalid_chars);
            *proto = *v;
            break;
        }
        case type::datatype: {
            // w1 of a datatype cell is the type id, used here as the index into the type table.
            // The result is a global word spelled like that type's name.
            const char* name = datatype::type_table[spec->w1].name;
            cell_t w = make_global(static_cast<int32_t>(symbol::make(name)));
            *proto = w;
            break;
        }
        case type::logic: {
            // Any nonzero w1 counts as true, so the word's spelling is always one of these two.
            cell_t w = make_global(static_cast<int32_t>(symbol::make(spec->w1 ? "true" : "false")));
            *proto = w;
            break;
        }
        default: {
            cell_t dt = cell::datatype(target);
            fire(err::script_bad_to_arg, &dt, spec);
        }
    }
    // Replaces the whole header, so flags copied from the source, such as its new-line bit, are
    // dropped along with its type.
    proto->header = target;
    return proto;
}

// The return value is the character budget left, counted in code points and not in bytes. A text
// of 3 characters in 5 bytes with part 10 leaves 7. The text is never cut here: with part 2 it is
// still appended in full and the result is -1, so callers must accept a negative budget.
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    std::string text = text_of(value);
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int n = static_cast<int>(unicode::count_utf8_chars(p, p + text.size()));
    string::append_utf8(buffer, text);
    return part - n;
}

// A plain word has no mark around it, so its molded text is the same as its formed text. Of the
// options, only the part limit matters.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    uint32_t t1 = cell::type_of(v1), t2 = cell::type_of(v2);
    // The right side must have a word payload, and an issue! on the right can only be compared
    // with another issue!. So a word! against an issue! is incomparable, not merely different.
    if (!word_cell_type_q(t2) || (t2 == type::issue && t1 != type::issue)) return cmp::incomparable;
    uint32_t s1 = v1->w2, s2 = v2->w2;
    bool same;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::find:
            // Canonical ids ignore letter case, so Foo and foo match, and so do a word and a
            // set-word of the same text, since types are not looked at. not_equal gets the same 0
            // for a match as equal does; turning the answer round is left to the caller.
            same = symbol::resolve(s1) == symbol::resolve(s2);
            break;
        case cmp::strict_equal:
            // Raw symbol ids keep the spelling, so Foo and foo differ here, as do foo and foo:
            // with its colon. The binding plays no part.
            same = t1 == t2 && s1 == s2;
            break;
        case cmp::same:
            // Adds the context to the strict test: two words of one type and spelling still differ
            // when bound to different contexts.
            same = s1 == s2 && v1->w1 == v2->w1 && t1 == t2;
            break;
        case cmp::parse_case: case cmp::parse: {
            // In the parse modes a word! and a lit-word! stand for each other, so 'a matches a,
            // while a: does not. parse_case also wants the same spelling; parse accepts a
            // difference in letter case.
            bool word_lit = (t1 == type::word && t2 == type::lit_word) ||
                            (t1 == type::lit_word && t2 == type::word);
            bool ids = mode == cmp::parse_case ? s1 == s2 : symbol::resolve(s1) == symbol::resolve(s2);
            same = ids && (word_lit || t1 == t2);
            break;
        }
        default: {
            // Ordering compares the texts.
            cell_t a = *symbol::get(s1);
            // Both symbol cells are copied into locals, so the comparison works on its own cells
            // and not on pointers into the symbol storage.
            cell_t b = *symbol::get(s2);
            return symbol::compare(&a, &b, mode);
        }
    }
    // Outside the ordering modes the result says only match (0) or no match (1); the 1 does not
    // mean that v1 sorts after v2.
    return same ? 0 : 1;
}

void index_q() {
    cell_t* w = stack::arguments;
    // The argument slot is also the result slot, so the index is read before the cell is
    // overwritten. Stored indexes start at 0 and reported ones at 1: 0 gives 1, and an unresolved
    // -1 gives none.
    int32_t index = index_of(w);
    if (index < 0)
        *w = none::value;
    else
        *w = cell::integer(index + 1);
}

namespace {
// A bound word keeps its context alive.
void mark_payload(const cell_t* c) {
    // A zero w1 means the word is unbound, so there is no context to mark.
    if (c->w1) collector::mark_context(c->w1);
}
// By the symbol's canonical form: words that differ in case alone hash alike.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(hooks::canonical_symbol(c->w2)); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    // One function serves both make and to, so the two give the same result for words.
    row.make = make;
    row.to = make;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.index_q = index_q;
    row.mark = mark_payload;
    row.hash = hash_payload;
    datatype::register_(type::word, type::symbol, "word!", row, false);
}

}  // namespace word

// The four other word types.

namespace {

template <uint32_t T>
struct word_type {
    // The mark is written before the text and costs one character of the budget. With part 10,
    // 'abc takes 1 for the quote and 3 for the text, leaving 6.
    static int mold_prefixed(char mark, cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
        string::append_char(buffer, static_cast<uint8_t>(mark));
        return word::form(value, buffer, part_arg, part - 1);
    }
};

action_row_t inherit_all() { return action_row_t{}; }

}  // namespace

int lit_word::mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return word_type<type::lit_word>::mold_prefixed('\'', value, buffer, opts.part_arg, opts.part);
}
int get_word::mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return word_type<type::get_word>::mold_prefixed(':', value, buffer, opts.part_arg, opts.part);
}
int refinement::mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return word_type<type::refinement>::mold_prefixed('/', value, buffer, opts.part_arg, opts.part);
}
int set_word::mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    // The colon follows the text, so form has to run first, and the colon is taken off the budget
    // afterwards: abc: with part 10 goes to 7, then to 6.
    int left = word::form(value, buffer, opts.part_arg, opts.part);
    string::append_char(buffer, ':');
    return left - 1;
}

cell_t* refinement::load_in_root(const char* text) {
    // Unlike word::load, this appends without testing whether the system is booting, and it adds
    // nothing to the global context. Loading the same text twice appends two cells.
    cell_t r = cell::refinement(symbol::make(text));
    return boot::root_append(&r);
}

void lit_word::init() {
    action_row_t row = inherit_all();
    // Only mold is set, as the quote mark is all that sets this type's actions apart from those of
    // word!, which is named as the parent below.
    row.mold = lit_word::mold;
    datatype::register_(type::lit_word, type::word, "lit-word!", row);
}
void set_word::init() {
    action_row_t row = inherit_all();
    row.mold = set_word::mold;
    datatype::register_(type::set_word, type::word, "set-word!", row);
}
void get_word::init() {
    action_row_t row = inherit_all();
    row.mold = get_word::mold;
    datatype::register_(type::get_word, type::word, "get-word!", row);
}
void refinement::init() {
    action_row_t row = inherit_all();
    row.mold = refinement::mold;
    // index_q is written by hand here, while the other three types leave that entry as inherit_all
    // gives it.
    row.index_q = nullptr;
    datatype::register_(type::refinement, type::word, "refinement!", row);
}
