// The set operations on strings: unique, union, intersect, exclude and difference, character by
// character, or by records of /skip characters compared by their first character.
#include <unordered_set>
#include <vector>

#include "datatypes/set-ops.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace string {

namespace {

// The record keys of a string from its head: its characters at head, head + step, ...
// (folded to upper case unless case_).
std::unordered_set<uint32_t> keys_of(const std::vector<uint32_t>& chars, int32_t step, bool case_) {
    std::unordered_set<uint32_t> keys;
    for (size_t i = 0; i < chars.size(); i += static_cast<size_t>(step))
        keys.insert(case_ ? chars[i] : fold_upper(chars[i]));
    return keys;
}

std::vector<uint32_t> chars_from_head(cell_t* s) {
    int32_t n = ts_length_q(s);
    std::vector<uint32_t> out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) out[static_cast<size_t>(i)] = char_at(s, static_cast<int32_t>(s->w1) + i);
    return out;
}

}  // namespace

void do_set_op(bool case_, const cell_t* skip, int code) {
    using namespace set_ops;
    const int32_t step = record_size(skip);
    cell_t* first = stack::arguments;
    cell_t* second = stack::arguments + 1;
    std::vector<uint32_t> a = chars_from_head(first);
    std::vector<uint32_t> b;
    if (code != unique) b = chars_from_head(second);
    size_t room = a.size() + (code == union_ ? b.size() : 0);
    cell_t* result = stack::push_slot();
    *result = cell::unset();
    make_at(result, static_cast<uint32_t>(room), 1);
    std::unordered_set<uint32_t> kept;  // the keys of the records in the result
    auto pass = [&](const std::vector<uint32_t>& from, const std::vector<uint32_t>* other) {
        std::unordered_set<uint32_t> other_keys;
        if (other) other_keys = keys_of(*other, step, case_);
        for (size_t i = 0; i < from.size(); i += static_cast<size_t>(step)) {
            uint32_t key = case_ ? from[i] : fold_upper(from[i]);
            if (other) {
                bool member = other_keys.count(key) != 0;
                if (member == inverted_q(code)) continue;
            }
            if (!kept.insert(key).second) continue;
            size_t end = i + static_cast<size_t>(step) < from.size() ? i + static_cast<size_t>(step) : from.size();
            for (size_t k = i; k < end; k++) append_char(result, from[k]);
        }
    };
    if (room > 0) {
        switch (code) {
            case set_ops::unique: pass(a, nullptr); break;
            case set_ops::union_: pass(a, nullptr); pass(b, nullptr); break;
            case set_ops::intersect: case set_ops::exclude: pass(a, &b); break;
            case set_ops::difference: pass(a, &b); pass(b, &a); break;
        }
    }
    *first = *result;
    stack::top = first + 1;
}

}  // namespace string
