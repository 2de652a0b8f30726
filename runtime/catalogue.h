// The error catalogue as C++ sees it: categories and ids in catalogue order, each with its
// type text and message template, all from runtime/error-catalogue.def.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/raise.h"

namespace catalogue {

struct category_t {
    const char* word;       // "script"
    const char* type_text;  // "Script Error"
    uint32_t first;         // index of its first id in the catalogue's id table
    uint32_t count;         // number of ids
};
struct id_t {
    const char* word;      // "expect-arg"
    uint32_t code;         // category x 100 + position
    const char* template_;  // source text of the message: "..." a string, [...] a block, a word
};

constexpr uint32_t category_count = 10;
const category_t* categories();  // category_count of them

// The entry of a code, or null when the catalogue has none.
const id_t* find(uint32_t code);
const category_t* category_of(uint32_t code);
// Lookups by word text (ASCII case folded, as words compare): category number / code, or -1.
int category_number(const char* word);
int code_of(uint32_t category, const char* id_word);

// The source of the language-level catalogue object `system/catalog/errors`:
// "make object! [throw: make object! [code: 0 type: "Throw Error" break: "no loop ..." ...] ...]".
std::string source();

}  // namespace catalogue
