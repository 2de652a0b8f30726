// money!: the currency list and the display setting, both read live from the system object:
// system/locale/currencies/list (library/system.tul holds the codes it starts with) and
// system/options/money-digits. A currency index is a 1-based position in the list; the list
// only ever grows (its watchers refuse every other change), so an index stays valid once given.
// Before the system object is built no code is known.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/money.h"
#include "datatypes/symbol.h"
#include "datatypes/integer.h"

namespace money {

namespace {

int32_t sym_system = -1, sym_locale, sym_currencies, sym_list, sym_options, sym_money_digits;

// A field of an object value, or null.
const cell_t* field_of(const cell_t* obj, int32_t symbol) {
    if (!obj || !cell::is(obj, type::object)) return nullptr;
    return context::value_of_symbol(symbol, obj->w1);
}

const cell_t* system_object() {
    if (sym_system < 0 || !context::global) return nullptr;
    return context::value_of_symbol(sym_system, context::global);
}

// Three letters, upper-cased, in one word; 0 for anything else.
uint32_t code_key(const uint8_t* p) {
    uint32_t key = 0;
    for (int i = 0; i < 3; i++) {
        uint8_t b = p[i];
        if (b >= 'a' && b <= 'z') b -= 32;
        if (b < 'A' || b > 'Z') return 0;
        key = key << 8 | b;
    }
    return key;
}

uint32_t key_of_entry(const cell_t* entry) {
    uint32_t t = cell::type_of(entry);
    if (t < type::word || t > type::refinement) return 0;
    uint32_t n = 0;
    const char* text = symbol::utf8_of(entry->w2, &n);
    return n == 3 ? code_key(reinterpret_cast<const uint8_t*>(text)) : 0;
}

// Recent lookups by code; an entry is checked against the list before it is believed.
struct cached_t {
    uint32_t key;
    int32_t index;
};
cached_t cache[64];

}  // namespace

cell_t currency_list() {
    const cell_t* list = field_of(field_of(field_of(system_object(), sym_locale), sym_currencies),
                                  sym_list);
    return list && cell::is(list, type::block) ? *list : cell::none();
}

int32_t currency_count() {
    cell_t list = currency_list();
    return cell::is(&list, type::block) ? block::length(&list) : 0;
}

int32_t currency_index_text(const uint8_t* code) {
    uint32_t key = code_key(code);
    if (!key) return -1;
    cell_t list = currency_list();
    if (!cell::is(&list, type::block)) return -1;
    int32_t n = block::length(&list);
    const cell_t* head = block::ts_head(&list);
    cached_t& hit = cache[(key * 2654435761u) >> 26];
    if (hit.key == key && hit.index <= n && key_of_entry(head + hit.index - 1) == key)
        return hit.index;
    for (int32_t i = 0; i < n; i++)
        if (key_of_entry(head + i) == key) {
            hit = {key, i + 1};
            return i + 1;
        }
    return -1;
}

int32_t currency_index(const cell_t* word) {
    uint32_t n = 0;
    const char* text = symbol::utf8_of(word->w2, &n);
    return n == 3 ? currency_index_text(reinterpret_cast<const uint8_t*>(text)) : -1;
}

const char* currency_code(uint32_t index) {
    if (index == 0) return nullptr;
    cell_t list = currency_list();
    if (!cell::is(&list, type::block) || static_cast<int32_t>(index) > block::length(&list))
        return nullptr;
    const cell_t* entry = block::ts_head(&list) + index - 1;
    uint32_t t = cell::type_of(entry);
    if (t < type::word || t > type::refinement) return nullptr;
    return symbol::utf8_of(entry->w2);
}

cell_t currency_word(uint32_t index) {
    if (index == 0) return cell::none();
    cell_t list = currency_list();
    if (!cell::is(&list, type::block) || static_cast<int32_t>(index) > block::length(&list))
        return cell::none();
    return block::ts_head(&list)[index - 1];
}

int shown_places() {
    const cell_t* v = field_of(field_of(system_object(), sym_options), sym_money_digits);
    if (!v || !cell::is(v, type::integer)) return 2;
    int32_t d = integer::get(v);
    return d < 0 ? 0 : d > decimal_places ? decimal_places : d;
}

void init_symbols() {
    sym_system = static_cast<int32_t>(symbol::make("system"));
    sym_locale = static_cast<int32_t>(symbol::make("locale"));
    sym_currencies = static_cast<int32_t>(symbol::make("currencies"));
    sym_list = static_cast<int32_t>(symbol::make("list"));
    sym_options = static_cast<int32_t>(symbol::make("options"));
    sym_money_digits = static_cast<int32_t>(symbol::make("money-digits"));
}

}  // namespace money
