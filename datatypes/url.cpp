// url!: a URL held as decoded text. Its series actions come from string!; this module builds
// URLs from blocks, molds them percent-encoded and joins path elements.
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/error-text.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace url {

namespace {

// Value i of the block (from its head), copied out: forming it may move the block's buffer.
cell_t block_value(const cell_t* block, int32_t i) {
    alloc::series_buffer_t* b = alloc::buffer_of(block->w2);
    return b->cells()[block->w1 + static_cast<uint32_t>(i)];
}

// The copied value sits on the stack while it is formed and is popped afterwards, so the stack is
// level again and out stays valid for the next call. No length limit applies.
void form_into(cell_t* out, const cell_t* block, int32_t i) {
    cell_t v = block_value(block, i);
    cell_t* held = stack::push(&v);
    actions::form_value(held, out, nullptr, 0x7FFFFFFF);
    stack::pop(1);
}

// scheme://host[:port][/path...][#issue] from the block's values.
cell_t* from_block(cell_t* proto, cell_t* spec) {
    cell_t blk = *spec;
    cell_t* held = stack::push(&blk);
    int32_t n = series::get_length(held, false);
    cell_t* out = stack::push_slot();
    string::make_at(out, 16, 1);
    cell::set_type(out, type::url);
    if (n == 0) {
        cell_t dt = cell::datatype(type::url);
        fire(err::script_bad_to_arg, stack::push(&dt), held);
    }
    form_into(out, held, 0);
    string::append_text(out, "://");
    int32_t i = 1;
    if (i < n) form_into(out, held, i++);
    if (i < n && cell::is(&(blk = block_value(held, i)), type::integer)) {
        string::append_char(out, ':');
        form_into(out, held, i++);
    }
    if (i < n) {
        string::append_char(out, '/');
        form_into(out, held, i++);
    }
    for (; i < n; i++) {
        cell_t v = block_value(held, i);
        string::append_char(out, cell::is(&v, type::issue) ? '#' : '/');
        form_into(out, held, i);
    }
    // The target cell keeps its own new-line bit, which copying the whole result over it would
    // otherwise lose.
    uint32_t keep = proto->header & cell::new_line_flag;
    *proto = *out;
    proto->header |= keep;
    // Drops the block and the working string, which is possible only now that the result has been
    // copied to proto.
    stack::pop(2);
    return proto;
}

bool block_spec_q(const cell_t* spec) {
    uint32_t t = cell::type_of(spec);
    return t == type::block || t == type::paren || t == type::hash;
}

}  // namespace

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    // Parts are assembled only when the target is url! itself; every other combination is left to
    // string!.
    if (type == type::url && block_spec_q(spec)) return from_block(proto, spec);
    return string::make(proto, spec, type);
}

cell_t* to(cell_t* proto, cell_t* spec, int type) {
    if (type == type::url && block_spec_q(spec)) return from_block(proto, spec);
    return string::to(proto, spec, type);
}

// Formed as its text; in an error report without its password.
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    if (!error_text::reporting) return string::form(value, buffer, part_arg, part);
    // The password is hidden in a pushed copy, so the value itself is not changed; the pop below
    // removes that copy.
    cell_t* masked = string::push_utf8(error_text::hide_url_password(string::to_utf8(value)));
    int left = string::form(masked, buffer, part_arg, part);
    stack::pop(1);
    return left;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    cell_t v = *value;
    std::string utf8 = string::to_utf8(&v);
    if (error_text::reporting) utf8 = error_text::hide_url_password(utf8);
    const bool limited = opts.part_arg != nullptr;
    int count = 0;
    for (unsigned char b : utf8) {
        uint8_t tmp[3];
        int k = encode_byte(encode_url, b, tmp);
        for (int j = 0; j < k; j++) {
            string::append_char(buffer, tmp[j]);
            // The limit counts encoded characters, so it can fall inside an escape: with part 2, a
            // text starting with U+00E9 gives "%C" and answers 0.
            if (limited && ++count >= opts.part) return opts.part - count;
        }
        // Without a limit the test above never reaches its increment, so the length is added here
        // instead.
        if (!limited) count += k;
    }
    return opts.part - count;
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    // The same function serves reading and setting a path, and a step that carries a value is a
    // set, which is refused.
    if (step.value) fire(err::script_bad_path_set, step.path, element);
    cell_t p = *parent;
    cell_t* held = stack::push(&p);
    cell_t* out = stack::push_slot();
    // The result gets a string of its own, so joining an element leaves the parent's text as it
    // was.
    string::make_at(out, static_cast<uint32_t>(string::ts_length_q(held)) + 16, 1);
    cell_t e = *element;
    cell_t* elem = stack::push(&e);
    cell_t* piece = stack::push_slot();
    string::make_at(piece, 16, 1);
    actions::form_value(elem, piece, nullptr, 0x7FFFFFFF);
    // Joined character by character, never through UTF-8: a character of U+DC80-U+DCFF (a byte
    // of a listed name that is no UTF-8) has no UTF-8 form that decodes back to it.
    const int32_t base_len = string::ts_length_q(held);
    const int32_t tail_len = string::ts_length_q(piece);
    const int32_t base_head = static_cast<int32_t>(held->w1);
    const bool base_slash = base_len > 0 && string::char_at(held, base_head + base_len - 1) == '/';
    const bool tail_slash =
        tail_len > 0 && string::char_at(piece, static_cast<int32_t>(piece->w1)) == '/';
    string::concatenate(out, held, {.keep = true});
    if (!base_slash && !tail_slash) string::append_char(out, '/');
    // Moving the head of the piece past its slash leaves one separator in all four cases: "a" or
    // "a/" joined with "b" or "/b" gives "a/b".
    if (base_slash && tail_slash) piece->w1++;
    string::concatenate(out, piece, {.keep = true});
    // The parent decides the result's type, so a file! path stays a file!.
    cell::set_type(out, cell::type_of(held));
    cell_t result = *out;
    // Removes the four cells pushed above. The result was copied out first and goes back as the
    // single cell left on the stack.
    stack::pop(4);
    return stack::push(&result);
}

void init() {
    action_row_t row;  // string!'s series actions
    row.make = make;
    row.to = to;
    row.mold = mold;
    row.form = form;
    row.eval_path = eval_path;
    row.set_path = eval_path;
    row.open = open;
    row.read = read;
    row.write = write;
    // Cleared by hand because a slot left alone would take string!'s action; these five are not
    // offered for url!.
    row.reflect = nullptr;
    row.random = nullptr;
    row.put = nullptr;
    row.sort = nullptr;
    row.trim = nullptr;
    datatype::register_(type::url, type::string, "url!", row);
}

}  // namespace url
