// The error catalogue tables, expanded from the one definition file.
#include "runtime/catalogue.h"

#include <cstring>
#include <strings.h>

namespace catalogue {

namespace {
// Expands the definition file into a flat table of ids and an array of categories, and answers
// lookups from the two. The categories are filled on first use by a pass over the ids, which gives
// each one a slice: a first index and a count. Lookups by code or word and the generated source
// text all read these slices, so the ids of a category must stand together, in code order.
const id_t id_table[] = {
#define TUL_ERROR_CATEGORY(name, number, word, text)
#define TUL_ERROR(category, name, word, code, text) {word, code, text},
#include "runtime/error-catalogue.def"
#undef TUL_ERROR_CATEGORY
#undef TUL_ERROR
};
constexpr uint32_t id_total = sizeof id_table / sizeof id_table[0];

struct tables_t {
    category_t cats[category_count];
    tables_t() {
        const char* words[] = {
#define TUL_ERROR_CATEGORY(name, number, word, text) word,
#define TUL_ERROR(category, name, word, code, text)
#include "runtime/error-catalogue.def"
#undef TUL_ERROR_CATEGORY
#undef TUL_ERROR
        };
        const char* texts[] = {
#define TUL_ERROR_CATEGORY(name, number, word, text) text,
#define TUL_ERROR(category, name, word, code, text)
#include "runtime/error-catalogue.def"
#undef TUL_ERROR_CATEGORY
#undef TUL_ERROR
        };
        static_assert(sizeof words / sizeof words[0] == category_count);
        for (uint32_t c = 0; c < category_count; c++) cats[c] = {words[c], texts[c], 0, 0};
        // Walking backwards leaves `first` at the category's lowest index, since the last write
        // wins. The category is code / 100, so a code must stay below category_count * 100.
        for (uint32_t i = id_total; i-- > 0;) {
            category_t& c = cats[id_table[i].code / 100];
            c.first = i;
            c.count++;
        }
        // An empty category points one past the last id; its count of 0 keeps lookups from reading
        // there.
        for (auto& c : cats)
            if (c.count == 0) c.first = id_total;
    }
};
const tables_t& tables() {
    static const tables_t t;
    return t;
}
}  // namespace

const category_t* categories() { return tables().cats; }

const category_t* category_of(uint32_t code) {
    return code / 100 < category_count ? &categories()[code / 100] : nullptr;
}

// The last two digits are the position in the slice, so codes must run without gaps from category
// x 100: with first 40 and count 8, code 305 gives entry 45 and code 308 gives null.
const id_t* find(uint32_t code) {
    const category_t* c = category_of(code);
    if (!c || code % 100 >= c->count) return nullptr;
    return &id_table[c->first + code % 100];
}

int category_number(const char* word) {
    for (uint32_t c = 0; c < category_count; c++)
        if (!strcasecmp(categories()[c].word, word)) return static_cast<int>(c);
    return -1;
}

int code_of(uint32_t category, const char* id_word) {
    if (category >= category_count) return -1;
    const category_t& c = categories()[category];
    for (uint32_t i = 0; i < c.count; i++)
        if (!strcasecmp(id_table[c.first + i].word, id_word)) return static_cast<int>(id_table[c.first + i].code);
    return -1;
}

std::string source() {
    std::string s = "make object! [";
    for (uint32_t n = 0; n < category_count; n++) {
        const category_t& c = categories()[n];
        s += "\n    ";
        s += c.word;
        s += ": make object! [\n        code: " + std::to_string(n * 100) + "\n        type: \"" +
             c.type_text + "\"";
        for (uint32_t i = 0; i < c.count; i++) {
            const id_t& e = id_table[c.first + i];
            s += "\n        ";
            s += e.word;
            s += ": ";
            // A word template names a field of the error: quoted, so building the object keeps
            // the word instead of evaluating it.
            if (e.template_[0] != '"' && e.template_[0] != '[') s += '\'';
            s += e.template_;
        }
        s += "\n    ]";
    }
    return s + "\n]";
}

}  // namespace catalogue
