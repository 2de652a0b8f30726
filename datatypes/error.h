// error! values: objects of ten fields built from the error catalogue, and the error report.
//
// An error! cell has an object's payload: w1 the node of the error's own context, w2 the class
// id (1), w3 0; read and write it through object::context_of and the rest. The context node is two cells, the context! cell (w2: node of the ten field
// values) and the owner (the error itself).
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/raise.h"

namespace error {

enum field_index : int {
    f_code = 0, f_type, f_id, f_arg1, f_arg2, f_arg3, f_near, f_where, f_stack, f_files,
    field_count
};
constexpr uint32_t class_id = 1;

void init();

// The interpreter's current-position cell, copied into `near` when an error is made (none
// while null).
extern const cell_t* current_code;

// Makes the error of catalogue code e with up to three arguments, pushes it on the value
// stack and returns that cell.
may_allocate cell_t* create(err::id e, const cell_t* arg1 = nullptr, const cell_t* arg2 = nullptr,
                            const cell_t* arg3 = nullptr);
cell_t* field(const cell_t* error, int index);
// A new error with every field none (code, type and id too), pushed on the value stack.
may_allocate cell_t* make_blank_error();
uint32_t code_of(const cell_t* error);  // the `code` field, or internal invalid-error's code
void set_where(cell_t* error, const cell_t* word);
may_allocate void capture_stack(cell_t* value);

// The report text of an error as "*** Script Error: ..." lines, UTF-8, no final new line.
// May rewrite the error to the internal invalid-error form when its type, id or message is
// unusable. Counts the characters it writes against `part`.
may_allocate std::string report_text(cell_t* error, int* part = nullptr);
// A value as a report's Near line shows it: molded flat (/only when only), every URL's password
// as "***", in the display form, cut at `chars` characters only then.
may_allocate std::string near_text(const cell_t* value, int chars, bool only);
// An error no try frame catches: printed, then the process ends with status 254.
[[noreturn]] void print_uncaught(cell_t* error);

// fire()'s work, which error::init installs as hooks::fire: makes the error of code e, lets
// a tracer see it and raises it.
[[noreturn]] void fire_code(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3);
// Raises the error: fills in its where and stack fields from the frames, unrolls to the
// nearest try frame (none: prints it as uncaught) and throws, the error pushed on the stack.
[[noreturn]] void raise(cell_t* error);

[[noreturn]] void raise_bad_make_arg(const cell_t* proto, const cell_t* spec);
// Shows the error of code e and goes on (the Draw dialect's warnings).
may_allocate void report(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3);

// Action slots.
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);

}  // namespace error
