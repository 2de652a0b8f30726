// Raising errors of the catalogue. Every error of the language is raised through fire().
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace err {

enum category : uint32_t {
#define TUL_ERROR_CATEGORY(name, number, word, text) cat_##name = number,
#define TUL_ERROR(category, name, word, code, text)
#include "runtime/error-catalogue.def"
#undef TUL_ERROR_CATEGORY
#undef TUL_ERROR
};

// Ids are named <category>_<id>: err::script_expect_arg, err::internal_no_memory ...
enum id : uint32_t {
#define TUL_ERROR_CATEGORY(name, number, word, text)
#define TUL_ERROR(category, name, word, code, text) category##_##name = code,
#include "runtime/error-catalogue.def"
#undef TUL_ERROR_CATEGORY
#undef TUL_ERROR
};

inline uint32_t category_of(id e) { return static_cast<uint32_t>(e) / 100; }
// The numeric code of an error: category x 100 + its position in the category.
inline uint32_t code_of(id e) { return static_cast<uint32_t>(e); }

}  // namespace err

// Raises the error: builds the error value, unrolls to the nearest try frame and throws.
[[noreturn]] void fire(err::id e, const cell_t* arg1 = nullptr, const cell_t* arg2 = nullptr,
                       const cell_t* arg3 = nullptr);

namespace err {

// The argument check of constructors: returns when the value is of the datatype, otherwise
// raises script invalid-arg naming the value.
inline void expect_type(const cell_t* value, uint32_t type_id) {
    if (cell::type_of(value) != type_id) fire(script_invalid_arg, value);
}

}  // namespace err
